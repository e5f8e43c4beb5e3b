// A second program for the table-file tests: it does one thing to the files of a program folder,
// as a starting copy of the program or its repair path would, and prints "ok" or the error.
//   start <folder> [<go file>]  create both tables when missing, then open them as the start-up
//                               does (waits for <go file> to appear first, so that two copies
//                               begin together)
//   repair <table file>         repair the table
//   ini <settings file>         read a key, then write one
#include "tables/UtblTimer.h"
#include "tables/utbllog.h"

#include "db/DBISAM.h"
#include "win32/IniFiles.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QThread>

#include <cstdio>

using namespace db;

namespace {

void start(const QString &folder, const QString &goFile)
{
    while (!goFile.isEmpty() && !QFileInfo::exists(goFile))
        QThread::usleep(200);
    if (!QFileInfo(folder + QStringLiteral("timer.dat")).isFile())
        CreateTimerTable(folder);
    if (!QFileInfo(folder + QStringLiteral("log.dat")).isFile())
        CreateLogTable(folder);
    TDBISAMSession session(QStringLiteral("ses"));
    TDBISAMTable timer, log;
    timer.SessionName = QStringLiteral("ses");
    timer.TableName = folder + QStringLiteral("timer.dat");
    timer.Open();
    log.TableName = folder + QStringLiteral("log.dat");
    log.Exclusive = false;
    log.Open();
    if (timer.GetTableProperties().Description != QLatin1String("timer"))
        throw rtl::Exception(QStringLiteral("timer.dat lacks its properties"));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString command = args.value(1), target = args.value(2);
    try {
        if (command == QLatin1String("start")) {
            start(target.endsWith(QLatin1Char('/')) ? target : target + QLatin1Char('/'), args.value(3));
        } else if (command == QLatin1String("repair")) {
            TDBISAMTable table;
            table.TableName = target;
            table.RepairTable();
        } else if (command == QLatin1String("ini")) {
            win32::TIniFile ini(target);
            std::printf("read %s\n", qPrintable(ini.ReadString(QStringLiteral("App"), QStringLiteral("mail"), QStringLiteral("-"))));
            ini.WriteBool(QStringLiteral("App"), QStringLiteral("mail"), true);
        } else {
            std::printf("unknown command\n");
            return 2;
        }
    } catch (const rtl::Exception &e) {
        std::printf("%s\n", qPrintable(e.Message()));
        return 1;
    }
    std::printf("ok\n");
    return 0;
}
