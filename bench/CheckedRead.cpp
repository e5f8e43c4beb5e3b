// The cost of the record check, measured in one run on one file. The checked read is the engine's
// own (TableFile::ReadAll on a connection that has read nothing yet, so it reads everything). The
// unchecked one is the engine's read as it was before records were checked, line for line: the
// same read transaction, the same statement without the change number and checksum columns, the
// same packing of every value; once as it was (the rows grow one by one) and once with room for
// every row made at once, as the engine now does, which leaves the check's own cost. All take
// turns, each on its own connection; medians are printed.
#include "CheckedRead.h"

#include "ScheduleFile.h"

#include "db/DBISAM.h"
#include "db/Engine.h"
#include "db/PackedRow.h"
#include "tables/UtblTimer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>

using namespace db;

namespace {

// The full read without the check.
class UncheckedReader {
public:
    UncheckedReader(const QString &path, const engine::Definition &definition) : definition_(definition)
    {
        sqlite3_open_v2(QFile::encodeName(path).constData(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
        const QByteArray columns = engine::TableFile::ColumnList(definition.fields.size());
        prepare("SELECT rid, ver, " + columns + " FROM wm_records ORDER BY rid", &selectAll_);
        prepare("SELECT key = 'change', value FROM wm_meta WHERE key IN ('change', 'full_read_below')", &selectChange_);
        prepare("PRAGMA data_version", &dataVersion_);
    }
    ~UncheckedReader()
    {
        for (sqlite3_stmt *stmt : {selectAll_, selectChange_, dataVersion_})
            sqlite3_finalize(stmt);
        sqlite3_close(db_);
    }
    void ReadAll(PackedRows &rows, qsizetype room)
    {
        sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_step(dataVersion_);
        version_ = sqlite3_column_int64(dataVersion_, 0);
        sqlite3_reset(dataVersion_);
        while (sqlite3_step(selectChange_) == SQLITE_ROW)
            change_ = sqlite3_column_int64(selectChange_, 1);
        sqlite3_reset(selectChange_);
        PackedRow::Builder builder;
        PackedRows fresh;
        fresh.reserve(std::max(rows.size(), room));
        while (sqlite3_step(selectAll_) == SQLITE_ROW)
            fresh.push_back(pack(builder));
        sqlite3_reset(selectAll_);
        rows.swap(fresh);
        sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    }

private:
    void prepare(const QByteArray &sql, sqlite3_stmt **stmt)
    {
        sqlite3_prepare_v3(db_, sql.constData(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, stmt, nullptr);
    }
    PackedRow pack(PackedRow::Builder &builder)
    {
        const auto &fields = definition_.fields;
        builder.Begin(fields.size());
        for (size_t i = 0; i < fields.size(); ++i) {
            const int column = static_cast<int>(i + 2);
            if (sqlite3_column_type(selectAll_, column) == SQLITE_NULL) {
                builder.AddNull();
                continue;
            }
            switch (fields[i].type) {
            case ftString:
                builder.AddText(reinterpret_cast<const char *>(sqlite3_column_text(selectAll_, column)),
                                sqlite3_column_bytes(selectAll_, column));
                break;
            case ftTime:
            case ftDateTime:
                builder.AddNumber(sqlite3_column_double(selectAll_, column));
                break;
            default:
                builder.AddInteger(sqlite3_column_int64(selectAll_, column));
                break;
            }
        }
        return builder.Finish(sqlite3_column_int64(selectAll_, 0), sqlite3_column_int64(selectAll_, 1));
    }

    engine::Definition definition_;
    sqlite3 *db_ = nullptr;
    sqlite3_stmt *selectAll_ = nullptr, *selectChange_ = nullptr, *dataVersion_ = nullptr;
    qint64 version_ = 0, change_ = 0;
};

double median(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

double elapsedMs(const QElapsedTimer &timer) { return timer.nsecsElapsed() / 1e6; }

} // namespace

void ReportCheckedReadCost(const std::vector<int> &sizes)
{
    std::printf("\n%9s  %-34s %10s %10s %7s %10s %7s\n", "records", "full read of every record", "checked", "unchecked",
                "ratio", "same room", "ratio");
    for (const int records : sizes) {
        QTemporaryDir dir;
        CreateTimerTable(dir.path() + QLatin1Char('/'));
        const QString path = dir.filePath(QStringLiteral("timer.dat"));
        FillSchedule(path, records, [](int i) {
            return BenchEntry{QStringLiteral("/usr/local/bin/aufgabe-%1.sh").arg(i).toUtf8(), i % 7 != 0, 45000.0 + i / 1000.0};
        });
        const int runs = records >= 100000 ? 15 : records >= 10000 ? 41 : 201;

        // The read itself, each on a connection of its own, taking turns.
        std::vector<double> checked, unchecked, uncheckedRoom;
        {
            const auto file = engine::TableFile::Open(path, false);
            UncheckedReader reader(path, file->Def());
            PackedRows rows;
            for (int run = 0; run < runs; ++run) {
                rows.clear();
                const auto fresh = engine::TableFile::Open(path, false); // has read nothing: reads everything
                QElapsedTimer timer;
                timer.start();
                qint64 dataVersion = 0;
                if (!fresh->ReadAll(rows, dataVersion).empty() || rows.size() != records)
                    std::printf("the checked read lost records\n");
                checked.push_back(elapsedMs(timer));
                rows.clear();
                timer.restart();
                reader.ReadAll(rows, 0);
                unchecked.push_back(elapsedMs(timer));
                rows.clear();
                timer.restart();
                reader.ReadAll(rows, records);
                uncheckedRoom.push_back(elapsedMs(timer));
            }
        }
        // The opens of the start-up: the first table object checks the file and reads it, the
        // second (the tick's) takes over that read.
        std::vector<double> firstOpen, secondOpen;
        for (int run = 0; run < std::max(5, runs / 3); ++run) {
            TDBISAMTable grid, tick;
            grid.TableName = tick.TableName = path;
            QElapsedTimer timer;
            timer.start();
            grid.Open();
            firstOpen.push_back(elapsedMs(timer));
            timer.restart();
            tick.Open();
            secondOpen.push_back(elapsedMs(timer));
        }
        const double c = median(checked), u = median(unchecked), r = median(uncheckedRoom);
        std::printf("%9d  %-34s %10.3f %10.3f %7.2f %10.3f %7.2f\n", records, "read (ms)", c, u, c / u, r, c / r);
        std::printf("%9d  %-34s %10.3f\n", records, "open, first table object (ms)", median(firstOpen));
        std::printf("%9d  %-34s %10.3f\n", records, "open, second table object (ms)", median(secondOpen));
    }
}
