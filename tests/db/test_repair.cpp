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
#include <sys/stat.h>
#include <unistd.h>

using namespace db;
using namespace dbtest;

namespace {

constexpr int Records = 200;
constexpr qint64 PageSize = 4096;

// The layout of the test's tables as a caller gives it to a repair; other: a field short, in
// another order.
TTableLayout tableLayout(bool own)
{
    TTableLayout layout;
    layout.Fields.Add(1, QStringLiteral("ID"), ftAutoInc, 0, true);
    layout.Fields.Add(2, QStringLiteral("Name"), ftString, 20, true);
    if (own) {
        layout.Fields.Add(3, QStringLiteral("Text"), ftString, 2000, false);
        layout.Fields.Add(4, QStringLiteral("Zeit"), ftDateTime, 0, false);
    } else {
        layout.Fields.Add(3, QStringLiteral("Zeit"), ftDateTime, 0, false);
    }
    layout.Indexes.Add(QString(), QStringLiteral("ID"), ixPrimary | ixUnique, icNone);
    layout.Properties.LanguageID = 1031;
    layout.Properties.UserMajorVersion = 2;
    layout.Properties.UserMinorVersion = 5;
    layout.Properties.Description = QStringLiteral("Protokoll");
    layout.Properties.BlobBlockSize = 1024;
    return layout;
}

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

// Every stored row with all its fields, read by a fresh table object.
QStringList storedRows(const QString &path)
{
    QStringList rows;
    TDBISAMTable table;
    table.TableName = path;
    table.Open();
    for (table.First(); !table.Eof(); table.Next()) {
        QStringList values;
        for (int i = 0; i < table.FieldCount(); ++i)
            values << table.Fields(i)->FieldName() + QLatin1Char('=') + table.Fields(i)->AsString();
        rows << values.join(QLatin1Char(' '));
    }
    return rows;
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

} // namespace

class TestRepair : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    int number = 0;

    // A log-like table: ID (auto-increment, primary unique index), Name, a long Text, Zeit; with
    // properties of its own.
    QString templateTable;

    // A copy of one table made once (its 200 durable appends take a while).
    QString makeTable()
    {
        if (templateTable.isEmpty()) {
            templateTable = dir.filePath(QStringLiteral("template.dat"));
            createTable(templateTable,
                        {{"ID", ftAutoInc, 0, true}, {"Name", ftString, 20, true}, {"Text", ftString, 2000, false},
                         {"Zeit", ftDateTime, 0, false}},
                        QStringLiteral("ID"));
            TDBISAMTable table;
            table.TableName = templateTable;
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
        }
        const QString path = dir.filePath(QStringLiteral("r%1.dat").arg(++number));
        QFile::copy(templateTable, path);
        return path;
    }

    // Five rows of the standard layout, each with its own values.
    QString makeSmallTable(QStringList &rows)
    {
        const QString path = dir.filePath(QStringLiteral("s%1.dat").arg(++number));
        createTable(path);
        TDBISAMTable table;
        table.TableName = path;
        table.Open();
        rows.clear();
        for (int n = 1; n <= 5; ++n) {
            table.Append();
            table.FieldByName(QStringLiteral("Name"))->SetValue(QStringLiteral("Eintrag %1").arg(n));
            table.FieldByName(QStringLiteral("Wert"))->SetValue(QStringLiteral("/usr/local/bin/aufgabe-%1.sh").arg(n));
            table.FieldByName(QStringLiteral("Zeit"))->SetAsDateTime(45000.25 + n);
            table.Post();
        }
        rows = storedRows(path);
        return path;
    }

private slots:
    // A repair keeps only rows that read whole: never one with empty or zeroed fields, a new ID
    // or a changed value. Cut files (every length from the first page on) and a damaged byte
    // inside a record.
    void nothingIsMadeUpOrChanged()
    {
        QStringList original;
        const QString path = makeSmallTable(original);
        QCOMPARE(original.size(), 5);
        const QByteArray sound = fileBytes(path);
        int cases = 0, keptRows = 0;
        for (qsizetype length = 4096; length < sound.size(); length += 1000) {
            writeBytes(path, sound.left(length));
            TDBISAMTable table;
            table.TableName = path;
            try {
                table.RepairTable();
            } catch (const EDBISAMEngineError &e) {
                QCOMPARE(e.ErrorCode(), static_cast<int>(EngineError::RepairFailed));
                continue; // nothing readable: the file stays as it was
            }
            const QStringList kept = storedRows(path);
            for (const QString &row : kept)
                QVERIFY2(original.contains(row), qPrintable(QStringLiteral("cut at %1: '%2' is not a row of the table").arg(length).arg(row)));
            keptRows += int(kept.size());
            ++cases;
        }
        QVERIFY(cases > 3);
        // One changed byte inside the third record's Wert: that row goes, the others stay whole.
        QByteArray damaged = sound;
        const qsizetype at = damaged.indexOf("aufgabe-3.sh");
        QVERIFY(at > 0);
        damaged[at + 3] = 'X';
        writeBytes(path, damaged);
        TDBISAMTable table;
        table.TableName = path;
        table.RepairTable();
        QStringList expected = original;
        expected.removeAt(2);
        QCOMPARE(storedRows(path), expected);
        qInfo("%d cut files repaired, %d rows kept", cases, keptRows);
    }

    // Damage that leaves every record in place: a byte of the root page of the records, the
    // header's magic text or page size, or the whole first page. Every row comes back, with the
    // table's layout.
    void everyIntactRowComesBack_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("root page of the records") << "root";
        QTest::newRow("magic text") << "magic";
        QTest::newRow("page size") << "pagesize";
        QTest::newRow("first page lost") << "first";
    }
    void everyIntactRowComesBack()
    {
        QFETCH(QString, damage);
        const QString path = makeTable();
        const QStringList before = storedRows(path);
        QByteArray bytes = fileBytes(path);
        if (damage == QLatin1String("root")) {
            bytes[PageSize + 3] = char(bytes[PageSize + 3] ^ 0x5A); // the cell count of page 2
        } else if (damage == QLatin1String("magic")) {
            bytes[3] = 'X';
        } else if (damage == QLatin1String("pagesize")) {
            bytes[16] = char(0x7F);
        } else {
            bytes.replace(0, PageSize, QByteArray(PageSize, '\0'));
        }
        writeBytes(path, bytes);
        TDBISAMTable table;
        table.TableName = path;
        table.RepairTable();
        QCOMPARE(storedRows(path), before);
        table.UpdateFieldDefs();
        QCOMPARE(table.FieldDefs.Count(), 4);
        QCOMPARE(table.GetTableProperties().Description, QStringLiteral("Protokoll"));
        QCOMPARE(table.GetTableProperties().LastAutoIncValue, Records);
    }

    // Both copies of the layout lost (the schema's text on the first page and the second copy,
    // each under zeroed bytes): the repair reads the file by the layout the caller makes the table
    // with, and keeps a record only where its checksum holds. The table's own layout brings every
    // row back, with the caller's properties; another layout keeps nothing, and the file stays as
    // it was; without one, nothing of the file can be read.
    void aLostLayoutIsReadByTheKnownOne_data()
    {
        QTest::addColumn<QString>("known");
        QTest::newRow("the table's own layout") << "own";
        QTest::newRow("another layout") << "other";
        QTest::newRow("none") << "none";
    }
    void aLostLayoutIsReadByTheKnownOne()
    {
        QFETCH(QString, known);
        const QString path = makeTable();
        const QStringList before = storedRows(path);
        QByteArray bytes = fileBytes(path);
        for (const char *text : {"CREATE VIEW wm_definition", "WMLAYOUT"}) {
            const qsizetype at = bytes.indexOf(text);
            QVERIFY(at > 0);
            bytes.replace(at, 100, QByteArray(100, '\0'));
        }
        writeBytes(path, bytes);
        const TTableLayout layout = tableLayout(known == QLatin1String("own"));
        TDBISAMTable table;
        table.TableName = path;
        if (known != QLatin1String("own")) {
            const QString message = engineError([&] { known == QLatin1String("none") ? table.RepairTable() : table.RepairTable(layout); },
                                                EngineError::RepairFailed);
            QVERIFY2(!message.isEmpty(), "a repair without the table's layout kept something");
            QVERIFY(fileBytes(path) == bytes);
            return;
        }
        table.RepairTable(layout);
        QCOMPARE(storedRows(path), before);
        table.UpdateIndexDefs();
        QCOMPARE(table.IndexDefs.Count(), 1);
        const TTableProperties p = table.GetTableProperties();
        QCOMPARE(p.Description, QStringLiteral("Protokoll"));
        QCOMPARE(p.LastAutoIncValue, Records);
    }

    // A copy of the layout altered so that it still reads (the required flag of Name turned into
    // another word) fails its checksum: the file does not open, and its repair takes the other
    // copy, or, with both gone, the layout the caller makes the table with; every row is kept and
    // both copies are whole again. A file written before the view had a checksum still opens; its
    // view is held against the second copy.
    void aLayoutCopyThatFailsItsChecksumIsNeverUsed_data()
    {
        QTest::addColumn<QString>("altered"); // "view", "copy" or ""
        QTest::addColumn<bool>("copyLost");
        QTest::addColumn<bool>("oldFile"); // the view as files written before its checksum have it
        QTest::newRow("the view") << "view" << false << false;
        QTest::newRow("the view, the second copy lost") << "view" << true << false;
        QTest::newRow("the second copy") << "copy" << false << false;
        QTest::newRow("an old file's view") << "view" << false << true;
        QTest::newRow("an old file as it was") << "" << false << true;
    }
    void aLayoutCopyThatFailsItsChecksumIsNeverUsed()
    {
        QFETCH(QString, altered);
        QFETCH(bool, copyLost);
        QFETCH(bool, oldFile);
        const QString path = makeTable();
        const QStringList before = storedRows(path);
        if (oldFile) {
            sqlite3 *db = nullptr;
            QCOMPARE(sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
            sqlite3_stmt *stmt = nullptr;
            sqlite3_prepare_v2(db, "SELECT definition FROM wm_definition", -1, &stmt, nullptr);
            QCOMPARE(sqlite3_step(stmt), SQLITE_ROW);
            QByteArray json(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
            sqlite3_finalize(stmt);
            json.replace('\'', "''");
            const QByteArray sql = "BEGIN; DROP VIEW wm_definition; CREATE VIEW wm_definition AS SELECT '" + json +
                                   "' AS definition; COMMIT;";
            QCOMPARE(sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(db);
        }
        QByteArray bytes = fileBytes(path);
        const QByteArray flag = "\"name\":\"Name\",\"required\":true";
        const qsizetype inView = bytes.indexOf(flag), copyAt = bytes.indexOf("WMLAYOUT");
        const qsizetype inCopy = bytes.indexOf(flag, copyAt);
        QVERIFY(inView > 0 && inView < PageSize && copyAt > PageSize && inCopy > copyAt);
        if (!altered.isEmpty()) {
            const qsizetype at = (altered == QLatin1String("view") ? inView : inCopy) + flag.indexOf("required") + 5;
            bytes[at] = 'z'; // "requized"
        }
        if (copyLost)
            bytes.replace(copyAt, 100, QByteArray(100, '\0'));
        writeBytes(path, bytes);

        TDBISAMTable table;
        table.TableName = path;
        if (!altered.isEmpty()) {
            QVERIFY(!engineError([&] { table.Open(); }, EngineError::TableCorrupt).isEmpty());
            const TTableLayout layout = tableLayout(true);
            copyLost ? table.RepairTable(layout) : table.RepairTable();
            QVERIFY(fileBytes(path).indexOf("requized") < 0);
        }
        table.Open();
        QCOMPARE(storedRows(path), before);
        table.UpdateFieldDefs();
        QCOMPARE(table.FieldDefs[1].Name, QStringLiteral("Name"));
        QVERIFY(table.FieldDefs[1].Required);
        table.Close();
        if (!altered.isEmpty()) {
            const QByteArray repaired = fileBytes(path);
            QCOMPARE(repaired.count(flag), 2);
            QVERIFY(repaired.contains("' AS definition, '"));
        }
    }

    // A file whose layout is readable but none of whose records is: the engine's error, and the
    // file stays as it was (it is never replaced by an empty table).
    void nothingReadableIsNotEmptied()
    {
        const QString path = makeTable();
        QByteArray bytes = fileBytes(path);
        const QByteArray head = bytes.left(2 * PageSize);
        // Every page of records goes: all that stays is the first two pages and the layout's copy.
        const qsizetype copyAt = bytes.indexOf("WMLAYOUT");
        QVERIFY(copyAt > 0);
        const qsizetype copyPage = copyAt / PageSize;
        for (qsizetype page = 2; page < bytes.size() / PageSize; ++page) {
            if (page != copyPage)
                bytes.replace(page * PageSize, PageSize, QByteArray(PageSize, '\0'));
        }
        writeBytes(path, bytes);
        TDBISAMTable table;
        table.TableName = path;
        const QString message = engineError([&] { table.RepairTable(); }, EngineError::RepairFailed);
        QVERIFY2(message.contains(QStringLiteral("no record can be read")), qPrintable(message));
        QVERIFY(fileBytes(path) == bytes);
    }

    // Repair and restructure put the new file in place with the old one's mode and owner.
    void modeAndOwnerAreKept_data()
    {
        QTest::addColumn<bool>("restructure");
        QTest::addColumn<int>("mode");
        QTest::newRow("repair, 0600") << false << 0600;
        QTest::newRow("repair, read-only") << false << 0444;
        QTest::newRow("restructure, 0600") << true << 0600;
    }
    void modeAndOwnerAreKept()
    {
        QFETCH(bool, restructure);
        QFETCH(int, mode);
        const QString path = dir.filePath(QStringLiteral("m%1.dat").arg(++number));
        createTable(path);
        const QByteArray name = QFile::encodeName(path);
        QCOMPARE(::chmod(name.constData(), mode_t(mode)), 0);
        const bool root = ::geteuid() == 0;
        if (root)
            QCOMPARE(::chown(name.constData(), 65534, 65534), 0);
        TDBISAMTable table;
        table.TableName = path;
        if (restructure) {
            table.RestructureFieldDefs.Add(1, QStringLiteral("Name"), ftString, 40, true);
            table.RestructureTable(1031, 0, 1, 0, false, {}, {}, 512, -1, true);
        } else {
            table.RepairTable();
        }
        struct stat st;
        QCOMPARE(::stat(name.constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 07777), mode);
        if (root) {
            QCOMPARE(int(st.st_uid), 65534);
            QCOMPARE(int(st.st_gid), 65534);
        }
    }

    // Files written before records had checksums (format 1) open as they are, are brought to the
    // present format on the way, and can be repaired.
    void filesOfTheFirstFormat_data()
    {
        QTest::addColumn<bool>("damaged");
        QTest::newRow("opened") << false;
        QTest::newRow("repaired after damage to its header") << true;
    }
    void filesOfTheFirstFormat()
    {
        QFETCH(bool, damaged);
        const QString path = dir.filePath(QStringLiteral("old%1.dat").arg(++number));
        QVERIFY(QFile::copy(QStringLiteral(WM_SOURCE_DIR "/tests/db/data/format1/timer.dat"), path));
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        if (damaged) {
            QByteArray bytes = fileBytes(path);
            bytes[3] = 'X';  // the magic text
            bytes[16] = 'X'; // the page size
            writeBytes(path, bytes);
            TDBISAMTable table;
            table.TableName = path;
            QVERIFY(!engineError([&] { table.Open(); }, EngineError::TableCorrupt).isEmpty());
            table.RepairTable();
        }
        TDBISAMTable table;
        table.TableName = path;
        table.Open();
        QStringList rows;
        for (table.First(); !table.Eof(); table.Next())
            rows << QStringLiteral("%1 %2 %3 %4").arg(table.FieldByName(QStringLiteral("ID"))->AsInteger())
                        .arg(table.FieldByName(QStringLiteral("Pfad"))->AsString(), table.FieldByName(QStringLiteral("Aktiv"))->AsString())
                        .arg(table.FieldByName(QStringLiteral("Startzeit"))->AsDateTime(), 0, 'g', 12);
        QCOMPARE(rows, (QStringList{"1 /usr/bin/backup.sh Y 45400.5", "2 herunterfahren Y 45500.75",
                                    "3 /home/anna/Dokumente/Bericht ä.odt N 45402.5", "4 /bin/true Y 45403.5"}));
        QCOMPARE(table.FieldByName(QStringLiteral("Paramter"))->AsString(), QString()); // the last row's
        table.First();
        QCOMPARE(table.FieldByName(QStringLiteral("Paramter"))->AsString(), QStringLiteral("--voll \"a b\""));
        table.Append();
        table.FieldByName(QStringLiteral("Wochentag"))->SetValue(QStringLiteral("Mo"));
        table.FieldByName(QStringLiteral("Uhrzeit"))->SetAsDateTime(0.5);
        table.FieldByName(QStringLiteral("Pfad"))->SetValue(QStringLiteral("/neu"));
        table.FieldByName(QStringLiteral("Aktiv"))->SetValue(QStringLiteral("Y"));
        table.Post();
        QCOMPARE(table.FieldByName(QStringLiteral("ID"))->AsInteger(), 6); // ID 5 was deleted: not used again
        QCOMPARE(table.GetTableProperties().Description, QStringLiteral("timer"));
        table.Close();
        // Now in the present format: a lost first page costs nothing.
        QByteArray bytes = fileBytes(path);
        bytes.replace(0, PageSize, QByteArray(PageSize, '\0'));
        writeBytes(path, bytes);
        table.RepairTable();
        table.Open();
        QCOMPARE(table.RecordCount(), 5);
    }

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
        QTest::addColumn<bool>("withLayout"); // the caller's layout given to the repair
        QRandomGenerator random(7);
        QByteArray noise(64 * 1024, '\0');
        for (char &c : noise)
            c = static_cast<char>(random.bounded(256));
        for (const bool withLayout : {false, true}) {
            const QByteArray with = withLayout ? " (with the caller's layout)" : "";
            QTest::newRow("random bytes" + with) << noise << withLayout;
            QTest::newRow("empty file" + with) << QByteArray() << withLayout;
            QTest::newRow("another program's SQLite file" + with)
                << QByteArray("SQLite format 3\0", 16) + noise.left(4080) << withLayout;
        }
    }
    void garbageIsNotRepaired()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, withLayout);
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
        TTableLayout layout;
        for (const FieldSpec &f : standardLayout())
            layout.Fields.Add(layout.Fields.Count() + 1, QString::fromLatin1(f.name), f.type, f.size, f.required);
        const QString message = engineError([&] { withLayout ? table.RepairTable(layout) : table.RepairTable(); },
                                            EngineError::RepairFailed);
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
