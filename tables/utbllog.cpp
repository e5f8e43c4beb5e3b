// Creates the log table log.dat: four fields with a primary unique index on ID, German language.
#include "utbllog.h"

#include "CreateMissing.h"
#include "db/DBISAM.h"

#include <memory>

using namespace db;

void CreateLogTable(const QString &Folder)
{
    // Freed when the routine ends, normally or by an error.
    const auto table = std::make_unique<TDBISAMTable>();
    table->DatabaseName = Folder;
    table->TableName = QStringLiteral("log.dat");
    table->Exclusive = true;

    struct Field {
        const char *name;
        TFieldType type;
        int size;
        bool required;
    };
    static constexpr Field Fields[] = {
        {"ID", ftAutoInc, 0, true},
        {"Pfad", ftString, 250, true},
        {"Fehler", ftString, 30, false},
        {"Zeit", ftDateTime, 0, false},
    };

    table->FieldDefs.Clear();
    for (const Field &field : Fields)
        table->FieldDefs.Add(QString::fromLatin1(field.name), field.type, field.size, field.required);
    table->IndexDefs.Clear();
    table->IndexDefs.Add(QString(), QStringLiteral("ID"), ixPrimary | ixUnique);

    if (!CreateMissingTable(*table))
        return;

    table->RestructureFieldDefs.Clear();
    int fieldNo = 0;
    for (const Field &field : Fields)
        table->RestructureFieldDefs.Add(++fieldNo, QString::fromLatin1(field.name), field.type, field.size,
                                        field.required);
    table->RestructureIndexDefs.Clear();
    table->RestructureIndexDefs.Add(QString(), QStringLiteral("ID"), ixPrimary | ixUnique, icNone);

    table->RestructureTable(1031, 0, 1, 0, false, QString(), QString(), 512, -1, true);
}
