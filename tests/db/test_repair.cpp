// Repair: a table with damaged pages or cut short refuses to open, and its repair keeps every
// record that can still be read, whole, with the table's layout, index, properties and
// auto-increment values; a file that is no table at all is the engine's error and stays as it was.
#include "DbTestSupport.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>

#include <set>

using namespace db;
using namespace dbtest;

namespace {

constexpr int Records = 200;
constexpr qint64 PageSize = 4096;

QString textOf(int n) { return QStringLiteral("Eintrag %1 ").arg(n).repeated(120).left(1500).trimmed(); }

// The records that can still be read one by one straight from the file. This looks into the
// engine's own file format (records table wm_records, stored order rid): it is the measure of
// what a repair must keep.
std::set<int> readableRecords(const QString &path)
{
    std::set<int> readable;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_exec(db, "PRAGMA writable_schema = ON", nullptr, nullptr, nullptr); // reads a file cut short
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT * FROM wm_records WHERE rid = ?1", -1, &stmt, nullptr) == SQLITE_OK) {
            for (int n = 1; n <= Records; ++n) {
                sqlite3_bind_int(stmt, 1, n);
                if (sqlite3_step(stmt) == SQLITE_ROW)
                    readable.insert(n);
                sqlite3_reset(stmt);
            }
        }
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return readable;
}

// The pages of the unique index, from SQLite's page statistics.
QList<qint64> indexPages(const QString &path)
{
    QList<qint64> pages;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT pageno FROM dbstat WHERE name = 'wm_index_1'", -1, &stmt, nullptr) == SQLITE_OK) {
            while (sqlite3_step(stmt) == SQLITE_ROW)
                pages << sqlite3_column_int64(stmt, 0);
        }
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return pages;
}

void overwritePage(QFile &file, qint64 page, QRandomGenerator &random)
{
    QByteArray garbage(PageSize, '\0');
    for (char &c : garbage)
        c = static_cast<char>(random.bounded(256));
    file.seek((page - 1) * PageSize);
    file.write(garbage);
}

} // namespace

class TestRepair : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    int number = 0;

    // A log-like table: ID (auto-increment, primary unique index), Name, a long Text, Zeit; with
    // properties of its own.
    QString makeTable()
    {
        const QString path = dir.filePath(QStringLiteral("r%1.dat").arg(++number));
        createTable(path,
                    {{"ID", ftAutoInc, 0, true}, {"Name", ftString, 20, true}, {"Text", ftString, 2000, false},
                     {"Zeit", ftDateTime, 0, false}},
                    QStringLiteral("ID"));
        TDBISAMTable table;
        table.TableName = path;
        table.RestructureFieldDefs.Add(1, QStringLiteral("ID"), ftAutoInc, 0, true);
        table.RestructureFieldDefs.Add(2, QStringLiteral("Name"), ftString, 20, true);
        table.RestructureFieldDefs.Add(3, QStringLiteral("Text"), ftString, 2000, false);
        table.RestructureFieldDefs.Add(4, QStringLiteral("Zeit"), ftDateTime, 0, false);
        table.RestructureIndexDefs.Add(QString(), QStringLiteral("ID"), ixPrimary | ixUnique, icNone);
        table.RestructureTable(1031, 0, 2, 5, false, {}, QStringLiteral("Protokoll"), 1024, -1, true);
        table.Open();
        for (int n = 1; n <= Records; ++n) {
            table.Append();
            table.FieldByName(QStringLiteral("Name"))->SetValue(QStringLiteral("n%1").arg(n));
            table.FieldByName(QStringLiteral("Text"))->SetValue(textOf(n));
            table.FieldByName(QStringLiteral("Zeit"))->SetAsDateTime(45000.0 + n);
            table.Post();
        }
        return path;
    }

private slots:
    void keepsWhatCanBeRead_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("damaged pages") << "pages";
        QTest::newRow("cut short") << "cut";
        QTest::newRow("index pages only") << "index";
    }
    void keepsWhatCanBeRead()
    {
        QFETCH(QString, damage);
        const QString path = makeTable();
        const QList<qint64> ofIndex = indexPages(path);
        QVERIFY(!ofIndex.isEmpty());
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            const qint64 pages = file.size() / PageSize;
            QVERIFY(pages > 60);
            QRandomGenerator random(number);
            if (damage == QLatin1String("pages")) {
                for (qint64 page : {pages / 3, pages / 3 + 1, (2 * pages) / 3})
                    overwritePage(file, page, random);
            } else if (damage == QLatin1String("cut")) {
                QVERIFY(file.resize((pages * 6 / 10) * PageSize + 100));
            } else {
                for (qint64 page : ofIndex)
                    overwritePage(file, page, random);
            }
        }
        const std::set<int> readable = readableRecords(path);
        QVERIFY(readable.size() > Records / 3);
        QVERIFY(!engineError([&] { openTable(path); }, EngineError::TableCorrupt).isEmpty());

        TDBISAMTable table;
        table.TableName = path;
        table.RepairTable();
        table.Open();
        std::set<int> kept;
        int previous = 0;
        for (table.First(); !table.Eof(); table.Next()) {
            const int id = table.FieldByName(QStringLiteral("ID"))->AsInteger();
            QVERIFY(id > previous); // stored order kept
            previous = id;
            QCOMPARE(table.FieldByName(QStringLiteral("Name"))->AsString(), QStringLiteral("n%1").arg(id));
            QCOMPARE(table.FieldByName(QStringLiteral("Text"))->AsString(), textOf(id));
            QCOMPARE(table.FieldByName(QStringLiteral("Zeit"))->AsDateTime(), 45000.0 + id);
            kept.insert(id);
        }
        for (int n : readable)
            QVERIFY2(kept.count(n), qPrintable(QStringLiteral("readable record %1 was dropped").arg(n)));
        if (damage == QLatin1String("index"))
            QCOMPARE(int(kept.size()), Records);
        qInfo("%s: %d of %d records readable, %d kept", qPrintable(damage), int(readable.size()), Records, int(kept.size()));

        // The table's own layout, index and properties, and its auto-increment values.
        table.UpdateFieldDefs();
        QCOMPARE(table.FieldDefs.Count(), 4);
        QCOMPARE(table.FieldDefs[1].Name, QStringLiteral("Name"));
        QCOMPARE(table.FieldDefs[2].Size, 2000);
        QCOMPARE(table.FieldDefs[0].Required, true);
        table.UpdateIndexDefs();
        QCOMPARE(table.IndexDefs.Count(), 1);
        QCOMPARE(table.IndexDefs[0].Fields, QStringLiteral("ID"));
        QCOMPARE(table.IndexDefs[0].Options, TIndexOptions(ixPrimary | ixUnique));
        const TTableProperties p = table.GetTableProperties();
        QCOMPARE(p.LanguageID, 1031);
        QCOMPARE(p.UserMajorVersion, 2);
        QCOMPARE(p.UserMinorVersion, 5);
        QCOMPARE(p.Description, QStringLiteral("Protokoll"));
        QCOMPARE(p.BlobBlockSize, 1024);
        QCOMPARE(p.LastAutoIncValue, Records);
        table.Append();
        table.FieldByName(QStringLiteral("Name"))->SetValue(QStringLiteral("neu"));
        table.Post();
        QCOMPARE(table.FieldByName(QStringLiteral("ID"))->AsInteger(), Records + 1); // no number used twice
        table.Close();
        QCOMPARE(folderEntries(dir.path()).filter(QRegularExpression(QStringLiteral("tmp|journal"))), QStringList());
    }

    // A file that is no table at all cannot be repaired: the engine's error, the file unchanged.
    void garbageIsNotRepaired_data()
    {
        QTest::addColumn<QByteArray>("content");
        QRandomGenerator random(7);
        QByteArray noise(64 * 1024, '\0');
        for (char &c : noise)
            c = static_cast<char>(random.bounded(256));
        QTest::newRow("random bytes") << noise;
        QTest::newRow("empty file") << QByteArray();
        QTest::newRow("another program's SQLite file") << QByteArray("SQLite format 3\0", 16) + noise.left(4080);
    }
    void garbageIsNotRepaired()
    {
        QFETCH(QByteArray, content);
        const QString folder = dir.filePath(QStringLiteral("g%1").arg(++number));
        QDir().mkpath(folder);
        const QString path = folder + QStringLiteral("/timer.dat");
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        TDBISAMTable table;
        table.TableName = path;
        const QString message = engineError([&] { table.RepairTable(); }, EngineError::RepairFailed);
        QVERIFY2(message.contains(path), qPrintable(message));
        QCOMPARE(folderEntries(folder), QStringList{"timer.dat"});
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll() == content);
    }

    // Repair works on a closed table object; a sound table comes through unchanged.
    void repairNeedsTheTableClosed()
    {
        const QString path = dir.filePath(QStringLiteral("open.dat"));
        createTable(path);
        auto table = openTable(path);
        QVERIFY(!engineError([&] { table->RepairTable(); }, EngineError::TableIsOpen).isEmpty());
        table->Close();
        table->RepairTable(); // a sound table comes back as it was
        table->Open();
        QCOMPARE(table->RecordCount(), 0);
    }
};

QTEST_GUILESS_MAIN(TestRepair)
#include "test_repair.moc"
