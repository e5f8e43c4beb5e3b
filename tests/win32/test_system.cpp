// Last error and its text, the computer name, file copy and the version query.
#include "win32/LastError.h"
#include "win32/System.h"

#include "support/Folders.h"

#include <QtTest>

#include <cerrno>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace win32;
using wmtest::readBytes;
using wmtest::writeBytes;

namespace {

// Formats the system text for code into a 512-byte buffer and returns it as UTF-8; when
// FormatMessageA returns zero the result is an empty string, so callers test for emptiness to spot
// a code without text.
QString formatted(DWORD code)
{
    char buffer[512];
    return FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code, 0, buffer, sizeof buffer, nullptr)
               ? QString::fromUtf8(buffer)
               : QString();
}

} // namespace

// Each private slot runs as one test, and a slot ending in _data supplies the rows that its
// namesake is run with, once per row.
class TestSystem : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    // Each row pairs a code with the exact German text expected, trailing CR LF included, so the
    // comparison is byte for byte.
    void systemTexts_data()
    {
        QTest::addColumn<DWORD>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << ERROR_SUCCESS << "Der Vorgang wurde erfolgreich beendet.\r\n";
        QTest::newRow("2") << ERROR_FILE_NOT_FOUND << "Die angegebene Datei wurde nicht gefunden.\r\n";
        QTest::newRow("3") << ERROR_PATH_NOT_FOUND << "Der angegebene Pfad wurde nicht gefunden.\r\n";
        QTest::newRow("5") << ERROR_ACCESS_DENIED << "Zugriff verweigert\r\n";
        QTest::newRow("1300") << ERROR_NOT_ALL_ASSIGNED
                              << "Nicht alle Berechtigungen oder Gruppen, auf die verwiesen wird, sind dem Aufrufer zugewiesen.\r\n";
        QTest::newRow("1313") << ERROR_NO_SUCH_PRIVILEGE << "Die angegebene Berechtigung ist nicht vorhanden.\r\n";
    }
    void systemTexts()
    {
        QFETCH(DWORD, code);
        QFETCH(QString, text);
        // 1234 is set first so the check after formatting can tell whether the call touched the
        // thread's last error.
        SetLastError(1234);
        QCOMPARE(formatted(code), text);
        QCOMPARE(GetLastError(), DWORD(1234)); // a successful format leaves the last error alone
    }

    // Checks that each listed code formats to one line ending in CR LF, then that every errno
    // value from 1 to 133 maps through ErrorFromErrno to a code that has some text.
    void everyCodeTheLayerSetsHasAText()
    {
        for (DWORD code : {ERROR_SUCCESS, ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_TOO_MANY_OPEN_FILES,
                           ERROR_ACCESS_DENIED, ERROR_INVALID_HANDLE, ERROR_NOT_ENOUGH_MEMORY, ERROR_BAD_FORMAT,
                           ERROR_WRITE_PROTECT, ERROR_GEN_FAILURE, ERROR_SHARING_VIOLATION, ERROR_NOT_SUPPORTED,
                           ERROR_FILE_EXISTS, ERROR_INVALID_PARAMETER, ERROR_BUFFER_OVERFLOW, ERROR_DISK_FULL,
                           ERROR_INSUFFICIENT_BUFFER, ERROR_INVALID_NAME, ERROR_DIR_NOT_EMPTY,
                           ERROR_FILENAME_EXCED_RANGE, ERROR_IO_DEVICE, ERROR_NO_ASSOCIATION,
                           ERROR_NOT_ALL_ASSIGNED, ERROR_NO_SUCH_PRIVILEGE, ERROR_PRIVILEGE_NOT_HELD,
                           ERROR_NO_SYSTEM_RESOURCES, ERROR_TIMEOUT}) {
            const QString text = formatted(code);
            // A size above 2 rules out a bare line break, and chopped(2) drops the final CR LF so
            // any other newline inside the text fails the check.
            QVERIFY2(text.size() > 2 && text.endsWith("\r\n") && !text.chopped(2).contains('\n'),
                     qPrintable(QString::number(code)));
        }
        for (int err = 1; err < 134; ++err)
            QVERIFY2(!formatted(ErrorFromErrno(err)).isEmpty(), qPrintable(QString::number(err)));
    }

    void formatFailures()
    {
        // The buffer starts as "old" so the check below can show that a failed format still clears
        // the first byte.
        char buffer[512] = "old";
        QCOMPARE(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 54321, 0, buffer, sizeof buffer, nullptr), DWORD(0));
        QCOMPARE(GetLastError(), ERROR_MR_MID_NOT_FOUND);
        QCOMPARE(buffer[0], '\0');
        // Eight bytes cannot hold the access-denied text, so the call must fail with
        // ERROR_INSUFFICIENT_BUFFER rather than return a cut-off text.
        char small[8];
        QCOMPARE(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_ACCESS_DENIED, 0, small, sizeof small, nullptr), DWORD(0));
        QCOMPARE(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
        // The 0x100 flag added to FORMAT_MESSAGE_FROM_SYSTEM makes the call fail as an invalid
        // parameter.
        QCOMPARE(FormatMessageA(0x100 | FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 5, 0, buffer, sizeof buffer, nullptr), DWORD(0));
        QCOMPARE(GetLastError(), ERROR_INVALID_PARAMETER);
    }

    void lastErrorBelongsToTheThread()
    {
        SetLastError(ERROR_ACCESS_DENIED);
        // seen starts at 99 so the test fails if the lambda never ran; a new thread must begin
        // with ERROR_SUCCESS, and its own SetLastError must not reach the test thread.
        DWORD seen = 99;
        std::thread([&] {
            seen = GetLastError();
            SetLastError(ERROR_FILE_NOT_FOUND);
        }).join();
        QCOMPARE(seen, ERROR_SUCCESS);
        QCOMPARE(GetLastError(), ERROR_ACCESS_DENIED);
    }

    void missingFileOrMissingFolder()
    {
        // ENOENT maps to one of two codes by path: file not found when the parent folder exists,
        // as dir does, and path not found when "no folder" is absent.
        SetLastErrorFromErrno(ENOENT, dir.filePath("nothing.txt"));
        QCOMPARE(GetLastError(), ERROR_FILE_NOT_FOUND);
        SetLastErrorFromErrno(ENOENT, dir.filePath("no folder/nothing.txt"));
        QCOMPARE(GetLastError(), ERROR_PATH_NOT_FOUND);
        QCOMPARE(ErrorFromErrno(EACCES), ERROR_ACCESS_DENIED);
        QCOMPARE(ErrorFromErrno(ENOEXEC), ERROR_BAD_FORMAT);
        QCOMPARE(ErrorFromErrno(ENOMEM), ERROR_NOT_ENOUGH_MEMORY);
    }

    void computerName()
    {
        // Zero-filled and passed one byte less than its size, so the name stays terminated even if
        // gethostname cuts it short.
        char host[256] = {};
        QCOMPARE(::gethostname(host, sizeof host - 1), 0);
        const DWORD length = DWORD(qstrlen(host));

        char buffer[200];
        DWORD size = 200;
        QVERIFY(GetComputerNameA(buffer, &size));
        QCOMPARE(QByteArray(buffer), QByteArray(host));
        QCOMPARE(size, length);

        // Room for the name but not for its terminating zero is too small.
        size = length;
        QVERIFY(!GetComputerNameA(buffer, &size));
        QCOMPARE(GetLastError(), ERROR_BUFFER_OVERFLOW);
        // On overflow the size becomes the length the name needs with its terminator, so a
        // 5-character name reports 6, and that size then succeeds.
        QCOMPARE(size, length + 1);
        size = length + 1;
        QVERIFY(GetComputerNameA(buffer, &size));
    }

    // Each row gives the expected return value, last error and target contents; "<missing>" is
    // what readBytes is expected to give for a target that must not exist.
    void copyFile_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("failIfExists");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<DWORD>("error");
        QTest::addColumn<QByteArray>("targetAfter");
        QTest::newRow("new copy") << "timer.dat" << "new.bak" << false << true << ERROR_SUCCESS << QByteArray("table");
        QTest::newRow("replaces an older copy") << "timer.dat" << "old.bak" << false << true << ERROR_SUCCESS << QByteArray("table");
        QTest::newRow("keeps an older copy when asked") << "timer.dat" << "old.bak" << true << false << ERROR_FILE_EXISTS << QByteArray("old");
        QTest::newRow("missing source") << "none.dat" << "x.bak" << false << false << ERROR_FILE_NOT_FOUND << QByteArray("<missing>");
        QTest::newRow("source folder missing") << "no/none.dat" << "x.bak" << false << false << ERROR_PATH_NOT_FOUND << QByteArray("<missing>");
        QTest::newRow("target folder missing") << "timer.dat" << "no/x.bak" << false << false << ERROR_PATH_NOT_FOUND << QByteArray("<missing>");
        QTest::newRow("a folder as target") << "timer.dat" << "folder" << false << false << ERROR_ACCESS_DENIED << QByteArray("<missing>");
        QTest::newRow("a folder as source") << "folder" << "x.bak" << false << false << ERROR_ACCESS_DENIED << QByteArray("<missing>");
        QTest::newRow("a FIFO as source") << "pipe" << "x.bak" << false << false << ERROR_ACCESS_DENIED << QByteArray("<missing>");
    }
    void copyFile()
    {
        QFETCH(QString, source);
        QFETCH(QString, target);
        QFETCH(bool, failIfExists);
        QFETCH(bool, ok);
        QFETCH(DWORD, error);
        QFETCH(QByteArray, targetAfter);
        // Every row gets a fresh directory holding a 0640 source, an older backup, a folder and a
        // FIFO, so no row sees files left by another.
        QTemporaryDir d;
        writeBytes(d.filePath("timer.dat"), "table");
        QVERIFY(::chmod(QFile::encodeName(d.filePath("timer.dat")).constData(), 0640) == 0);
        writeBytes(d.filePath("old.bak"), "old");
        QDir(d.path()).mkdir("folder");
        QCOMPARE(::mkfifo(QFile::encodeName(d.filePath("pipe")).constData(), 0644), 0);

        // 77 is preset so a successful copy must set the last error to ERROR_SUCCESS itself, as
        // the rows expect.
        SetLastError(77);
        QCOMPARE(bool(CopyFileA(QFile::encodeName(d.filePath(source)).constData(),
                                QFile::encodeName(d.filePath(target)).constData(), failIfExists)), ok);
        QCOMPARE(GetLastError(), error);
        QCOMPARE(readBytes(d.filePath(target)), targetAfter);
        if (ok) {
            struct stat st;
            QVERIFY(::stat(QFile::encodeName(d.filePath(target)).constData(), &st) == 0);
            // The mode is checked only for the fresh target, which must take the source's 0640;
            // every successful copy, the replaced one included, must carry the source's
            // modification time.
            if (target == "new.bak")
                QCOMPARE(st.st_mode & 07777, 0640u);
            QCOMPARE(QFileInfo(d.filePath(target)).lastModified(), QFileInfo(d.filePath(source)).lastModified());
        }
        // No temporary file is left behind, whatever happened.
        for (const QString &name : QDir(d.path()).entryList(QDir::Files | QDir::Hidden))
            QVERIFY2(!name.endsWith(".tmp"), qPrintable(name));
    }

    void versionReportsTheNtFamily()
    {
        VersionInfo info;
        QVERIFY(GetVersionExA(&info));
        QCOMPARE(info.platformId, VER_PLATFORM_WIN32_NT);
        // A size of 4 is too small for VersionInfo, so the call fails with
        // ERROR_INSUFFICIENT_BUFFER, while the first call shows the default size is accepted.
        info.size = 4;
        QVERIFY(!GetVersionExA(&info));
        QCOMPARE(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    }
};

// QTEST_GUILESS_MAIN runs the slots under a QCoreApplication, and the moc include supplies the
// Q_OBJECT meta code for this class declared in the .cpp.
QTEST_GUILESS_MAIN(TestSystem)
#include "test_system.moc"
