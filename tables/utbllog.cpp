// Creates the log table log.dat: four fields with a primary unique index on ID, German language.
#include "utbllog.h"

#include "CreateMissing.h"

using namespace db;

TTableLayout LogTableLayout()
{
    TTableLayout layout = ProgramTableLayout(
        {
            {"ID", ftAutoInc, 0, true},
            {"Pfad", ftString, 250, true},
            {"Fehler", ftString, 30, false},
            {"Zeit", ftDateTime, 0, false},
        },
        QString());
    layout.Indexes.Add(QString(), QStringLiteral("ID"), ixPrimary | ixUnique, icNone);
    return layout;
}

void CreateLogTable(const QString &Folder)
{
    CreateTableWithLayout(Folder, QStringLiteral("log.dat"), LogTableLayout());
}
