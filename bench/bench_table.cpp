// How much the table object costs the scheduler tick: opening, refreshing and walking a schedule
// table (reading Startzeit, Aktiv and Pfad of every row, as the tick does) through TDBISAMTable,
// each divided by the floor of the same work in the same run: the start-up by a fresh read of
// every field with the sqlite3 C library, a walk by a walk of the same rows held in memory as
// plain values, a refresh by reading every field of the records written meanwhile into those
// rows; every walk reads the clock for every row, as the tick does.
// Usage: bench_table [records ...]   (default 100 10000 100000)
#include "db/DBISAM.h"
#include "rtl/Clock.h"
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

// The tick's test on one row with the clock read for it, kept so the compiler cannot drop the reads.
struct Tally {
    long due = 0;
    double sum = 0;
    void add(double startzeit, const QString &aktiv, const QString &pfad)
    {
        add(startzeit, aktiv == QLatin1String("Y"), pfad.size());
    }
    void add(double startzeit, bool active, qsizetype pfadSize)
    {
        if (rtl::Now() > startzeit && active)
            ++due;
        sum += startzeit + pfadSize;
    }
};

// Entry i is active unless i is a multiple of 7; none is due before 2119.
void fill(const QString &path, int records)
{
    FillSchedule(path, records, [](int i) {
        return BenchEntry{QStringLiteral("/usr/local/bin/aufgabe-%1.sh").arg(i).toUtf8(), i % 7 != 0, 80000.0 + i / 1000.0};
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

// The floor of a walk: the same rows held in memory, the same test on each (paths are ASCII here,
// so their byte counts are their lengths).
void walkMemory(MemorySchedule &memory, Tally &tally)
{
    for (const MemorySchedule::Row &row : memory.Rows())
        tally.add(row.startzeit, row.active, row.pfadSize);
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

    std::printf("%9s  %-36s %10s %10s %7s  %s\n", "records", "phase", "table ms", "floor ms", "ratio",
                "floor: the same work without the table object");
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

        // Start-up as the program does it: the grid's view opens (with its check of the file and
        // the read), the tick's view takes over that read, and the tick's first walk.
        const double openTable = medianMs(
            runs,
            [&] {
                table.Close();
                grid.Close();
            },
            [&] {
                grid.Open();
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

        // The floors. The rows in memory are first brought to where the table object's view
        // stands, then changed by the same writes.
        MemorySchedule memory(path);
        int floorRead = 0;
        auto floorTick = [&] {
            floorRead = memory.ReadChanged();
            walkMemory(memory, directTally);
        };
        memory.ReadChanged();
        const double memoryWalk = medianMs(runs, [] {}, [&] { walkMemory(memory, directTally); });
        memory.ReadChanged();
        const double floorQuiet = medianMs(runs, [] {}, floorTick);
        const int floorQuietRead = floorRead;
        memory.ReadChanged();
        const double floorOne = medianMs(runs, editOneRecord, floorTick);
        const int floorOneRead = floorRead;
        memory.ReadChanged();
        const double floorAll = medianMs(runs, [&] { writer.RewriteAll(); }, floorTick);
        const int floorAllRead = floorRead;
        const double openDirectAll = medianMs(
            runs, [] {},
            [&] {
                DirectReader fresh(path);
                fresh.walkWholeRows(directTally);
            });

        // The three readers see the same rows.
        Tally a, b, c;
        table.Refresh();
        walkTable(table, startzeit, aktiv, pfad, a);
        direct.walk(b);
        memory.ReadChanged();
        walkMemory(memory, c);
        if (a.due != b.due || a.sum != b.sum || a.due != c.due || a.sum != c.sum) {
            std::printf("the readers disagree at %d records\n", records);
            return 1;
        }
        auto row = [records](const char *phase, double t, double floor, const QString &what) {
            std::printf("%9d  %-36s %10.3f %10.3f %7.2f  %s\n", records, phase, t, floor, t / floor, qPrintable(what));
        };
        auto readAndWalk = [](int read) { return QStringLiteral("%1 records read, memory walk").arg(read); };
        row("open both views + walk (start-up)", openTable, openDirectAll, QStringLiteral("fresh read of every field"));
        row("walk alone (rows in memory)", walkAlone, memoryWalk, QStringLiteral("memory walk"));
        row("refresh + walk, nothing changed", quiet, floorQuiet, readAndWalk(floorQuietRead));
        row("refresh + walk, one record changed", oneChanged, floorOne, readAndWalk(floorOneRead));
        row("refresh + walk, every record changed", allChanged, floorAll, readAndWalk(floorAllRead));
    }
    // ---- the record check and the second table object (CheckedRead.cpp) ----
    ReportCheckedReadCost(sizes);
    return 0;
}
