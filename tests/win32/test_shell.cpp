// ShellExecuteA with real child processes: arguments, working folder, the failure values, the
// desktop's opener, and no zombie processes after many starts.
#include "win32/LastError.h"
#include "win32/Shell.h"

#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace win32;

namespace {

void writeFile(const QString &path, const QByteArray &bytes, unsigned mode)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    f.close();
    QVERIFY(::chmod(QFile::encodeName(path).constData(), mode) == 0);
}

// The script writes its working folder on the first line, then its arguments, each ended by a
// zero byte, to the file named by $WM_MARKER (whole or not at all).
const QByteArray recorder = "#!/bin/sh\n"
                            "{ pwd; for a in \"$@\"; do printf '%s\\0' \"$a\"; done; } > \"$WM_MARKER.part\"\n"
                            "mv \"$WM_MARKER.part\" \"$WM_MARKER\"\n";

struct Recorded {
    QString folder;
    QByteArrayList args;
};

Recorded readMarker(const QString &marker)
{
    QFile f(marker);
    Recorded r;
    if (!f.open(QIODevice::ReadOnly))
        return r;
    const QByteArray all = f.readAll();
    const int nl = all.indexOf('\n');
    r.folder = QString::fromUtf8(all.left(nl));
    QByteArray rest = all.mid(nl + 1);
    while (!rest.isEmpty()) {
        const int z = rest.indexOf('\0');
        r.args << rest.left(z);
        rest = rest.mid(z + 1);
    }
    return r;
}

// Our children, zombies included, from /proc.
QList<int> childProcesses()
{
    QList<int> children;
    const QString self = QString::number(::getpid());
    for (const QString &pid : QDir("/proc").entryList(QDir::Dirs)) {
        QFile stat("/proc/" + pid + "/stat");
        if (!pid.front().isDigit() || !stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1] == self.toLatin1())
            children << pid.toInt();
    }
    return children;
}

} // namespace

class TestShell : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString script;
    QString marker() const { return dir.filePath("marker"); }

    HINSTANCE start(const QString &file, const QByteArray &params = QByteArray(), const QByteArray &folder = "")
    {
        return ShellExecuteA(nullptr, "open", QFile::encodeName(file).constData(), params.constData(),
                             folder.constData(), SW_SHOW);
    }

private slots:
    void initTestCase()
    {
        script = dir.filePath("record args.sh"); // a blank in the program's own name
        writeFile(script, recorder, 0755);
        qputenv("WM_MARKER", QFile::encodeName(marker()));
    }
    void init() { QFile::remove(marker()); }

    void splitsLikeTheShellWithoutExpanding_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArrayList>("words");
        QTest::newRow("empty") << QByteArray("") << QByteArrayList{};
        QTest::newRow("blanks only") << QByteArray(" \t ") << QByteArrayList{};
        QTest::newRow("words") << QByteArray("  -v  file.txt ") << QByteArrayList{"-v", "file.txt"};
        QTest::newRow("single quotes") << QByteArray("'a b' 'c\"d'") << QByteArrayList{"a b", "c\"d"};
        QTest::newRow("double quotes") << QByteArray("\"a b\" \"x\\\"y\" \"p\\q\"") << QByteArrayList{"a b", "x\"y", "p\\q"};
        QTest::newRow("joined parts") << QByteArray("a'b c'\"d\"e") << QByteArrayList{"ab cde"};
        QTest::newRow("empty quoted word") << QByteArray("'' \"\"") << QByteArrayList{"", ""};
        QTest::newRow("backslash escapes") << QByteArray("a\\ b c\\\\d \\'") << QByteArrayList{"a b", "c\\d", "'"};
        QTest::newRow("no expansion") << QByteArray("$HOME ~ * `id` $(id) \"$HOME\"")
                                      << QByteArrayList{"$HOME", "~", "*", "`id`", "$(id)", "$HOME"};
        QTest::newRow("operators are words") << QByteArray("; rm -rf ~ | x && y > z")
                                             << QByteArrayList{";", "rm", "-rf", "~", "|", "x", "&&", "y", ">", "z"};
        QTest::newRow("open quote runs to the end") << QByteArray("a 'b c") << QByteArrayList{"a", "b c"};
        QTest::newRow("trailing backslash") << QByteArray("a\\") << QByteArrayList{"a\\"};
        QTest::newRow("UTF-8") << QByteArray("\"Größe Ä\"") << QByteArrayList{"Größe Ä"};
    }
    void splitsLikeTheShellWithoutExpanding()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArrayList, words);
        QCOMPARE(SplitShellWords(text), words);
    }

    void programGetsItsArguments_data()
    {
        QTest::addColumn<QByteArray>("params");
        QTest::addColumn<QByteArrayList>("args");
        QTest::newRow("none") << QByteArray("") << QByteArrayList{};
        QTest::newRow("quoted") << QByteArray("-x 'a b' \"c d\"") << QByteArrayList{"-x", "a b", "c d"};
        QTest::newRow("injection stays text")
            << QByteArray("; touch pwned1 && touch pwned2 | touch pwned3 $(touch pwned4) `touch pwned5`")
            << QByteArrayList{";", "touch", "pwned1", "&&", "touch", "pwned2", "|", "touch", "pwned3",
                              "$(touch", "pwned4)", "`touch", "pwned5`"};
        QTest::newRow("rm -rf ~") << QByteArray("; rm -rf ~") << QByteArrayList{";", "rm", "-rf", "~"};
    }
    void programGetsItsArguments()
    {
        QFETCH(QByteArray, params);
        QFETCH(QByteArrayList, args);
        const QString old = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir.path()));
        const HINSTANCE result = start(script, params);
        QDir::setCurrent(old);
        QVERIFY(result > 32);
        QCOMPARE(GetLastError(), ERROR_SUCCESS);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker()), 10000);
        const Recorded r = readMarker(marker());
        QCOMPARE(r.args, args);
        QCOMPARE(r.folder, dir.path()); // empty directory: the current folder
        for (int i = 1; i <= 5; ++i)
            QVERIFY(!QFile::exists(dir.filePath("pwned" + QString::number(i))));
    }

    void workingFolderAndRelativeNames()
    {
        QTemporaryDir work;
        QVERIFY(QFile::copy(script, work.filePath("run.sh")));
        // A relative name is taken from the working folder the caller gives.
        QVERIFY(start("run.sh", "one", QFile::encodeName(work.path())) > 32);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker()), 10000);
        const Recorded r = readMarker(marker());
        QCOMPARE(r.folder, work.path());
        QCOMPARE(r.args, QByteArrayList{"one"});
    }

    void bareNameFromPath()
    {
        QTemporaryDir bin;
        QVERIFY(QFile::copy(script, bin.filePath("wm-recorder")));
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(bin.path()) + ":" + path);
        const HINSTANCE result = start("wm-recorder", "x");
        qputenv("PATH", path);
        QVERIFY(result > 32);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker()), 10000);
        QCOMPARE(readMarker(marker()).args, QByteArrayList{"x"});
    }

    void failures_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("folder");
        QTest::addColumn<QByteArray>("verb");
        QTest::addColumn<qintptr>("value");
        QTest::addColumn<DWORD>("error");
        QTest::newRow("missing file") << "missing.sh" << QByteArray() << QByteArray("open") << qintptr(2) << ERROR_FILE_NOT_FOUND;
        QTest::newRow("empty path") << "" << QByteArray() << QByteArray("open") << qintptr(2) << ERROR_FILE_NOT_FOUND;
        QTest::newRow("missing folder") << "no such folder/x.sh" << QByteArray() << QByteArray("open") << qintptr(3) << ERROR_PATH_NOT_FOUND;
        QTest::newRow("a file as folder") << "script.txt/x.sh" << QByteArray() << QByteArray("open") << qintptr(3) << ERROR_PATH_NOT_FOUND;
        QTest::newRow("missing working folder") << "record args.sh" << QByteArray("/no/such/folder") << QByteArray("open") << qintptr(3) << ERROR_PATH_NOT_FOUND;
        QTest::newRow("program without execute bit") << "noexec" << QByteArray() << QByteArray("open") << qintptr(5) << ERROR_ACCESS_DENIED;
        QTest::newRow("script without execute bit") << "noexec.sh" << QByteArray() << QByteArray("open") << qintptr(5) << ERROR_ACCESS_DENIED;
        QTest::newRow("broken program") << "broken" << QByteArray() << QByteArray("open") << qintptr(11) << ERROR_BAD_FORMAT;
        QTest::newRow("script without its interpreter") << "nointerp.sh" << QByteArray() << QByteArray("open") << qintptr(11) << ERROR_BAD_FORMAT;
        QTest::newRow("another verb") << "record args.sh" << QByteArray() << QByteArray("print") << qintptr(31) << ERROR_NO_ASSOCIATION;
    }
    void failures()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, folder);
        QFETCH(QByteArray, verb);
        QFETCH(qintptr, value);
        QFETCH(DWORD, error);
        QVERIFY(QFile::copy("/bin/true", dir.filePath("noexec")) || QFile::exists(dir.filePath("noexec")));
        QVERIFY(::chmod(QFile::encodeName(dir.filePath("noexec")).constData(), 0644) == 0);
        writeFile(dir.filePath("noexec.sh"), recorder, 0644);
        writeFile(dir.filePath("broken"), QByteArray("\x7f" "ELF") + QByteArray(60, '\x01'), 0755);
        writeFile(dir.filePath("nointerp.sh"), "#!/no/such/interpreter\n", 0755);
        writeFile(dir.filePath("script.txt"), "text", 0644);

        SetLastError(77);
        const QString path = file.isEmpty() ? QString() : dir.filePath(file);
        QCOMPARE(ShellExecuteA(nullptr, verb.constData(), QFile::encodeName(path).constData(), "",
                               folder.constData(), SW_SHOWDEFAULT),
                 value);
        QCOMPARE(GetLastError(), error);
        QVERIFY(!QFile::exists(marker()));
    }

    void documentsGoToTheDesktopsOpener()
    {
        if (QStandardPaths::findExecutable("xdg-open").isEmpty() || QStandardPaths::findExecutable("xdg-mime").isEmpty())
            QSKIP("xdg-utils is not installed");
        // A desktop of our own: one program for plain text, nothing else.
        QTemporaryDir desktop;
        QDir().mkpath(desktop.filePath("data/applications"));
        QDir().mkpath(desktop.filePath("config"));
        QDir().mkpath(desktop.filePath("empty"));
        // The system's type database, without the system's programs.
        QDir().mkpath(desktop.filePath("system"));
        QFile::link("/usr/share/mime", desktop.filePath("system/mime"));
        writeFile(desktop.filePath("viewer.sh"), recorder, 0755);
        writeFile(desktop.filePath("data/applications/wm-viewer.desktop"),
                  "[Desktop Entry]\nType=Application\nName=Viewer\nMimeType=text/plain;\nExec="
                      + QFile::encodeName(desktop.filePath("viewer.sh")) + " %f\n",
                  0644);
        writeFile(desktop.filePath("config/mimeapps.list"), "[Default Applications]\ntext/plain=wm-viewer.desktop\n", 0644);
        QProcessEnvironment saved = QProcessEnvironment::systemEnvironment();
        qputenv("HOME", QFile::encodeName(desktop.path()));
        qputenv("XDG_DATA_HOME", QFile::encodeName(desktop.filePath("data")));
        qputenv("XDG_DATA_DIRS", QFile::encodeName(desktop.filePath("system")));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(desktop.filePath("config")));
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(desktop.filePath("empty")));
        qunsetenv("XDG_CURRENT_DESKTOP");
        qunsetenv("DESKTOP_SESSION");
        qputenv("DISPLAY", ":wendelmark-test"); // the generic opener only uses desktop entries with a display
        qputenv("BROWSER", "false");

        const QString text = dir.filePath("notes; rm -rf ~.txt");
        writeFile(text, "just text\n", 0644);
        const HINSTANCE opened = start(text, "ignored params");
        const HINSTANCE refused = start(dir.filePath("data.wmnothing"), "");
        writeFile(dir.filePath("data.wmnothing"), QByteArray("\x00\x01\x02\x03", 4), 0644);
        const HINSTANCE noProgram = start(dir.filePath("data.wmnothing"), "");
        const DWORD noProgramError = GetLastError();

        for (const char *name : {"HOME", "XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS",
                                 "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "DISPLAY", "BROWSER"}) {
            if (saved.contains(name))
                qputenv(name, saved.value(name).toLocal8Bit());
            else
                qunsetenv(name);
        }

        QCOMPARE(refused, qintptr(2)); // it did not exist yet
        QCOMPARE(noProgram, qintptr(31));
        QCOMPARE(noProgramError, ERROR_NO_ASSOCIATION);
        // The desktop's generic opener tells a file's type with "mimetype" or "file".
        if (QStandardPaths::findExecutable("mimetype").isEmpty() && QStandardPaths::findExecutable("file").isEmpty())
            QSKIP("neither mimetype nor file is installed, so the desktop cannot tell a text file's type");
        QVERIFY(opened > 32);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker()), 20000);
        QCOMPARE(readMarker(marker()).args, QByteArrayList{QFile::encodeName(text)});
    }

    void noZombiesAfterManyStarts()
    {
        const QString quick = dir.filePath("quick.sh");
        writeFile(quick, "#!/bin/sh\nexit 3\n", 0755);
        for (int i = 0; i < 300; ++i) {
            const HINSTANCE result = i % 2 ? start(quick) : start("/bin/true", "a b");
            QVERIFY2(result > 32, qPrintable(QString::number(i)));
        }
        // Every one of them ends at once; none may stay behind as a zombie of ours.
        QTRY_VERIFY_WITH_TIMEOUT(childProcesses().isEmpty(), 30000);
    }
};

QTEST_GUILESS_MAIN(TestShell)
#include "test_shell.moc"
