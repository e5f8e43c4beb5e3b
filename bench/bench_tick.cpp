// What the scheduler tick costs: one tick of the main form over schedules of several sizes, with
// nothing due (another program having written nothing, one record or every record before it) and
// with 100 due entries that start a trivial program; each once with the fixed clock of the tests
// and once with the real clock, which the tick reads for every row. Each tick is divided by the
// floor of the same work, measured in turns with it: the rows held in memory as plain values,
// every field of the records written meanwhile read with the sqlite3 C library, a walk that reads
// the clock for every row, and for each due entry one durable commit (with the engine's journal
// and sync settings) and one posix_spawn. Then the CPU that the idle program uses (the built
// program in a fresh folder, scheduler on) with 1 000 and 100 000 entries.
// Usage: bench_tick [--idle-seconds S] [--display D] [records ...]   (default 1000 10000 100000, 60 s;
// 0 skips). With --display the idle program draws on that X display (as a user's does, with its
// window and tray icon) instead of off screen.
#include "scheduler/ProgramFolder.h"
#include "scheduler/Ukadenzor.h"

#include "htmlhelp/HtmlHelp.h"

#include "rtl/Clock.h"
#include "tables/UtblTimer.h"
#include "vcl/Dialogs.h"
#include "vcl/Forms.h"
#include "win32/Power.h"

#include "ScheduleFile.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <sqlite3.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

extern char **environ;

namespace {

// Wednesday 13 March 2024, 13:00: the fixed clock of the tick measurements.
constexpr double Now0 = 45364.0 + 13.0 / 24;
constexpr int DueEntries = 100;

// Nothing is due before 2119 except every dueEvery-th entry (0: none), which starts /bin/true and
// is due now.
void fill(const QString &path, int records, int dueEvery)
{
    const double now = rtl::Now();
    FillSchedule(path, records, [&](int i) {
        const bool due = dueEvery > 0 && i % dueEvery == 0;
        return BenchEntry{due ? QByteArray("/bin/true") : QStringLiteral("/usr/local/bin/aufgabe-%1.sh").arg(i).toUtf8(),
                          due || i % 7 != 0, due ? now - 0.01 : 80000.0 + i / 1e6};
    });
}

// The floor of a due entry's post: the record's new start written in a transaction of its own,
// with the journal, sync and delete settings of the engine, into a copy of the schedule beside it
// (the engine's file keeps only records that the engine wrote).
class CommitFloor {
public:
    explicit CommitFloor(const QString &schedule) : path_(schedule + QStringLiteral(".floor"))
    {
        QFile::remove(path_);
        QFile::copy(schedule, path_);
        sqlite3_open_v2(QFile::encodeName(path_).constData(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
        for (const char *pragma : {"PRAGMA journal_mode = DELETE", "PRAGMA synchronous = EXTRA", "PRAGMA secure_delete = ON"})
            sqlite3_exec(db_, pragma, nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(db_, "UPDATE wm_records SET c5 = ?1 WHERE rid = ?2", -1, &update_, nullptr);
    }
    ~CommitFloor()
    {
        sqlite3_finalize(update_);
        sqlite3_close(db_);
        QFile::remove(path_);
    }
    void Commit(qint64 rid, double startzeit)
    {
        sqlite3_bind_double(update_, 1, startzeit);
        sqlite3_bind_int64(update_, 2, rid);
        if (sqlite3_step(update_) == SQLITE_DONE)
            ++commits;
        sqlite3_reset(update_);
    }
    int commits = 0;

private:
    QString path_;
    sqlite3 *db_ = nullptr;
    sqlite3_stmt *update_ = nullptr;
};

// The floor of starting a due entry's program: posix_spawn alone; the children are reaped
// outside the measured time.
class SpawnFloor {
public:
    ~SpawnFloor() { Reap(); }
    void Start(const QByteArray &program)
    {
        QByteArray path(program.constData(), program.size()); // zero-terminated
        char *argv[] = {path.data(), nullptr};
        pid_t pid = 0;
        if (posix_spawn(&pid, path.constData(), nullptr, nullptr, argv, environ) == 0) {
            children_.push_back(pid);
            ++starts;
        }
    }
    void Reap()
    {
        for (const pid_t pid : children_)
            ::waitpid(pid, nullptr, 0);
        children_.clear();
    }
    int starts = 0;

private:
    std::vector<pid_t> children_;
};

// The tick's work on rows held in memory: what was written since the last tick read, then every
// row's due test with the clock read for it, and for a due entry its new start committed and
// its program started. The new start is a fixed day later: the floor leaves the computation out.
struct TickFloor {
    MemorySchedule rows;
    CommitFloor commits;
    SpawnFloor spawns;
    int read = 0;

    explicit TickFloor(const QString &path) : rows(path), commits(path) { rows.ReadChanged(); }
    void run()
    {
        read = rows.ReadChanged();
        for (MemorySchedule::Row &row : rows.Rows()) {
            if (!(rtl::Now() > row.startzeit && row.active))
                continue;
            row.startzeit = rtl::Now() + 1;
            commits.Commit(row.rid, row.startzeit);
            spawns.Start(rows.Pfad(row));
        }
    }
};

// Due entries in the file, read afresh.
long countDue(const QString &path)
{
    MemorySchedule fresh(path);
    fresh.ReadChanged();
    long due = 0;
    for (const MemorySchedule::Row &row : fresh.Rows())
        if (rtl::Now() > row.startzeit && row.active)
            ++due;
    return due;
}

// Medians of two measurements taken in turns, each after its own prepare, so that both meet the
// same moments of a busy disk.
std::pair<double, double> medianMsInTurns(int runs, const std::function<void()> &prepare,
                                          const std::function<void()> &first, const std::function<void()> &second)
{
    std::vector<double> firstTimes, secondTimes;
    for (int i = 0; i < runs; ++i) {
        for (const auto &[measured, times] : {std::pair{&first, &firstTimes}, std::pair{&second, &secondTimes}}) {
            prepare();
            QElapsedTimer timer;
            timer.start();
            (*measured)();
            times->push_back(timer.nsecsElapsed() / 1e6);
        }
    }
    std::sort(firstTimes.begin(), firstTimes.end());
    std::sort(secondTimes.begin(), secondTimes.end());
    return {firstTimes[firstTimes.size() / 2], secondTimes[secondTimes.size() / 2]};
}

enum class Case { NoneDue, NoneDueOneRewritten, NoneDueAllRewritten, HundredDue };

struct Measured {
    double tick = 0, floor = 0;
};
std::map<std::tuple<bool, int, Case>, Measured> results; // by real clock, records, case

// One main form on a schedule of records entries: none due (the tick's view has the rows, or
// another program has just written one record or every record), or 100 due.
void measureTicks(int records, Case which, bool realClock)
{
    if (realClock)
        rtl::Clock::useSystemTime();
    else
        rtl::Clock::setNow(Now0);
    const int dueEvery = which == Case::HundredDue ? records / DueEntries : 0;
    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    CreateTimerTable(folder);
    const QString path = folder + QStringLiteral("timer.dat");
    fill(path, records, dueEvery);
    QFile ini(folder + QStringLiteral("Wendelmark.ini"));
    ini.open(QIODevice::WriteOnly);
    ini.write("[App]\naktiviert=1\n");
    ini.close();

    SetProgramFolderForTesting(dir.path());
    vcl::TApplication app;
    app.SetTitle(QStringLiteral("Wendelmark"));
    int boxes = 0;
    vcl::SetMessageBoxHook([&boxes](const vcl::MessageBoxInfo &info) {
        std::fprintf(stderr, "message: %s\n", qPrintable(info.Text));
        ++boxes;
        return vcl::IDOK;
    });
    app.CreateForm(frmKadenzor);
    TfrmKadenzor *form = frmKadenzor;
    form->Timer->SetInterval(24 * 3600 * 1000); // only the measured ticks run

    // The floor reads after the same writes as the tick, made through a connection of their own
    // (as the grid or another program makes them), so both find their caches stale.
    TickFloor floor(path);
    ScheduleWriter writer(path);
    const int runs = dueEvery ? (records >= 100000 ? 5 : 11) : (records >= 100000 ? 11 : 51);
    auto prepare = [&] {
        floor.spawns.Reap();
        if (which == Case::HundredDue)
            writer.SetStartWherePfad("/bin/true", rtl::Now() - 0.01);
        else if (which == Case::NoneDueOneRewritten)
            writer.RewriteFirst();
        else if (which == Case::NoneDueAllRewritten)
            writer.RewriteAll();
    };
    const auto [tick, floorMs] =
        medianMsInTurns(runs, prepare, [&] { form->TimerTimer(form->Timer); }, [&] { floor.run(); });

    // What the floor did in its last run, to print beside its time.
    floor.commits.commits = floor.spawns.starts = 0;
    prepare();
    floor.run();
    const QString floorWork =
        QStringLiteral("%1 records read, walk with the clock per row").arg(floor.read)
        + (floor.commits.commits || floor.spawns.starts
               ? QStringLiteral(", %1 durable commits, %2 spawns").arg(floor.commits.commits).arg(floor.spawns.starts)
               : QString());

    form->TimerTimer(form->Timer);
    const long dueNow = countDue(path);
    prepare();
    const long dueBefore = countDue(path);
    results[{realClock, records, which}] = Measured{tick, floorMs};
    std::printf("%-6s %9d  %-24s %10.3f %10.3f %7.2f   %7ld/%-8ld  %s%s\n", realClock ? "real" : "fixed", records,
                which == Case::HundredDue            ? "100 due, /bin/true"
                : which == Case::NoneDueOneRewritten ? "none due, one rewritten"
                : which == Case::NoneDueAllRewritten ? "none due, all rewritten"
                                                     : "none due",
                tick, floorMs, tick / floorMs, dueBefore, dueNow, qPrintable(floorWork),
                boxes ? "  (messages shown!)" : "");
    form->Free();
    delete HelpHook;
    HelpHook = nullptr;
    vcl::SetMessageBoxHook(nullptr);
    SetProgramFolderForTesting(QString());
}

// CPU time of a process in seconds: the scheduler's exact run time of each of its threads
// (/proc/<pid>/task/*/schedstat, nanoseconds). The user and system times of /proc/<pid>/stat are
// counted in whole clock ticks by sampling, too coarse for a process that wakes for a
// millisecond every 1.5 s.
double cpuSeconds(qint64 pid)
{
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    double seconds = 0;
    for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks + QLatin1Char('/') + task + QStringLiteral("/schedstat"));
        if (stat.open(QIODevice::ReadOnly))
            seconds += stat.readAll().split(' ').value(0).toLongLong() / 1e9;
    }
    return seconds;
}

double measureIdle(int seconds, int entries, const QString &display)
{
    QTemporaryDir dir, cwd;
    const QString folder = dir.path() + QLatin1Char('/');
    for (const char *name : {"Wendelmark", "Wendelmark.chm"})
        QFile::copy(QStringLiteral(WM_BIN_DIR "/") + QLatin1String(name), folder + QLatin1String(name));
    CreateTimerTable(folder);
    fill(folder + QStringLiteral("timer.dat"), entries, 0); // nothing due before 2119
    QFile ini(folder + QStringLiteral("Wendelmark.ini"));
    ini.open(QIODevice::WriteOnly);
    ini.write("[App]\naktiviert=1\n");
    ini.close();

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (display.isEmpty()) {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    } else {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), display);
    }
    env.insert(QStringLiteral("WENDELMARK_POWER_BACKEND"), QStringLiteral("refuse"));
    env.insert(QStringLiteral("XDG_CONFIG_DIRS"), cwd.path());
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(cwd.path());
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(folder + QStringLiteral("Wendelmark"), {});
    if (!program.waitForStarted()) {
        std::printf("the program did not start\n");
        return -1;
    }
    QThread::sleep(entries >= 100000 ? 8 : 3); // past its start-up
    const double startCpu = cpuSeconds(program.processId());
    QElapsedTimer wall;
    wall.start();
    QThread::sleep(seconds);
    const double cpu = cpuSeconds(program.processId()) - startCpu;
    const double elapsed = wall.nsecsElapsed() / 1e9;
    std::printf("idle program, %d entries, scheduler on: %.3f s CPU in %.1f s = %.3f %% of one core\n", entries, cpu,
                elapsed, 100.0 * cpu / elapsed);
    program.kill();
    program.waitForFinished();
    return 100.0 * cpu / elapsed;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qtApplication(argc, argv);
    win32::SetPowerBackend(win32::MakeRefusingPowerBackend()); // nothing here may power anything off
    rtl::Clock::setNow(Now0);

    int idleSeconds = 60;
    QString display;
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--idle-seconds") == 0 && i + 1 < argc)
            idleSeconds = std::atoi(argv[++i]);
        else if (qstrcmp(argv[i], "--display") == 0 && i + 1 < argc)
            display = QString::fromLocal8Bit(argv[++i]);
        else
            sizes.push_back(std::atoi(argv[i]));
    }
    if (sizes.empty())
        sizes = {1000, 10000, 100000};

    std::printf("%-6s %9s  %-24s %10s %10s %7s   %-16s  %s\n", "clock", "records", "tick", "tick ms", "floor ms", "ratio",
                "due before/after", "floor: the same work on rows in memory");
    for (const bool realClock : {false, true}) {
        for (const int records : sizes) {
            for (const Case which : {Case::NoneDue, Case::NoneDueOneRewritten, Case::NoneDueAllRewritten, Case::HundredDue})
                measureTicks(records, which, realClock);
        }
    }
    rtl::Clock::useSystemTime();

    std::printf("\nTargets, from this run:\n");
    if (results.count({true, 10000, Case::NoneDue})) {
        const Measured &m = results[{true, 10000, Case::NoneDue}];
        std::printf("  one tick, real clock, 10 000 entries, nothing due: %.3f ms = %.2f x its floor (target <= 1.5)\n",
                    m.tick, m.tick / m.floor);
    }
    if (results.count({true, 100000, Case::HundredDue}) && results.count({true, 1000, Case::HundredDue})) {
        const double large = results[{true, 100000, Case::HundredDue}].tick;
        const double small = results[{true, 1000, Case::HundredDue}].tick;
        std::printf("  100 due entries, real clock: %.1f ms over 100 000 rows, %.1f ms over 1 000 = %.2f x (target <= 2)\n",
                    large, small, large / small);
    }
    if (idleSeconds > 0) {
        const double small = measureIdle(idleSeconds, 1000, display);
        const double large = measureIdle(idleSeconds, 100000, display);
        std::printf("  idle program: %.3f %% of one core with 1 000 entries (target < 0.1), %.3f %% with 100 000 (target < 1)\n",
                    small, large);
    }
    return 0;
}
