// The tray icon of the built program on a real X display: a private Xvfb server with openbox and
// trayer, whose notification area embeds the icon (XEmbed), driven with xdotool as a user would.
// Started minimised, only the icon shows; its menu's "Wiederherstellen" brings the window back,
// a left double click on the icon does so after the window was minimised to the tray, and the
// menu's "Beenden" asks and, answered with OK, ends the program. Skipped where a tool is missing.
#include "support/Folders.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QRect>
#include <QStandardPaths>
#include <QtTest>

#include <functional>
#include <optional>

namespace {

const QString MainCaption = QStringLiteral("Wendelmark 1.03");

// A child process on the private display, ended with the test.
class Child {
public:
    Child() = default;
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;
    ~Child()
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(5000))
                process.kill();
            process.waitForFinished(5000);
        }
    }
    QProcess process;
};

// Polls until check holds or ms have passed.
bool waitFor(const std::function<bool()> &check, int ms = 15000)
{
    QDeadlineTimer deadline(ms);
    while (!check()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(50);
    }
    return true;
}

class XServer {
public:
    QString name; // ":N"

    // xdotool's output lines; empty when it finds nothing.
    QStringList xdotool(const QStringList &args) const
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), name);
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("xdotool"), args);
        if (!p.waitForFinished(10000))
            return {};
        return QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // The mapped windows of the program (its class), with their names and screen rectangles.
    struct Window {
        QString id, name;
        QRect rect;
    };
    QList<Window> programWindows() const
    {
        QList<Window> windows;
        for (const QString &id : xdotool({"search", "--onlyvisible", "--class", "Wendelmark"})) {
            Window w{id, xdotool({"getwindowname", id}).value(0), {}};
            int x = 0, y = 0, width = 0, height = 0;
            for (const QString &line : xdotool({"getwindowgeometry", "--shell", id})) {
                const QString value = line.section(QLatin1Char('='), 1);
                if (line.startsWith(QLatin1String("X=")))
                    x = value.toInt();
                else if (line.startsWith(QLatin1String("Y=")))
                    y = value.toInt();
                else if (line.startsWith(QLatin1String("WIDTH=")))
                    width = value.toInt();
                else if (line.startsWith(QLatin1String("HEIGHT=")))
                    height = value.toInt();
            }
            w.rect = QRect(x, y, width, height);
            windows << w;
        }
        return windows;
    }
    // The icon in the notification area: the program's small window named after it.
    std::optional<Window> trayIcon() const
    {
        for (const Window &w : programWindows())
            if (w.name == QLatin1String("Wendelmark") && w.rect.width() > 1 && w.rect.width() <= 64)
                return w;
        return std::nullopt;
    }
    bool mainWindowShows() const
    {
        for (const Window &w : programWindows())
            if (w.name == MainCaption)
                return true;
        return false;
    }
    // The tray menu: a window of the program that is neither the icon nor a named window.
    std::optional<Window> trayMenu() const
    {
        const std::optional<Window> icon = trayIcon();
        for (const Window &w : programWindows())
            if ((!icon || w.id != icon->id) && w.name != MainCaption && w.rect.height() > 20)
                return w;
        return std::nullopt;
    }
    void click(const Window &w, int x, int y, int button, int times = 1) const
    {
        xdotool({"mousemove", "--window", w.id, QString::number(x), QString::number(y), "click", "--repeat",
                 QString::number(times), "--delay", "80", QString::number(button)});
    }
};

} // namespace

class TestTray : public QObject {
    Q_OBJECT

private slots:
    void theTrayIconOnARealDisplay()
    {
        for (const char *tool : {"Xvfb", "openbox", "trayer", "xdotool"})
            if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
                QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QLatin1String(tool))));

        // A display of its own: Xvfb picks a free number and tells it once it accepts clients.
        Child xvfb;
        xvfb.process.start(QStringLiteral("Xvfb"),
                           {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
        QVERIFY(xvfb.process.waitForStarted());
        XServer display;
        QVERIFY(waitFor([&] {
            xvfb.process.waitForReadyRead(100);
            return xvfb.process.canReadLine();
        }));
        display.name = QLatin1Char(':') + QString::fromLatin1(xvfb.process.readLine()).trimmed();
        qInfo("display %s", qPrintable(display.name));

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display.name);
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")); // the XEmbed area, not a D-Bus host
        // The server takes clients once xdotool can ask it for its size. Then the notification
        // area, while no window manager can hold up its window (started again should it not get
        // through to a busy server); then the window manager, which takes over what is there.
        QVERIFY(waitFor([&] { return !display.xdotool({"getdisplaygeometry"}).isEmpty(); }));
        auto panelShows = [&] {
            return !display.xdotool({"search", "--onlyvisible", "--name", "^panel$"}).isEmpty();
        };
        Child trayer, openbox;
        trayer.process.setProcessEnvironment(env);
        const QStringList trayerArguments{"--edge", "top",     "--align", "right",    "--widthtype",
                                          "pixel",  "--width", "100",     "--height", "32"};
        bool panel = false;
        for (int attempt = 0; attempt < 3 && !panel; ++attempt) {
            trayer.process.start(QStringLiteral("trayer"), trayerArguments);
            waitFor([&] { return panelShows() || trayer.process.state() == QProcess::NotRunning; });
            panel = panelShows();
            if (!panel) {
                qInfo("trayer did not show: %s", trayer.process.readAllStandardError().constData());
                trayer.process.kill();
                trayer.process.waitForFinished(5000);
            }
        }
        QVERIFY(panel);
        openbox.process.setProcessEnvironment(env);
        openbox.process.start(QStringLiteral("openbox"), {});
        // The window manager is up once it announces its desktops and shows the area again.
        QVERIFY(waitFor([&] { return !display.xdotool({"get_num_desktops"}).isEmpty() && panelShows(); }));

        // The program in a fresh folder, set to start minimised.
        wmtest::TempFolder folder, cwd, xdg;
        for (const char *name : {"Wendelmark", "Wendelmark.chm"})
            QVERIFY(QFile::copy(QStringLiteral(WM_BIN_DIR "/") + QLatin1String(name),
                                folder.file(QLatin1String(name))));
        folder.write(QStringLiteral("Wendelmark.ini"), "[App]\nminimized=1\n");
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("WENDELMARK_POWER_BACKEND"), QStringLiteral("refuse"));
        env.insert(QStringLiteral("XDG_CONFIG_DIRS"), xdg.path());
        Child program;
        program.process.setProcessEnvironment(env);
        program.process.setWorkingDirectory(cwd.path());
        program.process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.process.start(folder.file(QStringLiteral("Wendelmark")), {});
        QVERIFY(program.process.waitForStarted());

        // Only the icon shows.
        QVERIFY(waitFor([&] { return display.trayIcon().has_value(); }));
        const XServer::Window icon = *display.trayIcon();
        QTest::qWait(300);
        QVERIFY(!display.mainWindowShows());

        // Right click: the menu; its second item, "Wiederherstellen", shows the window.
        auto fromMenu = [&](bool second) {
            display.click(icon, icon.rect.width() / 2, icon.rect.height() / 2, 3);
            if (!waitFor([&] { return display.trayMenu().has_value(); }))
                return false;
            const XServer::Window menu = *display.trayMenu();
            display.click(menu, menu.rect.width() / 2, menu.rect.height() * (second ? 3 : 1) / 4, 1);
            return true;
        };
        QVERIFY(fromMenu(true));
        QVERIFY(waitFor([&] { return display.mainWindowShows(); }));
        QVERIFY(display.trayIcon().has_value()); // the icon stays while the window shows

        // Minimised, the window leaves for the tray; a left double click on the icon brings it
        // back at its size (tried again should the two clicks come too far apart on a busy
        // machine).
        XServer::Window main;
        for (const XServer::Window &w : display.programWindows())
            if (w.name == MainCaption)
                main = w;
        QCOMPARE(main.rect.size(), QSize(731, 479));
        display.xdotool({"windowminimize", main.id});
        QVERIFY(waitFor([&] { return !display.mainWindowShows(); }));
        bool restored = false;
        for (int attempt = 0; attempt < 3 && !restored; ++attempt) {
            display.click(icon, icon.rect.width() / 2, icon.rect.height() / 2, 1, 2);
            restored = waitFor([&] { return display.mainWindowShows(); }, 5000);
        }
        QVERIFY(restored);
        for (const XServer::Window &w : display.programWindows())
            if (w.name == MainCaption)
                QCOMPARE(w.rect.size(), QSize(731, 479));

        // "Beenden" asks first; OK ends the program, and its icon goes.
        QVERIFY(fromMenu(false));
        QStringList question;
        QVERIFY(waitFor([&] {
            question = display.xdotool({"search", "--onlyvisible", "--name", "^Beenden$"});
            return !question.isEmpty();
        }));
        display.xdotool({"windowactivate", "--sync", question.first()});
        display.xdotool({"key", "--clearmodifiers", "Return"});
        QVERIFY(program.process.waitForFinished(15000));
        QCOMPARE(program.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.process.exitCode(), 0);
        QVERIFY(!display.trayIcon().has_value());
    }
};

QTEST_GUILESS_MAIN(TestTray)
#include "test_tray.moc"
