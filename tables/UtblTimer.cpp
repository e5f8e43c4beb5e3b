// Creates the schedule table timer.dat: eleven fields, no index, German language, description
// "timer".
#include "UtblTimer.h"

#include "CreateMissing.h"
#include "db/DBISAM.h"

#include <memory>

using namespace db;

void CreateTimerTable(const QString &Folder)
{
    // Freed when the routine ends, normally or by an error.
    const auto table = std::make_unique<TDBISAMTable>();
    table->DatabaseName = Folder;
    table->TableName = QStringLiteral("timer.dat");
    table->Exclusive = true;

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

    table->FieldDefs.Clear();
    for (const Field &field : Fields)
        table->FieldDefs.Add(QString::fromLatin1(field.name), field.type, field.size, field.required);
    table->IndexDefs.Clear();

    if (!CreateMissingTable(*table))
        return;

    table->RestructureFieldDefs.Clear();
    int fieldNo = 0;
    for (const Field &field : Fields)
        table->RestructureFieldDefs.Add(++fieldNo, QString::fromLatin1(field.name), field.type, field.size,
                                        field.required);
    table->RestructureIndexDefs.Clear();

    table->RestructureTable(1031, 0, 1, 0, false, QString(), QStringLiteral("timer"), 512, -1, true);
}
