// The log table log.dat: its layout, and its creation where it is missing.
#pragma once

#include "db/DBISAM.h"

#include <QString>

// Creates log.dat in Folder when the table does not exist there yet; otherwise does nothing.
// Errors of the table engine reach the caller.
void CreateLogTable(const QString &Folder);
// The layout CreateLogTable gives the table: what a repair reads the file by when the file has
// lost its own.
db::TTableLayout LogTableLayout();
