// How much the table object costs the scheduler tick: opening, refreshing and walking a schedule
// table (reading Startzeit, Aktiv and Pfad of every row, as the tick does) through TDBISAMTable,
// against reading the same rows straight from the file with the sqlite3 C library, in one run:
// once only the three fields the tick reads, once every field (what a data set must read).
// Usage: bench_table [records ...]   (default 100 10000 100000)
#include "db/DBISAM.h"
#include "tables/UtblTimer.h"

#include "CheckedRead.h"
#include "ScheduleFile.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// The tick's test on one row, kept so the compiler cannot drop the reads.
struct Tally {
    long due = 0;
    double sum = 0;
    void add(double startzeit, const QString &aktiv, const QString &pfad)
    {
        if (45050.0 > startzeit && aktiv == QLatin1String("Y"))
            ++due;
        sum += startzeit + pfad.size();
    }
};

// Entry i is active unless i is a multiple of 7; none is due at the bench's moment.
void fill(const QString &path, int records)
{
    FillSchedule(path, records, [](int i) {
        return BenchEntry{QStringLiteral("/usr/local/bin/aufgabe-%1.sh").arg(i).toUtf8(), i % 7 != 0, 45000.0 + i / 1000.0};
    });
}

// The same rows read directly: Startzeit, Aktiv and Pfad of every row, as texts and a number; or
// every field of every row, which is what a table object has to read to serve any field.
class DirectReader {
public:
    explicit DirectReader(const QString &path)
    {
        // Without SQLite's per-call mutex, as the table objects open their files.
        sqlite3_open_v2(QFile::encodeName(path).constData(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
        sqlite3_prepare_v2(db_, "SELECT c5, c4, c3 FROM wm_records ORDER BY rid", -1, &select_, nullptr);
        sqlite3_prepare_v2(db_, "SELECT rid, ver, c1, c2, c3, c4, c5, c6, c7, c8, c9, c10, c11 FROM wm_records ORDER BY rid",
                           -1, &selectAll_, nullptr);
    }
    ~DirectReader()
    {
        sqlite3_finalize(select_);
        sqlite3_finalize(selectAll_);
        sqlite3_close(db_);
    }
    void walk(Tally &tally)
    {
        while (sqlite3_step(select_) == SQLITE_ROW)
            tally.add(sqlite3_column_double(select_, 0), ColumnText(select_, 1), ColumnText(select_, 2));
        sqlite3_reset(select_);
    }
    // Every column of every row read as its type; the three fields as above.
    void walkWholeRows(Tally &tally)
    {
        long bytes = 0;
        while (sqlite3_step(selectAll_) == SQLITE_ROW) {
            for (int column = 0; column < 13; ++column) {
                switch (sqlite3_column_type(selectAll_, column)) {
                case SQLITE_TEXT:
                    bytes += sqlite3_column_bytes(selectAll_, column) + sqlite3_column_text(selectAll_, column)[0];
                    break;
                case SQLITE_FLOAT:
                    bytes += static_cast<long>(sqlite3_column_double(selectAll_, column));
                    break;
                case SQLITE_INTEGER:
                    bytes += sqlite3_column_int64(selectAll_, column);
                    break;
                default:
                    break;
                }
            }
            tally.add(sqlite3_column_double(selectAll_, 6), ColumnText(selectAll_, 5), ColumnText(selectAll_, 4));
        }
        sqlite3_reset(selectAll_);
        tally.sum += bytes * 1e-12;
    }

private:
    sqlite3 *db_ = nullptr;
    sqlite3_stmt *select_ = nullptr;
    sqlite3_stmt *selectAll_ = nullptr;
};

void walkTable(db::TDBISAMTable &table, db::TField *startzeit, db::TField *aktiv, db::TField *pfad, Tally &tally)
{
    for (table.First(); !table.Eof(); table.Next())
        tally.add(startzeit->AsDateTime(), aktiv->AsString(), pfad->AsString());
}

double medianMs(int runs, const std::function<void()> &prepare, const std::function<void()> &measured)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        prepare();
        QElapsedTimer timer;
        timer.start();
        measured();
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty())
        sizes = {100, 10000, 100000};

    std::printf("%9s  %-34s %10s %10s %7s %10s %7s\n", "records", "phase", "table ms", "3 fields", "ratio",
                "all fields", "ratio");
    for (const int records : sizes) {
        QTemporaryDir dir;
        CreateTimerTable(dir.path() + QLatin1Char('/'));
        const QString path = dir.filePath(QStringLiteral("timer.dat"));
        fill(path, records);
        const int runs = records >= 100000 ? 7 : records >= 10000 ? 21 : 101;

        db::TDBISAMSession tickSession(QStringLiteral("Session2"));
        db::TDBISAMSession gridSession(QStringLiteral("ses"));
        db::TDBISAMTable table; // the tick's view
        table.TableName = path;
        table.SessionName = QStringLiteral("Session2");
        db::TDBISAMTable grid; // the grid's view, which changes a record now and then
        grid.TableName = path;
        grid.SessionName = QStringLiteral("ses");
        grid.Open();
        DirectReader direct(path);
        ScheduleWriter writer(path); // another program, through the engine
        Tally tableTally, directTally;
        auto editOneRecord = [&grid] {
            grid.First();
            grid.Edit();
            db::TField *parameter = grid.FieldByName(QStringLiteral("Paramter"));
            parameter->SetValue(parameter->IsNull() ? QVariant(QStringLiteral("-x")) : QVariant());
            grid.Post();
        };

        // Start-up: open (with its check of the file) and the first walk.
        const double openTable = medianMs(
            runs, [&] { table.Close(); },
            [&] {
                table.Open();
                walkTable(table, table.FieldByName(QStringLiteral("Startzeit")), table.FieldByName(QStringLiteral("Aktiv")),
                          table.FieldByName(QStringLiteral("Pfad")), tableTally);
            });
        db::TField *startzeit = table.FieldByName(QStringLiteral("Startzeit"));
        db::TField *aktiv = table.FieldByName(QStringLiteral("Aktiv"));
        db::TField *pfad = table.FieldByName(QStringLiteral("Pfad"));
        auto tick = [&] {
            table.Refresh();
            walkTable(table, startzeit, aktiv, pfad, tableTally);
        };
        const double walkAlone =
            medianMs(runs, [] {}, [&] { walkTable(table, startzeit, aktiv, pfad, tableTally); });
        const double quiet = medianMs(runs, [] {}, tick);
        const double oneChanged = medianMs(runs, editOneRecord, tick);
        const double allChanged = medianMs(runs, [&] { writer.RewriteAll(); }, tick);

        const double direct3 = medianMs(runs, [] {}, [&] { direct.walk(directTally); });
        const double directAll = medianMs(runs, [] {}, [&] { direct.walkWholeRows(directTally); });
        const double openDirect3 = medianMs(
            runs, [] {},
            [&] {
                DirectReader fresh(path);
                fresh.walk(directTally);
            });
        const double openDirectAll = medianMs(
            runs, [] {},
            [&] {
                DirectReader fresh(path);
                fresh.walkWholeRows(directTally);
            });

        // Both readers see the same rows.
        Tally a, b;
        table.Refresh();
        walkTable(table, startzeit, aktiv, pfad, a);
        direct.walk(b);
        if (a.due != b.due || a.sum != b.sum) {
            std::printf("the two readers disagree at %d records\n", records);
            return 1;
        }
        auto row = [records](const char *phase, double t, double d3, double dAll) {
            std::printf("%9d  %-34s %10.3f %10.3f %7.2f %10.3f %7.2f\n", records, phase, t, d3, t / d3, dAll, t / dAll);
        };
        row("open + walk (start-up)", openTable, openDirect3, openDirectAll);
        row("walk alone (rows in memory)", walkAlone, direct3, directAll);
        row("refresh + walk, nothing changed", quiet, direct3, directAll);
        row("refresh + walk, one record changed", oneChanged, direct3, directAll);
        row("refresh + walk, every record changed", allChanged, direct3, directAll);
    }
    // ---- the record check and the second table object (CheckedRead.cpp) ----
    ReportCheckedReadCost(sizes);
    return 0;
}
