// Damaged copies of a 500-row schedule, as disks and cut copies leave them: random byte runs, cuts
// at every page boundary and inside every page, zeroed pages, each byte of the file header, a few
// bytes inside one record's values, and both copies of the layout lost. Each copy is repaired,
// and a second copy of it goes the start-up's way: opened, and repaired (with the layout the
// program creates the table with) and opened again only when the open fails. What comes back is
// held against the original, row by row from the undamaged file's bytes, never from checksums:
// rows kept of those whose bytes were still intact, rows made up or changed (none may be, nor
// shown), repairs that keep nothing while whole rows were there (none may), repairs that never
// end (none may). The figures are printed; they are the measure the repair is built to.
#include "tables/UtblTimer.h"

#include "db/DBISAM.h"
#include "db/Engine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <map>
#include <set>
#include <thread>

using namespace db;

namespace {

constexpr int Rows = 500;
constexpr qint64 PageSize = 4096;

struct Span {
    qint64 start = 0, values = 0, end = 0; // the cell, its record's values, its end
};

quint32 bigEndian(const QByteArray &bytes, qint64 at, int size)
{
    quint32 value = 0;
    for (int i = 0; i < size; ++i)
        value = (value << 8) | quint8(bytes[at + i]);
    return value;
}

qint64 varint(const QByteArray &bytes, qint64 &at)
{
    qint64 value = 0;
    for (int i = 0; i < 9; ++i) {
        const quint8 byte = quint8(bytes[at++]);
        if (i == 8)
            return (value << 8) | byte;
        value = (value << 7) | (byte & 0x7F);
        if (!(byte & 0x80))
            break;
    }
    return value;
}

// Where each record's cell lies in the sound file, by ID: the leaf pages of the records (from
// SQLite's page statistics) and their cell pointers, read as SQLite's file format describes them.
std::map<int, Span> recordCells(const QString &path, const QByteArray &bytes)
{
    std::map<qint64, int> idOfRid;
    std::vector<qint64> leaves;
    sqlite3 *db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT rid, c10 FROM wm_records", -1, &stmt, nullptr);
    while (sqlite3_step(stmt) == SQLITE_ROW)
        idOfRid[sqlite3_column_int64(stmt, 0)] = sqlite3_column_int(stmt, 1);
    sqlite3_finalize(stmt);
    sqlite3_prepare_v2(db, "SELECT pageno FROM dbstat WHERE name = 'wm_records' AND pagetype = 'leaf'", -1, &stmt, nullptr);
    while (sqlite3_step(stmt) == SQLITE_ROW)
        leaves.push_back(sqlite3_column_int64(stmt, 0));
    sqlite3_finalize(stmt);
    sqlite3_close(db);

    std::map<int, Span> cells;
    for (const qint64 page : leaves) {
        const qint64 start = (page - 1) * PageSize;
        const int count = int(bigEndian(bytes, start + 3, 2));
        for (int i = 0; i < count; ++i) {
            qint64 at = start + bigEndian(bytes, start + 8 + 2 * i, 2);
            const qint64 cell = at;
            const qint64 payload = varint(bytes, at);
            const qint64 rid = varint(bytes, at);
            qint64 header = at;
            const qint64 headerSize = varint(bytes, header);
            cells[idOfRid.at(rid)] = Span{cell, at + headerSize, at + payload}; // every record fits its page
        }
    }
    return cells;
}

// Every stored row, by ID, with all its fields.
// Every row of an open table, its values joined, by ID.
std::map<int, QString> rowsOf(TDBISAMTable &table)
{
    std::map<int, QString> rows;
    for (table.First(); !table.Eof(); table.Next()) {
        QStringList values;
        for (int i = 0; i < table.FieldCount(); ++i)
            values << table.Fields(i)->AsString();
        rows[table.FieldByName(QStringLiteral("ID"))->AsInteger()] = values.join(QLatin1Char('|'));
    }
    return rows;
}

std::map<int, QString> rowsById(const QString &path)
{
    TDBISAMTable table;
    table.TableName = path;
    table.Open();
    return rowsOf(table);
}

// Runs work on a thread of its own; its result (or error) comes through the future. Unlike
// std::async's, the future does not wait for the thread when it goes: a repair that never ends
// is counted as a hang and left running while the test goes on.
template <typename F>
auto startThread(F work)
{
    std::packaged_task<decltype(work())()> task(std::move(work));
    auto result = task.get_future();
    std::thread(std::move(task)).detach();
    return result;
}

QByteArray randomBytes(QRandomGenerator &random, qsizetype size)
{
    QByteArray bytes(size, '\0');
    for (char &c : bytes)
        c = char(random.bounded(256));
    return bytes;
}

// The start-up's way with a table file: open it; when that fails, repair it with the layout the
// program creates it with, and open it again. Every row it then shows, by ID; the repair's error
// (the start-up's last word) in place of rows when it fails.
std::map<int, QString> startUp(const QString &path, bool &failed)
{
    failed = false;
    TDBISAMTable table;
    table.TableName = path;
    try {
        table.Open();
    } catch (const rtl::Exception &) {
        try {
            table.RepairTable(TimerTableLayout());
            table.Open();
        } catch (const rtl::Exception &) {
            failed = true;
            return {};
        }
    }
    return rowsOf(table);
}

} // namespace

class TestDamage : public QObject {
    Q_OBJECT

private slots:
    void repairKeepsWhatIsIntactAndMakesNothingUp()
    {
        QTemporaryDir dir;
        const QString folder = dir.path() + QLatin1Char('/');
        CreateTimerTable(folder);
        const QString path = folder + QStringLiteral("timer.dat");
        // 500 entries written at once, then edited and deleted as a user would, one post each.
        {
            engine::Definition definition;
            {
                const auto file = engine::TableFile::Open(path, false);
                definition = file->Def();
            }
            engine::RowList rows;
            for (int n = 1; n <= Rows; ++n) {
                rows.emplace_back(n, std::vector<QVariant>{
                                         n % 3 ? QStringLiteral("MoMiFr") : QStringLiteral("Jeden Tag"), (n % 1440) / 1440.0,
                                         QStringLiteral("/home/anna/bin/aufgabe-%1.sh").arg(n), n % 4 ? QStringLiteral("Y") : QStringLiteral("N"),
                                         45400.0 + n / 7.0, QStringLiteral("N"), QStringLiteral("Standard"),
                                         n % 5 ? QVariant() : QVariant(QStringLiteral("--ruhig %1").arg(n)), QVariant(), n,
                                         n % 2 ? QStringLiteral("Y") : QStringLiteral("N")});
            }
            engine::WriteTableFile(path, true, definition, Rows, rows);
            TDBISAMTable table;
            table.TableName = path;
            table.Open();
            for (int step = 0; step < 40; ++step) {
                table.First();
                table.MoveBy(step * 11 % (table.RecordCount() - 1));
                if (step % 4 == 3) {
                    table.Delete();
                } else {
                    table.Edit();
                    table.FieldByName(QStringLiteral("Startzeit"))->SetAsDateTime(45600.0 + step);
                    table.FieldByName(QStringLiteral("Pfad"))->SetValue(QStringLiteral("/opt/neu/%1").arg(step).repeated(step % 3 + 1));
                    table.Post();
                }
            }
        }
        const QByteArray sound = [&] {
            QFile file(path);
            file.open(QIODevice::ReadOnly);
            return file.readAll();
        }();
        const std::map<int, QString> original = rowsById(path);
        const std::map<int, Span> cells = recordCells(path, sound);
        QCOMPARE(cells.size(), original.size());
        const qint64 pages = sound.size() / PageSize;

        // The damaged copies.
        QRandomGenerator random(20261214);
        std::vector<std::pair<QString, QByteArray>> copies;
        for (int i = 0; i < 200; ++i) {
            QByteArray bytes = sound;
            for (int runs = int(random.bounded(1, 4)); runs > 0; --runs) {
                const qsizetype length = random.bounded(1, 65);
                bytes.replace(random.bounded(bytes.size() - length), length, randomBytes(random, length));
            }
            copies.emplace_back(QStringLiteral("random byte runs"), bytes);
        }
        for (qint64 page = 1; page < pages; ++page) {
            copies.emplace_back(QStringLiteral("cut at a page boundary"), sound.left(page * PageSize));
            copies.emplace_back(QStringLiteral("cut inside a page"), sound.left(page * PageSize + random.bounded(1, int(PageSize))));
        }
        for (qint64 page = 1; page <= pages; ++page) {
            QByteArray bytes = sound;
            bytes.replace((page - 1) * PageSize, PageSize, QByteArray(PageSize, '\0'));
            copies.emplace_back(QStringLiteral("zeroed page"), bytes);
        }
        for (int at = 0; at < 100; ++at) {
            QByteArray bytes = sound;
            bytes[at] = char(bytes[at] ^ random.bounded(1, 256));
            copies.emplace_back(QStringLiteral("header byte"), bytes);
        }
        // 1 to 16 bytes inside the values of one record: the file's structure stays sound.
        for (int i = 0; i < 80; ++i) {
            auto cell = cells.begin();
            std::advance(cell, random.bounded(int(cells.size())));
            const Span &span = cell->second;
            const qsizetype length = std::min<qsizetype>(random.bounded(1, 17), span.end - span.values);
            const qsizetype at = span.values + random.bounded(int(span.end - span.values - length + 1));
            QByteArray bytes = sound;
            for (qsizetype b = at; b < at + length; ++b)
                bytes[b] = char(bytes[b] ^ random.bounded(1, 256));
            copies.emplace_back(QStringLiteral("bytes in a record"), bytes);
        }
        // Both copies of the layout: the schema's text on the first page and the second copy on
        // a page of its own, each under 100 zeroed bytes (or the whole first page gone).
        {
            const qsizetype schema = sound.indexOf("CREATE VIEW wm_definition");
            const qsizetype copy = sound.indexOf("WMLAYOUT");
            QVERIFY(schema > 0 && schema < PageSize && copy > PageSize);
            for (const qsizetype shift : {0, 40, 90}) {
                QByteArray bytes = sound;
                bytes.replace(schema + shift, 100, QByteArray(100, '\0'));
                bytes.replace(copy + shift / 2, 100, QByteArray(100, '\0'));
                copies.emplace_back(QStringLiteral("both layouts"), bytes);
            }
            QByteArray bytes = sound;
            bytes.replace(0, PageSize, QByteArray(PageSize, '\0'));
            bytes.replace(copy, 100, QByteArray(100, '\0'));
            copies.emplace_back(QStringLiteral("both layouts"), bytes);
        }

        struct Figures {
            int files = 0, intact = 0, kept = 0, madeUp = 0, refused = 0, hangs = 0;
            // The start-up's way: opened without a repair, rows kept, rows made up or changed that
            // it shows, copies with whole rows of which it shows none.
            int opened = 0, shownKept = 0, shownAltered = 0, nothingKept = 0;
            int repairsKeptNothing = 0; // repairs that kept no row while whole rows were there
        };
        std::map<QString, Figures> byKind;
        Figures all;
        int number = 0;
        for (const auto &[kind, bytes] : copies) {
            const QString copy = dir.filePath(QStringLiteral("c%1.dat").arg(++number));
            {
                QFile file(copy);
                QVERIFY(file.open(QIODevice::WriteOnly));
                file.write(bytes);
            }
            const QString second = dir.filePath(QStringLiteral("s%1.dat").arg(number));
            QVERIFY(QFile::copy(copy, second));
            std::set<int> intact;
            for (const auto &[id, span] : cells) {
                if (span.end <= bytes.size() && bytes.mid(span.start, span.end - span.start) == sound.mid(span.start, span.end - span.start))
                    intact.insert(id);
            }
            // The repair alone, with the layout the program creates the table with.
            auto repair = startThread([copy] {
                TDBISAMTable table;
                table.TableName = copy;
                table.RepairTable(TimerTableLayout());
            });
            Figures &f = byKind[kind];
            ++f.files;
            f.intact += int(intact.size());
            if (repair.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
                ++f.hangs;
                qWarning("%s: repair %d did not end", qPrintable(kind), number);
                dir.setAutoRemove(false); // the thread goes on with its copy
                continue;
            }
            bool refused = false;
            try {
                repair.get();
            } catch (const EDBISAMEngineError &e) {
                QCOMPARE(e.ErrorCode(), static_cast<int>(EngineError::RepairFailed));
                ++f.refused;
                refused = true;
            }
            // Rows held against the undamaged file's: the intact ones kept, and any other counted.
            auto intactKept = [&](const std::map<int, QString> &rows, int &altered, const char *what) {
                int kept = 0;
                for (const auto &[id, row] : rows) {
                    const auto it = original.find(id);
                    if (it == original.end() || it->second != row) {
                        ++altered;
                        qWarning("%s: %s: %d %s", qPrintable(kind), what, id, qPrintable(row));
                    } else if (intact.count(id)) {
                        ++kept;
                    }
                }
                return kept;
            };
            const int repairKept =
                intactKept(refused ? std::map<int, QString>() : rowsById(copy), f.madeUp, "made up or changed");
            f.kept += repairKept;
            if (!intact.empty() && repairKept == 0)
                ++f.repairsKeptNothing;

            // The start-up's way: what the program shows, walks and runs.
            auto start = startThread([second] {
                bool failed = false;
                auto rows = startUp(second, failed);
                return std::make_pair(failed, rows);
            });
            if (start.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
                ++f.hangs;
                qWarning("%s: start-up %d did not end", qPrintable(kind), number);
                dir.setAutoRemove(false);
                continue;
            }
            const auto [failed, shown] = start.get();
            if (!failed && QFileInfo::exists(second) && !bytes.isEmpty() && QFile(second).size() == bytes.size()) {
                QFile file(second);
                file.open(QIODevice::ReadOnly);
                if (file.readAll() == bytes)
                    ++f.opened; // opened as it was, without a repair
            }
            const int keptHere = intactKept(shown, f.shownAltered, "shown altered or made up");
            f.shownKept += keptHere;
            if (!intact.empty() && keptHere == 0)
                ++f.nothingKept;
        }
        auto print = [](const char *kind, const Figures &f) {
            qInfo("%-18s %3d files, repaired: %6d of %6d intact rows kept (%.2f %%), %d made up or changed, %d refused, "
                  "%d kept nothing while whole rows were there, %d hangs",
                  kind, f.files, f.kept, f.intact, 100.0 * f.kept / std::max(1, f.intact), f.madeUp, f.refused,
                  f.repairsKeptNothing, f.hangs);
            qInfo("%-18s %3d files, started:  %6d of %6d intact rows kept (%.2f %%), %d altered or made up shown, "
                  "%d opened without repair, %d kept nothing while whole rows were there",
                  kind, f.files, f.shownKept, f.intact, 100.0 * f.shownKept / std::max(1, f.intact), f.shownAltered,
                  f.opened, f.nothingKept);
        };
        for (const auto &[kind, f] : byKind) {
            print(qPrintable(kind), f);
            all.files += f.files;
            all.intact += f.intact;
            all.kept += f.kept;
            all.madeUp += f.madeUp;
            all.refused += f.refused;
            all.hangs += f.hangs;
            all.opened += f.opened;
            all.shownKept += f.shownKept;
            all.shownAltered += f.shownAltered;
            all.nothingKept += f.nothingKept;
            all.repairsKeptNothing += f.repairsKeptNothing;
        }
        print("all", all);
        QCOMPARE(all.madeUp, 0);
        QCOMPARE(all.shownAltered, 0);
        QCOMPARE(all.hangs, 0);
        QCOMPARE(byKind[QStringLiteral("both layouts")].repairsKeptNothing, 0);
        QCOMPARE(byKind[QStringLiteral("both layouts")].nothingKept, 0);
        QCOMPARE(byKind[QStringLiteral("bytes in a record")].nothingKept, 0);
        QVERIFY2(all.kept >= 0.99 * all.intact, "fewer than 99 % of the intact rows were kept by the repair");
        QVERIFY2(all.shownKept >= 0.99 * all.intact, "fewer than 99 % of the intact rows were kept at the start-up");
    }
};

QTEST_GUILESS_MAIN(TestDamage)
#include "test_damage.moc"
