// Creates the schedule table timer.dat: eleven fields, no index, German language, description
// "timer".
#include "UtblTimer.h"

#include "CreateMissing.h"

using namespace db;

TTableLayout TimerTableLayout()
{
    struct Field {
        const char *name;
        TFieldType type;
        int size;
        bool required;
    };
    static constexpr Field Fields[] = {
        {"Wochentag", ftString, 15, true},   {"Uhrzeit", ftTime, 0, true},
        {"Pfad", ftString, 200, true},       {"Aktiv", ftString, 1, true},
        {"Startzeit", ftDateTime, 0, false}, {"Intervall", ftString, 1, false},
        {"WindowState", ftString, 30, false}, {"Paramter", ftString, 50, false},
        {"operation", ftString, 15, false},  {"ID", ftAutoInc, 0, false},
        {"nacholen", ftString, 1, false},
    };
    TTableLayout layout;
    int fieldNo = 0;
    for (const Field &field : Fields)
        layout.Fields.Add(++fieldNo, QString::fromLatin1(field.name), field.type, field.size, field.required);
    TTableProperties &p = layout.Properties;
    p.LanguageID = 1031;
    p.SortID = 0;
    p.UserMajorVersion = 1;
    p.UserMinorVersion = 0;
    p.Encrypted = false;
    p.Description = QStringLiteral("timer");
    p.BlobBlockSize = 512;
    return layout;
}

void CreateTimerTable(const QString &Folder)
{
    CreateTableWithLayout(Folder, QStringLiteral("timer.dat"), TimerTableLayout());
}
