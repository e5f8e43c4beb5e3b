// Every record is checked against its checksum when it is read. Real table files in a temporary
// folder; the damage is made straight in the file with the sqlite3 C library (values changed, the
// checksum left as it was), in place or as a write that went wrong, as disks and faulty writers
// leave it. A damaged record fails the open (and the repair drops it), is left out at a refresh
// with the engine's error raised once, is never edited and never signed anew by a write. A second
// table object on a file that one of this thread holds open takes over that one's read.
#include "DbTestSupport.h"

#include "db/Engine.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>

#include <future>

using namespace db;
using namespace dbtest;

namespace {

constexpr int Rows = 10;

QString wertOf(int n) { return QStringLiteral("/usr/local/bin/aufgabe-%1.sh").arg(n); }

// Rows entries of the standard layout, each posted on its own: Name "n1".., Wert, Zeit.
void fill(const QString &path)
{
    createTable(path);
    auto table = openTable(path);
    for (int n = 1; n <= Rows; ++n) {
        table->Append();
        table->FieldByName(QStringLiteral("Name"))->SetValue(QStringLiteral("n%1").arg(n));
        table->FieldByName(QStringLiteral("Wert"))->SetValue(wertOf(n));
        table->FieldByName(QStringLiteral("Zeit"))->SetAsDateTime(45000.5 + n);
        table->Post();
    }
}

QString rowOf(TDBISAMTable &table)
{
    return QStringLiteral("%1 %2 %3 %4")
        .arg(table.FieldByName(QStringLiteral("ID"))->AsInteger())
        .arg(table.FieldByName(QStringLiteral("Name"))->AsString(), table.FieldByName(QStringLiteral("Wert"))->AsString())
        .arg(table.FieldByName(QStringLiteral("Zeit"))->AsDateTime(), 0, 'g', 12);
}

// Every row the table object shows, walked from the first.
QStringList rowsOf(TDBISAMTable &table)
{
    QStringList rows;
    for (table.First(); !table.Eof(); table.Next())
        rows << rowOf(table);
    return rows;
}

// The rows as they were stored, without entry n.
QStringList soundRowsWithout(int n)
{
    QStringList rows;
    for (int i = 1; i <= Rows; ++i)
        if (i != n)
            rows << QStringLiteral("%1 n%1 %2 %3").arg(i).arg(wertOf(i)).arg(45000.5 + i, 0, 'g', 12);
    return rows;
}

bool execute(const QString &path, const QByteArray &sql)
{
    sqlite3 *db = nullptr;
    bool ok = sqlite3_open(QFile::encodeName(path).constData(), &db) == SQLITE_OK &&
              sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

// Changes record rid (columns: c1 Name, c2 Wert, c3 Zeit, c4 Uhr, c5 ID) and leaves its checksum
// as it was: in place, as a damaged disk does (readers that have read the record do not read it
// again), or as a write that went wrong (it gets a new change number, so they do).
bool damageRecord(const QString &path, int rid, const QByteArray &set, bool written)
{
    const QByteArray change =
        written ? ", chg = (SELECT value FROM wm_meta WHERE key = 'change')" : QByteArray();
    return execute(path, (written ? "UPDATE wm_meta SET value = value + 1 WHERE key = 'change'; " : "") +
                             QByteArray("UPDATE wm_records SET ") + set + change +
                             " WHERE rid = " + QByteArray::number(rid));
}

// Rows as a table object of another thread reads them: one that takes nothing over.
QStringList readElsewhere(const QString &path)
{
    return std::async(std::launch::async, [path] {
               auto table = openTable(path);
               return rowsOf(*table);
           }).get();
}

} // namespace

class TestCheckedReads : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    int number = 0;

    QString newTable()
    {
        const QString path = dir.filePath(QStringLiteral("t%1.dat").arg(++number));
        fill(path);
        return path;
    }

private slots:
    // A record whose values were changed after it was written: the open fails as a damaged table,
    // and the repair keeps every other record as it was and drops that one.
    void aDamagedRecordFailsTheOpen_data()
    {
        QTest::addColumn<QByteArray>("set"); // empty: one byte of Wert changed in the file's bytes
        QTest::newRow("a byte of a text in the file") << QByteArray();
        QTest::newRow("a text") << QByteArray("c1 = 'n77'");
        QTest::newRow("a date-time") << QByteArray("c3 = 1.55e288");
        QTest::newRow("the ID") << QByteArray("c5 = 8228");
        QTest::newRow("a value emptied") << QByteArray("c2 = NULL");
        QTest::newRow("the write count") << QByteArray("ver = ver + 1");
    }
    void aDamagedRecordFailsTheOpen()
    {
        QFETCH(QByteArray, set);
        const QString path = newTable();
        if (set.isEmpty()) {
            QByteArray bytes = fileBytes(path);
            const qsizetype at = bytes.indexOf(wertOf(7).toUtf8());
            QVERIFY(at > 0);
            bytes[at + 16] = 'X'; // "aufgabe" becomes "aXfgabe"
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(bytes);
        } else {
            QVERIFY(damageRecord(path, 7, set, false));
        }
        TDBISAMTable table;
        table.TableName = path;
        const QString message = engineError([&] { table.Open(); }, EngineError::TableCorrupt);
        QVERIFY2(message.contains(QStringLiteral("checksum")), qPrintable(message));
        QVERIFY(!table.Active());
        table.RepairTable();
        table.Open();
        QCOMPARE(rowsOf(table), soundRowsWithout(7));
    }

    // A record written damaged after the table object read it: its refresh leaves it out and
    // raises the engine's error once; every other record stays, the current row moves on to the
    // next record, later refreshes see later writes without the error again. The same whether
    // the refresh reads only what changed or, after many changes, everything.
    void aRecordWrittenDamagedIsLeftOutAtARefresh_data()
    {
        QTest::addColumn<bool>("manyChanged");
        QTest::newRow("the refresh reads what changed") << false;
        QTest::newRow("the refresh reads everything") << true;
    }
    void aRecordWrittenDamagedIsLeftOutAtARefresh()
    {
        QFETCH(bool, manyChanged);
        const QString path = newTable();
        auto reader = openTable(path);
        reader->First();
        reader->MoveBy(4); // on record 5
        QVERIFY(damageRecord(path, 5, "c2 = 'rm -rf ~'", true));
        if (manyChanged) {
            // Another program writes every other record again: more than a refresh reads one by one.
            auto writer = engine::TableFile::Open(path, false);
            for (int n = 1; n <= Rows; ++n) {
                std::vector<QVariant> values{QStringLiteral("n%1").arg(n), wertOf(n), 45000.5 + n, QVariant(), n};
                qint64 version = 0;
                if (n != 5)
                    writer->Update(n, values, version);
            }
        }
        const QString message = engineError([&] { reader->Refresh(); }, EngineError::TableCorrupt);
        QVERIFY2(message.contains(QStringLiteral("checksum")), qPrintable(message));
        QCOMPARE(reader->RecordCount(), Rows - 1);
        QCOMPARE(reader->FieldByName(QStringLiteral("ID"))->AsInteger(), 6);
        QCOMPARE(rowsOf(*reader), soundRowsWithout(5));

        reader->Refresh(); // raised once: no error now
        {
            auto writer = engine::TableFile::Open(path, false);
            std::vector<QVariant> values{QStringLiteral("neu"), QVariant(), QVariant(), QVariant(), QVariant()};
            qint64 version = 0;
            writer->Insert(values, version);
        }
        reader->Refresh();
        QCOMPARE(reader->RecordCount(), Rows);
        QCOMPARE(rowsOf(*reader).mid(0, Rows - 1), soundRowsWithout(5));
        // Another table object opening the file now finds it damaged.
        QVERIFY(!engineError([&] { readElsewhere(path); }, EngineError::TableCorrupt).isEmpty());
    }

    // Two table objects on the file (the tick's and the grid's, each in its own session): the
    // damage is raised by the one whose refresh finds it first; the other leaves the record out
    // without raising it again.
    void aDamagedRecordIsRaisedOnceInTheProgram()
    {
        const QString path = newTable();
        TDBISAMSession session(QStringLiteral("Session2"));
        auto grid = openTable(path);
        auto tick = openTable(path, QStringLiteral("Session2"));
        QVERIFY(damageRecord(path, 8, "c2 = 'rm -rf ~'", true));
        QVERIFY(!engineError([&] { tick->Refresh(); }, EngineError::TableCorrupt).isEmpty());
        grid->Refresh();
        QCOMPARE(rowsOf(*grid), soundRowsWithout(8));
        QCOMPARE(rowsOf(*tick), soundRowsWithout(8));
    }

    // A record damaged in place after it was read: the edit that rereads it fails, the row leaves
    // the data set, and nothing is written. An edit begun before the damage cannot post over it:
    // no write computes a checksum over a record whose stored checksum fails.
    void noWriteSignsADamagedRecord_data()
    {
        QTest::addColumn<bool>("editFirst");
        QTest::newRow("damaged, then edited") << false;
        QTest::newRow("edited, then damaged, then posted") << true;
    }
    void noWriteSignsADamagedRecord()
    {
        QFETCH(bool, editFirst);
        const QString path = newTable();
        auto table = openTable(path);
        table->First();
        table->MoveBy(2); // on record 3
        if (editFirst) {
            table->Edit();
            table->FieldByName(QStringLiteral("Name"))->SetValue(QStringLiteral("neu"));
        }
        QVERIFY(damageRecord(path, 3, "c3 = 2958465.5", false));
        const QByteArray damaged = fileBytes(path);
        if (editFirst) {
            QVERIFY(!engineError([&] { table->Post(); }, EngineError::TableCorrupt).isEmpty());
            table->Cancel();
        } else {
            QVERIFY(!engineError([&] { table->Edit(); }, EngineError::TableCorrupt).isEmpty());
            QCOMPARE(table->State(), dsBrowse);
            QCOMPARE(table->RecordIsLocked(), false); // no lock stays behind
            QCOMPARE(table->FieldByName(QStringLiteral("ID"))->AsInteger(), 4); // moved on
            QCOMPARE(rowsOf(*table), soundRowsWithout(3));
        }
        QVERIFY(fileBytes(path) == damaged);
        // Nor does the engine's own writer, nor a restructure.
        {
            auto file = engine::TableFile::Open(path, false);
            std::vector<QVariant> values{QStringLiteral("n3"), wertOf(3), 45003.5, QVariant(), 3};
            qint64 version = 0;
            QVERIFY(!engineError([&] { file->Update(3, values, version); }, EngineError::TableCorrupt).isEmpty());
        }
        table->Close();
        table->RestructureFieldDefs.Add(1, QStringLiteral("Name"), ftString, 40, true);
        QVERIFY(!engineError([&] { table->RestructureTable(0, 0, 1, 0, false, {}, {}, 512, -1, true); },
                             EngineError::TableCorrupt)
                     .isEmpty());
        QVERIFY(fileBytes(path) == damaged);
        QVERIFY(!engineError([&] { openTable(path); }, EngineError::TableCorrupt).isEmpty());
    }

    // A second table object of this thread on a file that another one holds open starts from that
    // one's rows and reads only what was written since; it has its own current row, state and
    // locks, and writes through either are seen by the other at its refresh.
    void aSecondTableObjectTakesOverTheFirstsRead()
    {
        const QString path = newTable();
        TDBISAMSession session(QStringLiteral("zwei"));
        session.LockRetryCount = 0;
        auto first = openTable(path);
        // A table object of another thread, which shares nothing, writes after the first read: an
        // edit, a delete and an append.
        {
            auto other = std::async(std::launch::async, [path] {
                auto writer = openTable(path);
                writer->First();
                writer->Edit();
                writer->FieldByName(QStringLiteral("Wert"))->SetValue(QStringLiteral("geändert"));
                writer->Post();
                writer->Next();
                writer->Delete();
                appendNames(*writer, {QStringLiteral("neu")});
            });
            other.get();
        }
        first->First();
        first->Edit();
        first->FieldByName(QStringLiteral("Name"))->SetValue(QStringLiteral("offen")); // pending, not stored
        auto second = openTable(path, QStringLiteral("zwei"));
        QCOMPARE(rowsOf(*second), readElsewhere(path));
        QCOMPARE(second->RecordCount(), Rows);
        second->First();
        QCOMPARE(second->FieldByName(QStringLiteral("Wert"))->AsString(), QStringLiteral("geändert"));
        QVERIFY(second->RecordIsLocked()); // the first one's pending edit holds the record
        QVERIFY(!engineError([&] { second->Edit(); }, EngineError::RecordLocked).isEmpty());
        QCOMPARE(first->State(), dsEdit);
        first->Post();
        second->Refresh();
        QCOMPARE(second->FieldByName(QStringLiteral("Name"))->AsString(), QStringLiteral("offen"));
        second->Last();
        second->Edit();
        second->FieldByName(QStringLiteral("Name"))->SetValue(QStringLiteral("zweiter"));
        second->Post();
        first->Refresh();
        first->Last();
        QCOMPARE(first->FieldByName(QStringLiteral("Name"))->AsString(), QStringLiteral("zweiter"));
        first.reset();
        appendNames(*second, {QStringLiteral("danach")});
        QCOMPARE(rowsOf(*second), readElsewhere(path));
    }

    // A record the first table object has found damaged fails the open of the second, as its own
    // read would.
    void aSecondTableObjectIsNoWayPastDamage()
    {
        const QString path = newTable();
        auto first = openTable(path);
        QVERIFY(damageRecord(path, 2, "c1 = 'x'", true));
        QVERIFY(!engineError([&] { first->Refresh(); }, EngineError::TableCorrupt).isEmpty());
        QVERIFY(!engineError([&] { openTable(path); }, EngineError::TableCorrupt).isEmpty());
    }

    // The second table object's open reads nothing that the first has read and checked: a record
    // changed in place since (as a damaged disk does, without a new change number) comes to it as
    // the first read it, while a table object of another thread, reading the file itself, finds
    // the damage.
    void aSecondOpenDoesNotReadTheTableAgain()
    {
        const QString path = newTable();
        auto first = openTable(path);
        QVERIFY(damageRecord(path, 4, "c1 = 'x'", false));
        auto second = openTable(path);
        QCOMPARE(rowsOf(*second), rowsOf(*first));
        QCOMPARE(rowsOf(*second), soundRowsWithout(0));
        QVERIFY(!engineError([&] { readElsewhere(path); }, EngineError::TableCorrupt).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestCheckedReads)
#include "test_checked_reads.moc"
