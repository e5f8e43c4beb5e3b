// A refresh after another table object or program wrote: it sees exactly what a fresh read sees
// (changed, new and deleted records, also after more deletes than are remembered). What it costs
// against the table's size is measured by bench_refresh.
#include "DbTestSupport.h"

#include "db/Engine.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

using namespace db;
using namespace dbtest;

namespace {

// Every stored row, read by the given (open) data set.
QStringList rowsOf(TDBISAMTable &table)
{
    QStringList rows;
    for (table.First(); !table.Eof(); table.Next())
        rows << QStringLiteral("%1 %2 %3").arg(table.FieldByName(QStringLiteral("ID"))->AsInteger())
                    .arg(table.FieldByName(QStringLiteral("Name"))->AsString(), table.FieldByName(QStringLiteral("Wert"))->AsString());
    return rows;
}

// A table of the standard layout with rows entries, written at once.
void fill(const QString &path, int rows)
{
    createTable(path);
    engine::Definition definition;
    {
        const auto file = engine::TableFile::Open(path, false);
        definition = file->Def();
    }
    engine::RowList list;
    for (int n = 1; n <= rows; ++n)
        list.emplace_back(n, std::vector<QVariant>{QStringLiteral("n%1").arg(n), QStringLiteral("w%1").arg(n), 45000.0 + n, 0.5, n});
    engine::WriteTableFile(path, true, definition, rows, list);
}

} // namespace

class TestRefresh : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    int number = 0;
    TDBISAMSession other{QStringLiteral("other")};

private slots:
    // Another table object edits, appends and deletes (first, middle, last records) in rounds;
    // after each round the reader's refresh shows what a fresh table object reads.
    void aRefreshSeesWhatAFreshReadSees()
    {
        const QString path = dir.filePath(QStringLiteral("t%1.dat").arg(++number));
        fill(path, 60);
        auto reader = openTable(path);
        auto writer = openTable(path, QStringLiteral("other"));
        QRandomGenerator random(42);
        for (int round = 0; round < 12; ++round) {
            for (int change = 0; change < 1 + int(random.bounded(4)); ++change) {
                const int kind = int(random.bounded(3));
                writer->First();
                const int at = kind == 2 && round % 3 == 0 ? writer->RecordCount() - 1 : int(random.bounded(writer->RecordCount()));
                writer->MoveBy(at);
                if (kind == 0) {
                    writer->Edit();
                    writer->FieldByName(QStringLiteral("Wert"))->SetValue(QStringLiteral("r%1c%2").arg(round).arg(change));
                    writer->Post();
                } else if (kind == 1) {
                    appendNames(*writer, {QStringLiteral("neu%1-%2").arg(round).arg(change)});
                } else {
                    writer->Delete();
                }
            }
            reader->Refresh();
            QCOMPARE(rowsOf(*reader), rowsOf(*openTable(path, QStringLiteral("other"))));
        }
    }

    // More deletes than the table remembers, and many records changed at once: the reader reads
    // everything and still agrees with a fresh read.
    void farBehindReadersReadEverything()
    {
        const QString path = dir.filePath(QStringLiteral("t%1.dat").arg(++number));
        fill(path, 300);
        auto reader = openTable(path);
        {
            // Many changes in one commit, through the engine's own writes.
            auto file = engine::TableFile::Open(path, false);
            engine::Transaction transaction(*file);
            std::vector<QVariant> values{QStringLiteral("x"), QStringLiteral("y"), 45000.0, 0.5, 1};
            qint64 version = 0;
            for (int i = 0; i < 10500; ++i) {
                values[1] = QStringLiteral("y%1").arg(i);
                file->Update(1 + i % 250, values, version);
            }
            for (qint64 bookmark = 251; bookmark <= 300; ++bookmark)
                file->Delete(bookmark);
            transaction.Commit();
        }
        reader->Refresh();
        QCOMPARE(reader->RecordCount(), 250);
        QCOMPARE(rowsOf(*reader), rowsOf(*openTable(path, QStringLiteral("other"))));
    }
};

QTEST_GUILESS_MAIN(TestRefresh)
#include "test_refresh.moc"
