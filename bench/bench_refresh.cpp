// A table object's refresh on its own (without the walk that the tick adds, which bench_table
// measures): after another table object wrote one record, and after nothing was written, on
// schedule tables of several sizes. It should cost what changed, not what the table holds, so
// each size is printed beside the smallest. Milliseconds per refresh, CPU time of this thread and
// wall time, min/median/max over the runs.
// Usage: bench_refresh [--runs R] [records ...]   (default 15 runs; 100 10000 100000)
#include "db/DBISAM.h"
#include "tables/UtblTimer.h"

#include "ScheduleFile.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

double nowMs(clockid_t clock)
{
    struct timespec ts;
    clock_gettime(clock, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

struct Figures {
    std::vector<double> cpu, wall;
};

void print(int records, const char *what, Figures f)
{
    std::sort(f.cpu.begin(), f.cpu.end());
    std::sort(f.wall.begin(), f.wall.end());
    std::printf("%9d  %-24s %8.3f %8.3f %8.3f    %8.3f %8.3f %8.3f\n", records, what, f.cpu.front(), f.cpu[f.cpu.size() / 2],
                f.cpu.back(), f.wall.front(), f.wall[f.wall.size() / 2], f.wall.back());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int runs = 15;
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else
            sizes.push_back(std::atoi(argv[i]));
    }
    if (sizes.empty())
        sizes = {100, 10000, 100000};

    std::printf("ms per refresh, %d runs each\n", runs);
    std::printf("%9s  %-24s %8s %8s %8s    %8s %8s %8s\n", "records", "", "cpu min", "median", "max", "wall min", "median",
                "max");
    for (const int records : sizes) {
        QTemporaryDir dir;
        CreateTimerTable(dir.path() + QLatin1Char('/'));
        const QString path = dir.filePath(QStringLiteral("timer.dat"));
        FillSchedule(path, records, [](int i) {
            return BenchEntry{QStringLiteral("/usr/local/bin/aufgabe-%1.sh").arg(i).toUtf8(), i % 7 != 0, 80000.0 + i / 1000.0};
        });
        db::TDBISAMSession readerSession(QStringLiteral("Session2"));
        db::TDBISAMSession writerSession(QStringLiteral("ses"));
        db::TDBISAMTable reader, writer; // the tick's view, and the grid's, which writes
        reader.TableName = writer.TableName = path;
        reader.SessionName = QStringLiteral("Session2");
        writer.SessionName = QStringLiteral("ses");
        reader.Open();
        writer.Open();
        for (const bool write : {true, false}) {
            Figures f;
            for (int run = 0; run < runs; ++run) {
                if (write) {
                    writer.First();
                    writer.Edit();
                    db::TField *parameter = writer.FieldByName(QStringLiteral("Paramter"));
                    parameter->SetValue(parameter->IsNull() ? QVariant(QStringLiteral("-x")) : QVariant());
                    writer.Post();
                }
                const double cpu = nowMs(CLOCK_THREAD_CPUTIME_ID), wall = nowMs(CLOCK_MONOTONIC);
                reader.Refresh();
                f.cpu.push_back(nowMs(CLOCK_THREAD_CPUTIME_ID) - cpu);
                f.wall.push_back(nowMs(CLOCK_MONOTONIC) - wall);
            }
            print(records, write ? "after one record written" : "after nothing written", f);
        }
    }
    return 0;
}
