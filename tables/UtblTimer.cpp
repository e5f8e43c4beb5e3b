// Creates the schedule table timer.dat: eleven fields, no index, German language, description
// "timer".
#include "UtblTimer.h"

#include "CreateMissing.h"

using namespace db;

TTableLayout TimerTableLayout()
{
    // ProgramTableLayout numbers the fields in this order, so Wochentag is field 1 and nacholen
    // field 11; only the first four are required, and no index is added.
    return ProgramTableLayout(
        {
            {"Wochentag", ftString, 15, true},   {"Uhrzeit", ftTime, 0, true},
            {"Pfad", ftString, 200, true},       {"Aktiv", ftString, 1, true},
            {"Startzeit", ftDateTime, 0, false}, {"Intervall", ftString, 1, false},
            {"WindowState", ftString, 30, false}, {"Paramter", ftString, 50, false},
            {"operation", ftString, 15, false},  {"ID", ftAutoInc, 0, false},
            {"nacholen", ftString, 1, false},
        },
        QStringLiteral("timer"));
}

void CreateTimerTable(const QString &Folder)
{
    // Does nothing when timer.dat already exists in Folder, so an existing table keeps its own
    // layout; other engine errors reach the caller.
    CreateTableWithLayout(Folder, QStringLiteral("timer.dat"), TimerTableLayout());
}
