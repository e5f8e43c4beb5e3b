// Creates the log table log.dat: four fields with a primary unique index on ID, German language.
#include "utbllog.h"

#include "CreateMissing.h"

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
    CreateTableWithLayout(Folder, QStringLiteral("log.dat"), LogTableLayout());
}
