// Start-up to a shown window: the built program (Wendelmark, copied into a program folder of its
// own with a schedule of N entries) against the bare reference window (bare_window: the same rows
// read straight from the file into a table view), started in turns on one X display in one run.
// Each start is timed from just before the process is started to
//   mapped: the X server maps its main window (a MapNotify on the root window, whose children this
//           benchmark watches; no window manager runs, so the window is a child of the root);
//   shown:  the window's first drawing has reached the screen (a strip of pixels at its centre,
//           read back from the server every half millisecond, is no longer the black of an
//           undrawn window on a black root).
// The process is then killed and the next one started. Medians over the runs, and the median of
// the ratios of the starts that follow each other (which a load that comes and goes affects
// least); a first start of each is not counted (it fills the page cache).
// Usage: bench_startup --display :N [--runs R] [--program P] [records]   (default 11 runs, 100000
// records, the program built beside; P: another build of it, to compare)
// Run it on an X server of its own with a black root and no window manager, for example
//   Xvfb :61 -screen 0 1280x1024x24 -br -nolisten tcp &  bench_startup --display :61
#include "ScheduleFile.h"

#include "tables/UtblTimer.h"
#include "tables/utbllog.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

struct Times {
    double mapped = -1, shown = -1;
};

class Display {
public:
    explicit Display(const QByteArray &name)
    {
        int screenNumber = 0;
        connection_ = xcb_connect(name.constData(), &screenNumber);
        if (xcb_connection_has_error(connection_))
            return;
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection_));
        for (int i = 0; i < screenNumber; ++i)
            xcb_screen_next(&it);
        root_ = it.data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(connection_);
        ok_ = true;
    }
    ~Display() { xcb_disconnect(connection_); }
    bool Ok() const { return ok_; }

    void Drain()
    {
        while (xcb_generic_event_t *event = xcb_poll_for_event(connection_))
            std::free(event);
    }

    // Times one start of program; the process is killed afterwards.
    Times Measure(const QString &program, const QStringList &arguments, const QProcessEnvironment &env,
                  const QString &workingDirectory)
    {
        Drain();
        Times times;
        QProcess process;
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(workingDirectory);
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        QElapsedTimer clock;
        clock.start();
        process.start(program, arguments);
        xcb_window_t window = XCB_NONE;
        while (window == XCB_NONE && clock.elapsed() < 30000) {
            xcb_generic_event_t *event = xcb_poll_for_event(connection_);
            if (!event) {
                QThread::usleep(100);
                continue;
            }
            if ((event->response_type & 0x7F) == XCB_MAP_NOTIFY) {
                const auto *map = reinterpret_cast<xcb_map_notify_event_t *>(event);
                if (!map->override_redirect && map->event == root_)
                    window = map->window;
            }
            std::free(event);
        }
        if (window != XCB_NONE) {
            times.mapped = clock.nsecsElapsed() / 1e6;
            xcb_get_geometry_reply_t *geometry =
                xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr);
            const int width = geometry ? geometry->width : 1, height = geometry ? geometry->height : 1;
            std::free(geometry);
            const int strip = std::min(width, 16);
            while (clock.elapsed() < 30000) {
                xcb_get_image_reply_t *image = xcb_get_image_reply(
                    connection_,
                    xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, int16_t((width - strip) / 2),
                                  int16_t(height / 2), uint16_t(strip), 1, ~0u),
                    nullptr);
                bool drawn = false;
                if (image) {
                    const uint8_t *data = xcb_get_image_data(image);
                    const int length = xcb_get_image_data_length(image);
                    drawn = std::any_of(data, data + length, [](uint8_t byte) { return byte != 0; });
                    std::free(image);
                }
                if (drawn) {
                    times.shown = clock.nsecsElapsed() / 1e6;
                    break;
                }
                QThread::usleep(500);
            }
        }
        process.kill();
        process.waitForFinished();
        return times;
    }

private:
    xcb_connection_t *connection_ = nullptr;
    xcb_window_t root_ = XCB_NONE;
    bool ok_ = false;
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QByteArray displayName;
    int runs = 11, records = 100000;
    QString built = QStringLiteral(WM_BIN_DIR "/Wendelmark");
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--display") == 0 && i + 1 < argc)
            displayName = argv[++i];
        else if (qstrcmp(argv[i], "--program") == 0 && i + 1 < argc)
            built = QString::fromLocal8Bit(argv[++i]);
        else if (qstrcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::atoi(argv[++i]);
        else
            records = std::atoi(argv[i]);
    }
    if (displayName.isEmpty()) {
        std::printf("usage: bench_startup --display :N [--runs R] [--program P] [records]\n");
        return 2;
    }
    Display display(displayName);
    if (!display.Ok()) {
        std::printf("cannot reach the X display %s\n", displayName.constData());
        return 1;
    }

    // The program folder: the program, its help file, both tables and the settings.
    QTemporaryDir dir, cwd, xdg;
    const QString folder = dir.path() + QLatin1Char('/');
    QFile::copy(built, folder + QStringLiteral("Wendelmark"));
    QFile::copy(QStringLiteral(WM_BIN_DIR "/Wendelmark.chm"), folder + QStringLiteral("Wendelmark.chm"));
    CreateTimerTable(folder);
    CreateLogTable(folder);
    const QString table = folder + QStringLiteral("timer.dat");
    FillSchedule(table, records, [](int i) {
        return BenchEntry{QStringLiteral("/usr/local/bin/aufgabe-%1.sh").arg(i).toUtf8(), i % 7 != 0, 80000.0 + i / 1e6};
    });
    QFile ini(folder + QStringLiteral("Wendelmark.ini"));
    ini.open(QIODevice::WriteOnly);
    ini.write("[App]\nmail=1\n");
    ini.close();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), QString::fromLocal8Bit(displayName));
    env.insert(QStringLiteral("WENDELMARK_POWER_BACKEND"), QStringLiteral("refuse"));
    env.insert(QStringLiteral("XDG_CONFIG_DIRS"), xdg.path()); // never the machine's autostart folder

    const QString bare = QCoreApplication::applicationDirPath() + QStringLiteral("/bare_window");
    const QString program = folder + QStringLiteral("Wendelmark");
    std::vector<double> bareMapped, bareShown, programMapped, programShown, pairMapped, pairShown;
    for (int run = 0; run <= runs; ++run) {
        const Times b = display.Measure(bare, {table}, env, cwd.path());
        const Times p = display.Measure(program, {}, env, cwd.path());
        if (b.shown < 0 || p.shown < 0) {
            std::printf("run %d: a window was not shown (bare %.1f, program %.1f)\n", run, b.shown, p.shown);
            return 1;
        }
        if (run == 0)
            continue; // fills the page cache
        bareMapped.push_back(b.mapped);
        bareShown.push_back(b.shown);
        programMapped.push_back(p.mapped);
        programShown.push_back(p.shown);
        pairMapped.push_back(p.mapped / b.mapped);
        pairShown.push_back(p.shown / b.shown);
    }
    std::printf("start-up to a shown window, %d entries, medians of %d starts each, taking turns\n", records, runs);
    std::printf("%-36s %10s %10s\n", "", "mapped ms", "shown ms");
    std::printf("%-36s %10.1f %10.1f\n", "bare window (bare_window)", median(bareMapped), median(bareShown));
    std::printf("%-36s %10.1f %10.1f\n", "the program (Wendelmark)", median(programMapped), median(programShown));
    std::printf("%-36s %10.2f %10.2f\n", "ratio of the medians", median(programMapped) / median(bareMapped),
                median(programShown) / median(bareShown));
    std::printf("%-36s %10.2f %10.2f\n", "median of the ratios, start by start", median(pairMapped),
                median(pairShown));
    return 0;
}
