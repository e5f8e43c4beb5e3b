// The program folder, from the running executable unless a test has set another.
#include "ProgramFolder.h"

#include <QCoreApplication>

namespace {
QString &testFolder()
{
    static QString folder;
    return folder;
}
} // namespace

QString ProgramFolder()
{
    if (!testFolder().isEmpty())
        return testFolder();
    return QCoreApplication::applicationDirPath() + QLatin1Char('/');
}

QString ExecutablePath()
{
    return QCoreApplication::applicationFilePath();
}

void SetProgramFolderForTesting(const QString &folder)
{
    testFolder() = folder;
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
        testFolder() += QLatin1Char('/');
}
