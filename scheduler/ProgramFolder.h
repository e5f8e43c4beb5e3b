// The program folder: the folder of the running executable, where the tables, the settings file
// and the help file lie. Tests that run the main form inside their own process put a folder of
// their own in its place.
#pragma once

#include <QString>

// The folder with its trailing separator.
QString ProgramFolder();
// The running executable's full path.
QString ExecutablePath();

// Tests only: folder (with or without its trailing separator) stands for the program folder;
// an empty text gives the executable's folder back.
void SetProgramFolderForTesting(const QString &folder);
