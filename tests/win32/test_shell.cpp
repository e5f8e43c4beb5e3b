// ShellExecuteA with real child processes: arguments, working folder, the failure values, the
// desktop's opener, and no zombie processes after many starts.
#include "win32/LastError.h"
#include "win32/Shell.h"

#include <QtTest>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

using namespace win32;

namespace {

// QVERIFY in a void helper returns only from the helper on failure; the test that called it goes
// on, but is still marked as failed.
void writeFile(const QString &path, const QByteArray &bytes, unsigned mode)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    f.close();
    // chmod after closing sets the exact mode whatever the umask is; 0644 removes the execute bit
    // that failures() needs gone.
    QVERIFY(::chmod(QFile::encodeName(path).constData(), mode) == 0);
}

// The script writes its working folder on the first line, then its arguments, each ended by a
// zero byte, to the file named by $WM_MARKER (whole or not at all).
const QByteArray recorder = "#!/bin/sh\n"
                            "{ pwd; for a in \"$@\"; do printf '%s\\0' \"$a\"; done; } > \"$WM_MARKER.part\"\n"
                            "mv \"$WM_MARKER.part\" \"$WM_MARKER\"\n";

// What one run of the recorder script wrote: its working folder and its arguments in order.
struct Recorded {
    QString folder;
    QByteArrayList args;
};

// A missing file gives an empty Recorded; otherwise the text up to the first newline is the folder
// and each argument ends at a zero byte, so "/tmp/d\na\0b\0" gives folder /tmp/d and the arguments
// a and b.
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
        // The script ends every argument with a zero byte, so each pass takes one argument and the
        // loop ends when rest is empty.
        const int z = rest.indexOf('\0');
        r.args << rest.left(z);
        rest = rest.mid(z + 1);
    }
    return r;
}

// Our children, zombies included, from /proc.
QList<int> childProcesses()
{
    // Zombies still have a stat file, so they are found; a process that has already been reaped is
    // not.
    QList<int> children;
    const QString self = QString::number(::getpid());
    for (const QString &pid : QDir("/proc").entryList(QDir::Dirs)) {
        QFile stat("/proc/" + pid + "/stat");
        // Only numeric /proc entries are processes; one that ended between listing and opening is
        // skipped.
        if (!pid.front().isDigit() || !stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // The command name in parentheses can contain blanks and ')', so the split starts two
        // bytes after the last ')'; in "123 (a b) Z 456 ..." field 0 is the state Z and field 1
        // the parent id 456.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1] == self.toLatin1())
            children << pid.toInt();
    }
    return children;
}

// A desktop of our own for the desktop's opener: the system's type database, none of the
// system's programs, and the programs a test adds, each the default for one type or URL scheme.
// Restores the environment when it ends.
class FakeDesktop {
public:
    // The whole environment is copied before anything changes, and the destructor restores from
    // this copy.
    FakeDesktop() : saved_(QProcessEnvironment::systemEnvironment())
    {
        QDir().mkpath(home_.filePath("data/applications"));
        QDir().mkpath(home_.filePath("config"));
        QDir().mkpath(home_.filePath("empty"));
        QDir().mkpath(home_.filePath("system"));
        // Only the type database is linked, so file types are recognised but none of the system's
        // desktop entries or default programs are seen.
        QFile::link("/usr/share/mime", home_.filePath("system/mime"));
        qputenv("HOME", QFile::encodeName(home_.path()));
        qputenv("XDG_DATA_HOME", QFile::encodeName(home_.filePath("data")));
        qputenv("XDG_DATA_DIRS", QFile::encodeName(home_.filePath("system")));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home_.filePath("config")));
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(home_.filePath("empty")));
        qunsetenv("XDG_CURRENT_DESKTOP");
        qunsetenv("DESKTOP_SESSION");
        qputenv("DISPLAY", ":wendelmark-test"); // the generic opener only uses desktop entries with a display
        // A browser command that always fails, so a URL without a handler cannot be opened by some
        // browser found on the system.
        qputenv("BROWSER", "false");
        qputenv("TERMINAL", "false"); // a program that needs a terminal finds none that works
    }
    ~FakeDesktop()
    {
        // Exactly the variables the constructor sets or unsets; each goes back to its old value,
        // or is unset again if it was not there before.
        for (const char *name : {"HOME", "XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS",
                                 "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "DISPLAY", "BROWSER", "TERMINAL"}) {
            if (saved_.contains(name))
                qputenv(name, saved_.value(name).toLocal8Bit());
            else
                qunsetenv(name);
        }
    }

    static bool ready()
    {
        // Both programs must be on PATH for the desktop tests; otherwise they skip.
        return !QStandardPaths::findExecutable("xdg-open").isEmpty() && !QStandardPaths::findExecutable("xdg-mime").isEmpty();
    }
    // The generic opener tells a file's type with "mimetype" or "file".
    static bool canTellTextFiles()
    {
        return !QStandardPaths::findExecutable("mimetype").isEmpty() || !QStandardPaths::findExecutable("file").isEmpty();
    }

    // Makes script the desktop's program for type.
    void addProgram(const QByteArray &type, const QByteArray &script, bool terminal = false)
    {
        // Programs are numbered per desktop, so several programs never share a script or entry
        // file.
        const QByteArray name = "wm-" + QByteArray::number(++programs_);
        writeFile(home_.filePath(name + ".sh"), script, 0755);
        // %u hands the file or URL to the script as one argument; Terminal=true makes the opener
        // look for a terminal, which TERMINAL=false never provides.
        writeFile(home_.filePath("data/applications/" + name + ".desktop"),
                  "[Desktop Entry]\nType=Application\nName=" + name + "\nMimeType=" + type + ";\nExec="
                      + QFile::encodeName(home_.filePath(name + ".sh")) + " %u\nTerminal="
                      + (terminal ? "true" : "false") + "\n",
                  0644);
        // Defaults build up, and each call rewrites mimeapps.list with all of them, so an earlier
        // type stays registered.
        defaults_ += type + '=' + name + ".desktop\n";
        writeFile(home_.filePath("config/mimeapps.list"), "[Default Applications]\n" + defaults_, 0644);
    }

private:
    // Declared before saved_, so it is constructed first and destroyed last; the destructor body
    // restores HOME before this folder is removed.
    QTemporaryDir home_;
    QProcessEnvironment saved_;
    QByteArray defaults_;
    int programs_ = 0;
};

} // namespace

// Every started program inherits WM_MARKER; init deletes the marker, so its presence shows that
// this test's child ran.
class TestShell : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString script;
    // Same path the script gets through WM_MARKER; the script writes it whole by renaming a
    // ".part" file.
    QString marker() const { return dir.filePath("marker"); }

    // The folder defaults to an empty string rather than null; programGetsItsArguments expects an
    // empty folder to mean the current one.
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
        // Set in this process's environment, so every program ShellExecuteA starts inherits it.
        qputenv("WM_MARKER", QFile::encodeName(marker()));
    }
    // Removes the previous test's marker so that QTRY on its existence waits for this test's
    // child.
    void init() { QFile::remove(marker()); }

    // Parameters are split as Windows programs split their command line: blanks separate, double
    // quotes group, a backslash escapes only before a double quote, nothing else is special.
    void splitsLikeAWindowsCommandLine_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArrayList>("words");
        // No words at all, not one empty word.
        QTest::newRow("empty") << QByteArray("") << QByteArrayList{};
        QTest::newRow("blanks only") << QByteArray(" \t ") << QByteArrayList{};
        QTest::newRow("words") << QByteArray("  -v  file.txt ") << QByteArrayList{"-v", "file.txt"};
        QTest::newRow("apostrophes are text") << QByteArray("it's 'a b'") << QByteArrayList{"it's", "'a", "b'"};
        QTest::newRow("double quotes group") << QByteArray("\"C:\\Program Files\\x\" \"a b\"")
                                             << QByteArrayList{"C:\\Program Files\\x", "a b"};
        // Quotes only switch grouping on and off inside a word; the word goes on across the blank
        // they enclose.
        QTest::newRow("quotes inside a word") << QByteArray("a\"b c\"d e") << QByteArrayList{"ab cd", "e"};
        QTest::newRow("empty quoted word") << QByteArray("\"\" x") << QByteArrayList{"", "x"};
        // A backslash before a double quote makes the quote literal, inside quotes as well as
        // outside them.
        QTest::newRow("escaped quote") << QByteArray("x\\\"y \"p \\\"q\\\" r\"") << QByteArrayList{"x\"y", "p \"q\" r"};
        // Backslashes not followed by a quote stay as they are, even doubled ones.
        QTest::newRow("backslashes before no quote") << QByteArray("C:\\dir\\ a\\\\b") << QByteArrayList{"C:\\dir\\", "a\\\\b"};
        // Two backslashes before a quote become one, and the quote opens a group: a\\"b c" gives
        // a\b c.
        QTest::newRow("even backslashes, then a quote") << QByteArray("a\\\\\"b c\"") << QByteArrayList{"a\\b c"};
        // Three backslashes before a quote give one backslash and a literal quote, so the blank
        // still separates: a\\\"b c gives a\"b and c.
        QTest::newRow("odd backslashes, then a quote") << QByteArray("a\\\\\\\"b c") << QByteArrayList{"a\\\"b", "c"};
        // Inside quotes, two double quotes in a row give one literal quote.
        QTest::newRow("doubled quote inside quotes") << QByteArray("\"say \"\"hi\"\"\" x") << QByteArrayList{"say \"hi\"", "x"};
        // A quote never closed groups everything to the end, blanks included.
        QTest::newRow("open quote runs to the end") << QByteArray("a \"b  c") << QByteArrayList{"a", "b  c"};
        QTest::newRow("no expansion") << QByteArray("$HOME ~ * `id` $(id) %PATH% ^x")
                                      << QByteArrayList{"$HOME", "~", "*", "`id`", "$(id)", "%PATH%", "^x"};
        QTest::newRow("operators are words") << QByteArray("; rm -rf ~ | x && y > z")
                                             << QByteArrayList{";", "rm", "-rf", "~", "|", "x", "&&", "y", ">", "z"};
        QTest::newRow("a line break is text") << QByteArray("a\nb") << QByteArrayList{"a\nb"};
        QTest::newRow("UTF-8") << QByteArray("\"Größe Ä\"") << QByteArrayList{"Größe Ä"};
    }
    void splitsLikeAWindowsCommandLine()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArrayList, words);
        QCOMPARE(SplitCommandLine(text), words);
    }

    void programGetsItsArguments_data()
    {
        QTest::addColumn<QByteArray>("params");
        QTest::addColumn<QByteArrayList>("args");
        QTest::newRow("none") << QByteArray("") << QByteArrayList{};
        // The words arrive as separate arguments, without the quotes.
        QTest::newRow("quoted") << QByteArray("-x \"c d\"") << QByteArrayList{"-x", "c d"};
        QTest::newRow("an apostrophe in a name") << QByteArray("\"Tom's notes.txt\" it's")
                                                  << QByteArrayList{"Tom's notes.txt", "it's"};
        // Shell operators and substitutions reach the program as plain words; the files they would
        // create are checked below.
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
        // The current folder is dir, so any of the touch commands, if a shell ran them, would
        // create its file where the loop below looks.
        const QString old = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir.path()));
        const HINSTANCE result = start(script, params);
        // Restored at once, before any check can end the test early.
        QDir::setCurrent(old);
        // A value above 32 means the program was started.
        QVERIFY(result > 32);
        QCOMPARE(GetLastError(), ERROR_SUCCESS);
        // The program runs on its own; the marker appears only once the script has renamed its
        // finished file.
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
        // QFile::copy keeps the execute permission of the script.
        QVERIFY(QFile::copy(script, work.filePath("run.sh")));
        // A relative name is taken from the working folder the caller gives.
        QVERIFY(start("run.sh", "one", QFile::encodeName(work.path())) > 32);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker()), 10000);
        const Recorded r = readMarker(marker());
        // The started program runs in the working folder the caller gave.
        QCOMPARE(r.folder, work.path());
        QCOMPARE(r.args, QByteArrayList{"one"});
    }

    void bareNameFromPath()
    {
        QTemporaryDir bin;
        // The bare name has no slash, so it can only be found through PATH.
        QVERIFY(QFile::copy(script, bin.filePath("wm-recorder")));
        const QByteArray path = qgetenv("PATH");
        // Prepended so this folder is searched before any other.
        qputenv("PATH", QFile::encodeName(bin.path()) + ":" + path);
        const HINSTANCE result = start("wm-recorder", "x");
        // Restored before the checks so a failure cannot leave PATH changed.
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
        // An empty path counts as a missing file.
        QTest::newRow("missing file") << "missing.sh" << QByteArray() << QByteArray("open") << qintptr(2) << ERROR_FILE_NOT_FOUND;
        QTest::newRow("empty path") << "" << QByteArray() << QByteArray("open") << qintptr(2) << ERROR_FILE_NOT_FOUND;
        QTest::newRow("missing folder") << "no such folder/x.sh" << QByteArray() << QByteArray("open") << qintptr(3) << ERROR_PATH_NOT_FOUND;
        // A path running through a regular file is a missing folder, not a missing file.
        QTest::newRow("a file as folder") << "script.txt/x.sh" << QByteArray() << QByteArray("open") << qintptr(3) << ERROR_PATH_NOT_FOUND;
        // A missing working folder fails even when the program exists.
        QTest::newRow("missing working folder") << "record args.sh" << QByteArray("/no/such/folder") << QByteArray("open") << qintptr(3) << ERROR_PATH_NOT_FOUND;
        QTest::newRow("program without execute bit") << "noexec" << QByteArray() << QByteArray("open") << qintptr(5) << ERROR_ACCESS_DENIED;
        QTest::newRow("script without execute bit") << "noexec.sh" << QByteArray() << QByteArray("open") << qintptr(5) << ERROR_ACCESS_DENIED;
        // The next two rows have the execute bit but cannot be run: the file's content is not a
        // program, or the interpreter is missing.
        QTest::newRow("broken program") << "broken" << QByteArray() << QByteArray("open") << qintptr(11) << ERROR_BAD_FORMAT;
        QTest::newRow("script without its interpreter") << "nointerp.sh" << QByteArray() << QByteArray("open") << qintptr(11) << ERROR_BAD_FORMAT;
        // Only "open" is handled; another verb has no association even for a program that runs.
        QTest::newRow("another verb") << "record args.sh" << QByteArray() << QByteArray("print") << qintptr(31) << ERROR_NO_ASSOCIATION;
    }
    void failures()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, folder);
        QFETCH(QByteArray, verb);
        QFETCH(qintptr, value);
        QFETCH(DWORD, error);
        // The copy fails when the file was left by an earlier row, so a file already there is
        // accepted too.
        QVERIFY(QFile::copy("/bin/true", dir.filePath("noexec")) || QFile::exists(dir.filePath("noexec")));
        // Without the execute bit, starting it fails with access denied.
        QVERIFY(::chmod(QFile::encodeName(dir.filePath("noexec")).constData(), 0644) == 0);
        writeFile(dir.filePath("noexec.sh"), recorder, 0644);
        writeFile(dir.filePath("broken"), QByteArray("\x7f" "ELF") + QByteArray(60, '\x01'), 0755);
        writeFile(dir.filePath("nointerp.sh"), "#!/no/such/interpreter\n", 0755);
        writeFile(dir.filePath("script.txt"), "text", 0644);

        // A value no row expects, so each row shows that the failure set the last error itself.
        SetLastError(77);
        const QString path = file.isEmpty() ? QString() : dir.filePath(file);
        // Parameters are an empty string rather than null, and the show value is SW_SHOWDEFAULT
        // rather than start's SW_SHOW.
        QCOMPARE(ShellExecuteA(nullptr, verb.constData(), QFile::encodeName(path).constData(), "",
                               folder.constData(), SW_SHOWDEFAULT),
                 value);
        QCOMPARE(GetLastError(), error);
        // Nothing was started, so the recorder never wrote its marker.
        QVERIFY(!QFile::exists(marker()));
    }

    void documentsGoToTheDesktopsOpener()
    {
        // The environment is restored when the desktop goes out of scope, also when the test
        // skips.
        FakeDesktop desktop;
        if (!desktop.ready())
            QSKIP("xdg-utils is not installed");
        desktop.addProgram("text/plain", recorder);

        // A name holding a semicolon and blanks, which must reach the program as one argument.
        const QString text = dir.filePath("notes; rm -rf ~.txt");
        writeFile(text, "just text\n", 0644);
        // The opener gets the document alone; the parameters do not reach its program.
        const HINSTANCE opened = start(text, "ignored params");
        // The document does not exist yet, so this fails as a missing file before any opener is
        // asked.
        const HINSTANCE refused = start(dir.filePath("data.wmnothing"), "");
        writeFile(dir.filePath("data.wmnothing"), QByteArray("\x00\x01\x02\x03", 4), 0644);
        // The file now exists, but no program is registered for its type.
        const HINSTANCE noProgram = start(dir.filePath("data.wmnothing"), "");
        // Taken right away, before another call can change the last error.
        const DWORD noProgramError = GetLastError();

        QCOMPARE(refused, qintptr(2)); // it did not exist yet
        QCOMPARE(noProgram, qintptr(31));
        QCOMPARE(noProgramError, ERROR_NO_ASSOCIATION);
        // The checks above need no type detection; the rest needs the opener to see a text file.
        if (!FakeDesktop::canTellTextFiles())
            QSKIP("neither mimetype nor file is installed, so the desktop cannot tell a text file's type");
        QVERIFY(opened > 32);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker()), 20000);
        // Only the document's path, as one argument, exactly as written.
        QCOMPARE(readMarker(marker()).args, QByteArrayList{QFile::encodeName(text)});
    }

    // The opener's answer decides the result: a desktop program that cannot run (one that needs a
    // terminal where there is none, or one that fails) is a failure, not "OK". The answer is
    // awaited for a bounded time, with timers running meanwhile; an opener still busy then has
    // started its program.
    void theOpenersAnswerIsTheResult_data()
    {
        QTest::addColumn<QByteArray>("program");
        QTest::addColumn<bool>("terminal");
        QTest::addColumn<qintptr>("value");
        QTest::addColumn<bool>("waitsForTheBound");
        // A finished, successful program gives a result above 32; a failing one, or one that needs
        // a terminal, gives 27.
        QTest::newRow("it opens") << QByteArray("#!/bin/sh\nexit 0\n") << false << qintptr(42) << false;
        QTest::newRow("it fails") << QByteArray("#!/bin/sh\nexit 1\n") << false << qintptr(27) << false;
        QTest::newRow("it needs a terminal") << QByteArray("#!/bin/sh\nexit 0\n") << true << qintptr(27) << false;
        // The program writes its own process id into the marker and keeps running, so start
        // returns only once the time bound ends.
        QTest::newRow("it keeps running") << QByteArray("#!/bin/sh\necho $$ > \"$WM_MARKER\"\nexec sleep 60\n") << false
                                          << qintptr(42) << true;
    }
    void theOpenersAnswerIsTheResult()
    {
        QFETCH(QByteArray, program);
        QFETCH(bool, terminal);
        QFETCH(qintptr, value);
        QFETCH(bool, waitsForTheBound);
        FakeDesktop desktop;
        if (!desktop.ready() || !FakeDesktop::canTellTextFiles())
            QSKIP("xdg-utils, or a way to tell a text file's type, is missing");
        desktop.addProgram("text/plain", program, terminal);
        const QString text = dir.filePath("notes.txt");
        writeFile(text, "just text\n", 0644);

        int ticks = 0;
        QTimer timer;
        // The ticks show whether the event loop ran during the call.
        QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
        timer.start(50);
        QElapsedTimer elapsed;
        elapsed.start();
        // The result is compared straight with the expected number: 42 for an opened document, 27
        // for a failure.
        QCOMPARE(start(text), value);
        const qint64 took = elapsed.elapsed();
        if (waitsForTheBound) {
            // About ten seconds of waiting, and well under thirty.
            QVERIFY2(took >= 9900 && took < 30000, qPrintable(QString::number(took)));
            // Twenty ticks of the 50 ms timer means the timers ran for at least a second while
            // start waited.
            QVERIFY(ticks >= 20); // the caller's timers ran while it waited
            QVERIFY(QFile::exists(marker()));
            // The script wrote its process id where the recorder writes the folder, so the first
            // line holds the id.
            const pid_t viewer = readMarker(marker()).folder.toInt(); // its process id
            QVERIFY(viewer > 0);
            ::kill(viewer, SIGTERM);
        }
    }

    // A name with a URL scheme goes to the desktop's handler for that scheme, whole, as one
    // argument; with no handler it has no association. A drive letter is no scheme.
    void urlsGoToTheirHandler_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qintptr>("value");
        // Blanks, quotes and '&' in the URL must not split it; it arrives as one argument.
        QTest::newRow("https") << "https://example.org/a b?x=1&y=\"2\"" << qintptr(42);
        QTest::newRow("mailto") << "mailto:ops@example.org?subject=Hallo Welt" << qintptr(42);
        // A scheme with no registered handler has no association.
        QTest::newRow("a scheme without a handler") << "wm-nothing:abc" << qintptr(31);
        // A file URL is opened as a file, so a missing one is a missing file.
        QTest::newRow("a file URL of a missing file") << "file:///no/such/file.txt" << qintptr(2);
        // A drive letter is no scheme; the name is taken as a relative path that does not exist.
        QTest::newRow("a drive letter") << "C:\\Programme\\x.exe" << qintptr(2);
    }
    void urlsGoToTheirHandler()
    {
        QFETCH(QString, name);
        QFETCH(qintptr, value);
        FakeDesktop desktop;
        if (!desktop.ready())
            QSKIP("xdg-utils is not installed");
        // Each scheme gets its own recorder program.
        desktop.addProgram("x-scheme-handler/https", recorder);
        desktop.addProgram("x-scheme-handler/mailto", recorder);
        const QString old = QDir::currentPath();
        // The current folder is dir, so the drive-letter row looks for its file there.
        QVERIFY(QDir::setCurrent(dir.path()));
        const HINSTANCE result = start(name);
        QDir::setCurrent(old);
        QCOMPARE(result, value);
        if (value > 32) {
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker()), 20000);
            // The URL arrives whole, in UTF-8, as one argument.
            QCOMPARE(readMarker(marker()).args, QByteArrayList{name.toUtf8()});
        } else {
            // Nothing was handed to any program.
            QVERIFY(!QFile::exists(marker()));
        }
    }

    void noZombiesAfterManyStarts()
    {
        // A script that ends at once with a nonzero exit code.
        const QString quick = dir.filePath("quick.sh");
        writeFile(quick, "#!/bin/sh\nexit 3\n", 0755);
        for (int i = 0; i < 300; ++i) {
            // Odd rounds start the script and even rounds start /bin/true with two arguments, so
            // each kind ends 150 times.
            const HINSTANCE result = i % 2 ? start(quick) : start("/bin/true", "a b");
            // The round number is shown on failure.
            QVERIFY2(result > 32, qPrintable(QString::number(i)));
        }
        // Every one of them ends at once; none may stay behind as a zombie of ours.
        QTRY_VERIFY_WITH_TIMEOUT(childProcesses().isEmpty(), 30000);
    }
};

// No GUI application object is created; QTimer and QTRY still run through the QCoreApplication
// event loop.
QTEST_GUILESS_MAIN(TestShell)
#include "test_shell.moc"
