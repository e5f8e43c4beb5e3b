// What the scheduler tick costs: one tick of the main form over schedules of several sizes, with
// nothing due (another program having written nothing, one record or every record before it) and
// with 100 due entries that start a trivial program, against reading the same rows straight from
// the file with the sqlite3 C library in the same run; each once with the fixed clock of the tests
// and once with the real clock, which the tick reads for every row. Then the CPU that the idle
// program uses (the built program in a fresh folder, scheduler on) with 1 000 and 100 000 entries.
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
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <tuple>
#include <vector>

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

// The rows read directly, as the tick reads them: Startzeit and Aktiv of every row (its due
// test), or every field of every row.
class DirectReader {
public:
    explicit DirectReader(const QString &path)
    {
        sqlite3_open_v2(QFile::encodeName(path).constData(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
        sqlite3_prepare_v2(db_, "SELECT c5, c4 FROM wm_records ORDER BY rid", -1, &select_, nullptr);
        sqlite3_prepare_v2(db_, "SELECT rid, ver, c1, c2, c3, c4, c5, c6, c7, c8, c9, c10, c11 FROM wm_records ORDER BY rid",
                           -1, &selectAll_, nullptr);
    }
    ~DirectReader()
    {
        sqlite3_finalize(select_);
        sqlite3_finalize(selectAll_);
        sqlite3_close(db_);
    }
    long walk()
    {
        long due = 0;
        const double now = rtl::Now();
        while (sqlite3_step(select_) == SQLITE_ROW)
            if (now > sqlite3_column_double(select_, 0) && ColumnText(select_, 1) == QLatin1String("Y"))
                ++due;
        sqlite3_reset(select_);
        return due;
    }
    long walkWholeRows()
    {
        long due = 0, bytes = 0;
        const double now = rtl::Now();
        while (sqlite3_step(selectAll_) == SQLITE_ROW) {
            for (int column = 0; column < 13; ++column)
                if (sqlite3_column_type(selectAll_, column) == SQLITE_TEXT)
                    bytes += ColumnText(selectAll_, column).size();
            if (now > sqlite3_column_double(selectAll_, 6) && ColumnText(selectAll_, 5) == QLatin1String("Y"))
                ++due;
        }
        sqlite3_reset(selectAll_);
        return due + bytes * 0;
    }
private:
    sqlite3 *db_ = nullptr;
    sqlite3_stmt *select_ = nullptr;
    sqlite3_stmt *selectAll_ = nullptr;
};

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

enum class Case { NoneDue, NoneDueOneRewritten, NoneDueAllRewritten, HundredDue };

struct Measured {
    double tick = 0, direct = 0;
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

    // The direct reader reads after the same writes as the tick, made through a connection of
    // their own (as the grid or another program makes them), so both find their caches stale.
    DirectReader direct(path);
    ScheduleWriter writer(path);
    const int runs = dueEvery ? (records >= 100000 ? 5 : 11) : (records >= 100000 ? 11 : 51);
    auto prepare = [&] {
        if (which == Case::HundredDue)
            writer.SetStartWherePfad("/bin/true", rtl::Now() - 0.01);
        else if (which == Case::NoneDueOneRewritten)
            writer.RewriteFirst();
        else if (which == Case::NoneDueAllRewritten)
            writer.RewriteAll();
    };
    const double tick = medianMs(runs, prepare, [&] { form->TimerTimer(form->Timer); });
    const double read2 = medianMs(runs, prepare, [&] { direct.walk(); });
    const double readAll = medianMs(runs, prepare, [&] { direct.walkWholeRows(); });

    form->TimerTimer(form->Timer);
    const long dueNow = direct.walk();
    prepare();
    const long dueBefore = direct.walk();
    results[{realClock, records, which}] = Measured{tick, read2};
    std::printf("%-6s %9d  %-24s %10.3f %12.3f %7.2f %12.3f %7.2f   due before/after a tick: %ld/%ld%s\n",
                realClock ? "real" : "fixed", records,
                which == Case::HundredDue            ? "100 due, /bin/true"
                : which == Case::NoneDueOneRewritten ? "none due, one rewritten"
                : which == Case::NoneDueAllRewritten ? "none due, all rewritten"
                                                     : "none due",
                tick, read2, tick / read2, readAll, tick / readAll,
                dueBefore, dueNow, boxes ? "  (messages shown!)" : "");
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

    std::printf("%-6s %9s  %-24s %10s %12s %7s %12s %7s\n", "clock", "records", "tick", "tick ms", "direct 2 f.",
                "ratio", "direct all", "ratio");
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
        std::printf("  one tick, real clock, 10 000 entries, nothing due: %.3f ms = %.2f x the direct read (target <= 1.5)\n",
                    m.tick, m.tick / m.direct);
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
