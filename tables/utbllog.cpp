// Creates the log table log.dat: four fields with a primary unique index on ID, German language.
#include "utbllog.h"

#include "CreateMissing.h"

#include <memory>

using namespace db;

TTableLayout LogTableLayout()
{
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
    TTableLayout layout;
    int fieldNo = 0;
    for (const Field &field : Fields)
        layout.Fields.Add(++fieldNo, QString::fromLatin1(field.name), field.type, field.size, field.required);
    layout.Indexes.Add(QString(), QStringLiteral("ID"), ixPrimary | ixUnique, icNone);
    TTableProperties &p = layout.Properties;
    p.LanguageID = 1031;
    p.SortID = 0;
    p.UserMajorVersion = 1;
    p.UserMinorVersion = 0;
    p.Encrypted = false;
    p.Description = QString();
    p.BlobBlockSize = 512;
    return layout;
}

void CreateLogTable(const QString &Folder)
{
    const TTableLayout layout = LogTableLayout();
    // Freed when the routine ends, normally or by an error.
    const auto table = std::make_unique<TDBISAMTable>();
    table->DatabaseName = Folder;
    table->TableName = QStringLiteral("log.dat");
    table->Exclusive = true;

    table->FieldDefs.Clear();
    for (const TRestructureFieldDef &field : layout.Fields)
        table->FieldDefs.Add(field.Name, field.DataType, field.Size, field.Required);
    table->IndexDefs.Clear();
    for (const TIndexDef &index : layout.Indexes)
        table->IndexDefs.Add(index.Name, index.Fields, index.Options);

    if (!CreateMissingTable(*table))
        return;

    table->RestructureFieldDefs.Clear();
    for (const TRestructureFieldDef &field : layout.Fields)
        table->RestructureFieldDefs.Add(field.FieldNo, field.Name, field.DataType, field.Size, field.Required);
    table->RestructureIndexDefs.Clear();
    for (const TIndexDef &index : layout.Indexes)
        table->RestructureIndexDefs.Add(index.Name, index.Fields, index.Options, index.Compression);

    const TTableProperties &p = layout.Properties;
    table->RestructureTable(p.LanguageID, p.SortID, p.UserMajorVersion, p.UserMinorVersion, p.Encrypted, QString(),
                            p.Description, p.BlobBlockSize, -1, true);
}
