// The log table log.dat: its layout, and its creation where it is missing.
#pragma once

#include <QString>

// Creates log.dat in Folder when the table does not exist there yet; otherwise does nothing.
// Errors of the table engine reach the caller.
void CreateLogTable(const QString &Folder);
