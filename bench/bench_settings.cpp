// Start-up with a large settings file: the built program, copied into a program folder of its own,
// started with a Wendelmark.ini that another tool has grown to S megabytes (its sections first,
// the program's own section after them; the current folder is the program folder, so the grid's
// layout is read from the same file), against the same start with only the program's section,
// the two in turns. Each start is timed from just before the process is started until its
// start-up has opened the log table (which it does last, exclusively); its peak resident memory
// is read then, and the process is killed. min/median/max over the runs; a first start of each
// is not counted (it fills the page cache).
// Usage: bench_settings [--runs R] [--program P] [megabytes ...]   (default 5 runs, 1 30 100)
// Needs no display: the program runs on Qt's offscreen platform.
#include "support/LargeSettings.h"
#include "support/ProgramRuns.h"

#include "db/DBISAM.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

struct Start {
    double ms = -1;
    qint64 peakKb = -1;
};

// One start of the program in folder (which holds it and its settings file).
Start measure(const QString &folder, const QProcessEnvironment &env)
{
    Start start;
    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(folder);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    process.start(folder + QStringLiteral("Wendelmark"), {});
    if (!process.waitForStarted())
        return start;
    while (process.state() == QProcess::Running && clock.elapsed() < 600000) {
        if (wmtest::LogHeldElsewhere(folder)) {
            start.ms = clock.nsecsElapsed() / 1e6;
            start.peakKb = wmtest::PeakResidentKb(process.processId());
            break;
        }
        QThread::usleep(500);
    }
    process.kill();
    process.waitForFinished();
    return start;
}

void print(const char *what, std::vector<Start> starts)
{
    std::vector<double> ms;
    std::vector<qint64> kb;
    for (const Start &s : starts) {
        ms.push_back(s.ms);
        kb.push_back(s.peakKb);
    }
    std::sort(ms.begin(), ms.end());
    std::sort(kb.begin(), kb.end());
    std::printf("%-34s %9.1f %9.1f %9.1f    %8.1f %8.1f %8.1f\n", what, ms.front(), ms[ms.size() / 2], ms.back(),
                kb.front() / 1024.0, kb[kb.size() / 2] / 1024.0, kb.back() / 1024.0);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int runs = 5;
    QString built = QStringLiteral(WM_BIN_DIR "/Wendelmark");
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--program") == 0 && i + 1 < argc)
            built = QString::fromLocal8Bit(argv[++i]);
        else if (qstrcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::atoi(argv[++i]);
        else
            sizes.push_back(std::atoi(argv[i]));
    }
    if (sizes.empty())
        sizes = {1, 30, 100};

    QTemporaryDir xdg;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("WENDELMARK_POWER_BACKEND"), QStringLiteral("refuse"));
    env.insert(QStringLiteral("XDG_CONFIG_DIRS"), xdg.path()); // never the machine's autostart folder

    // Two program folders, each with the program and its help file; the tables are made by the
    // first start.
    QTemporaryDir smallDir, largeDir;
    const QString small = smallDir.path() + QLatin1Char('/'), large = largeDir.path() + QLatin1Char('/');
    for (const QString &folder : {small, large}) {
        QFile::copy(built, folder + QStringLiteral("Wendelmark"));
        QFile::copy(QStringLiteral(WM_BIN_DIR "/Wendelmark.chm"), folder + QStringLiteral("Wendelmark.chm"));
    }
    const QByteArray own = "[App]\nmail=1\n";
    auto writeSettings = [](const QString &folder, const QByteArray &content) {
        QFile ini(folder + QStringLiteral("Wendelmark.ini"));
        return ini.open(QIODevice::WriteOnly | QIODevice::Truncate) && ini.write(content) == content.size();
    };
    writeSettings(small, own);

    std::printf("start-up until the log table is open, %d starts each, taking turns\n", runs);
    std::printf("%-34s %9s %9s %9s    %8s %8s %8s\n", "", "min ms", "median", "max", "peak MB", "median", "max");
    for (const int megabytes : sizes) {
        if (!writeSettings(large, wmtest::ForeignSections(qsizetype(megabytes) << 20) + own)) {
            std::printf("cannot write the settings file\n");
            return 1;
        }
        std::vector<Start> floor, grown;
        for (int run = 0; run <= runs; ++run) {
            const Start f = measure(small, env);
            const Start g = measure(large, env);
            if (f.ms < 0 || g.ms < 0) {
                std::printf("run %d: a start did not open its log (%.1f, %.1f)\n", run, f.ms, g.ms);
                return 1;
            }
            if (run == 0)
                continue;
            floor.push_back(f);
            grown.push_back(g);
        }
        print("only the program's section", floor);
        print(qPrintable(QStringLiteral("settings file of %1 MB").arg(megabytes)), grown);
    }
    return 0;
}
