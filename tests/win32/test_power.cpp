// Tokens, the shutdown privilege and ExitWindowsEx, always over a backend that performs nothing.
// The environment's choice of backend is checked in child processes of this test (never with
// the variable unset).
#include "win32/LastError.h"
#include "win32/Power.h"
#include "win32/System.h"

#include <QtTest>

#include <cstdio>

using namespace win32;

namespace {

// A backend that records what reaches it and answers "may" as told.
class Recorder : public PowerBackend {
public:
    // The answer to MayPowerOff is fixed for the recorder's lifetime; each test calls install()
    // for a fresh Recorder, so requests and asked start empty in every test.
    explicit Recorder(bool may) : may_(may) {}
    bool MayPowerOff() override
    {
        // Every query is counted, so a test can show that the backend was consulted even when no
        // request followed; withoutThePrivilegeNothingIsRequested expects the count to be above
        // zero.
        ++asked;
        return may_;
    }
    bool PowerOff(bool force) override
    {
        // The bool goes through the int overload of arg, so the text reads "force=0" or "force=1",
        // exactly the strings the _data rows compare against.
        requests << QString("poweroff force=%1").arg(force);
        // Reporting success lets ExitWindowsEx answer true, while nothing beyond this list entry
        // happens.
        return true;
    }
    bool Reboot(bool force) override
    {
        requests << QString("reboot force=%1").arg(force);
        return true;
    }
    // Requests in arrival order; tests compare the whole list, so an extra or repeated request
    // fails them.
    QStringList requests;
    int asked = 0;

private:
    // Only MayPowerOff reads this, and it never changes after construction.
    bool may_;
};

// The privilege steps and the shutdown call in the order the main form takes them; the result
// text is the one for the privilege steps, and exitAnswer gets the shutdown call's own answer.
QString shutdownSteps(UINT flags, BOOL *exitAnswer = nullptr)
{
    // Only the privilege steps overwrite this text; a failing ExitWindowsEx leaves it as it is and
    // reports through exitAnswer and the last error.
    QString result = "OK";
    VersionInfo version;
    // When the version query fails or the platform is not NT, the privilege steps are skipped and
    // the result stays "OK".
    if (GetVersionExA(&version) && version.platformId == VER_PLATFORM_WIN32_NT) {
        HANDLE token = 0;
        PrivilegeValue luid;
        // Both rights are needed: tokenRules shows that a token opened with TOKEN_QUERY alone
        // cannot be adjusted and fails with ERROR_ACCESS_DENIED.
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) {
            result = "Cannot open process token.";
        } else if (!LookupPrivilegeValueA(nullptr, "SeShutdownPrivilege", &luid)) {
            result = "Cannot find privilege value.";
            // The token was opened on this path, so it is closed here as well as in the branch
            // below.
            CloseHandle(token);
        } else {
            TokenPrivileges privileges;
            // One entry, the shutdown privilege, set to enabled; no other privilege of the token
            // is touched.
            privileges.privilegeCount = 1;
            privileges.privileges[0].value = luid;
            privileges.privileges[0].attributes = SE_PRIVILEGE_ENABLED;
            // The return value is not used: adjustReportsNotAllAssigned shows the call returning
            // true while leaving ERROR_NOT_ALL_ASSIGNED, so the last error decides the result.
            AdjustTokenPrivileges(token, false, &privileges, 0, nullptr, nullptr);
            // This needs the adjust call to set ERROR_SUCCESS on full success;
            // flagsReachTheBackend checks that the steps then end with "OK".
            if (GetLastError() != ERROR_SUCCESS)
                result = "Error adjusting process privileges.";
            CloseHandle(token);
        }
    }
    // The shutdown call runs whatever the privilege steps gave, so with the privilege missing it
    // still reaches the emulation and fails there with ERROR_PRIVILEGE_NOT_HELD.
    const BOOL answer = ExitWindowsEx(flags, 0);
    // Callers that pass no pointer only get the privilege text; the shutdown answer is then
    // visible only through GetLastError.
    if (exitAnswer)
        *exitAnswer = answer;
    return result;
}

// Child mode: "--shutdown <flags>" runs the steps with the backend the environment chose and
// prints the result, then the shutdown call's answer and its last error.
int childMain(UINT flags)
{
    // Without the variable the child returns 99 before any call, and the parent's check for exit
    // code 0 reports that as a failure.
    if (!qEnvironmentVariableIsSet("WENDELMARK_POWER_BACKEND"))
        return 99; // never the machine's own backend
    BOOL accepted = false;
    const QString result = shutdownSteps(flags, &accepted);
    // ExitWindowsEx is the last call in shutdownSteps, so the error printed here is the one it
    // left; the parent compares both lines exactly.
    std::printf("%s\nexit=%d error=%u\n", qPrintable(result), int(accepted), unsigned(GetLastError()));
    return 0;
}

} // namespace

// Each slot installs its own Recorder, so no test sees requests from another; the backend chosen
// by the environment is tested only in child processes.
class TestPower : public QObject {
    Q_OBJECT

    Recorder *install(bool may)
    {
        // Ownership passes to SetPowerBackend; the returned pointer is valid only until the next
        // install or cleanupTestCase replaces the backend.
        auto r = std::make_unique<Recorder>(may);
        Recorder *raw = r.get();
        SetPowerBackend(std::move(r));
        return raw;
    }

private slots:
    // A refusing recorder is in place before the first slot runs, so any test body runs over a
    // Recorder.
    void initTestCase() { install(false); }
    // The last backend left is the refusing one, not a Recorder this object created.
    void cleanupTestCase() { SetPowerBackend(MakeRefusingPowerBackend()); }

    void flagsReachTheBackend_data()
    {
        // Flags are stored as UINT so they reach shutdownSteps without any conversion.
        QTest::addColumn<UINT>("flags");
        QTest::addColumn<QString>("request");
        QTest::newRow("shut down and power off") << (EWX_SHUTDOWN | EWX_POWEROFF) << "poweroff force=0";
        QTest::newRow("forced power off") << (EWX_SHUTDOWN | EWX_POWEROFF | EWX_FORCE) << "poweroff force=1";
        QTest::newRow("reboot") << EWX_REBOOT << "reboot force=0";
        QTest::newRow("forced reboot") << (EWX_REBOOT | EWX_FORCE) << "reboot force=1";
        QTest::newRow("shutdown alone powers off") << EWX_SHUTDOWN << "poweroff force=0";
    }
    void flagsReachTheBackend()
    {
        QFETCH(UINT, flags);
        QFETCH(QString, request);
        // With the recorder answering true, the privilege step succeeds, so the result is "OK" and
        // the request passes through to the backend.
        Recorder *backend = install(true);
        QCOMPARE(shutdownSteps(flags), QString("OK"));
        // A successful shutdown call must leave ERROR_SUCCESS; an error kept from an earlier step
        // would make this comparison fail.
        QCOMPARE(GetLastError(), ERROR_SUCCESS);
        // Exactly one request, in the form Recorder writes it, such as "reboot force=1" for
        // EWX_REBOOT | EWX_FORCE.
        QCOMPARE(backend->requests, QStringList{request});
    }

    void withoutThePrivilegeNothingIsRequested()
    {
        // With the recorder answering false, enabling the privilege fails and the steps report the
        // adjust error.
        Recorder *backend = install(false);
        QCOMPARE(shutdownSteps(EWX_SHUTDOWN | EWX_POWEROFF), QString("Error adjusting process privileges."));
        QCOMPARE(GetLastError(), ERROR_PRIVILEGE_NOT_HELD); // the shutdown call failed
        // The backend was still asked, which shows that its answer is what keeps the privilege
        // away.
        QVERIFY(backend->asked > 0);
        // Nothing reached PowerOff or Reboot.
        QCOMPARE(backend->requests, QStringList());
    }

    void adjustReportsNotAllAssigned()
    {
        // A refusing backend makes the adjust call report ERROR_NOT_ALL_ASSIGNED instead of
        // ERROR_SUCCESS.
        install(false);
        HANDLE token = 0;
        QVERIFY(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token));
        PrivilegeValue luid;
        QVERIFY(LookupPrivilegeValueA(nullptr, "SeShutdownPrivilege", &luid));
        TokenPrivileges privileges;
        privileges.privilegeCount = 1;
        privileges.privileges[0] = {luid, SE_PRIVILEGE_ENABLED};
        QVERIFY(AdjustTokenPrivileges(token, false, &privileges, 0, nullptr, nullptr)); // the call succeeds
        // The partial result shows only in the last error, which is why shutdownSteps checks
        // GetLastError and not the return value.
        QCOMPARE(GetLastError(), ERROR_NOT_ALL_ASSIGNED);
        char text[512];
        // The system message table must hold a text for this code; FormatMessageA returns its
        // length, so zero would mean no text.
        QVERIFY(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, GetLastError(), 0, text, sizeof text, nullptr) > 0);
        QVERIFY(CloseHandle(token));
        // A handle is valid for one close only; the second close must fail and set
        // ERROR_INVALID_HANDLE.
        QVERIFY(!CloseHandle(token));
        QCOMPARE(GetLastError(), ERROR_INVALID_HANDLE);
    }

    void privilegeSteps_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("found");
        QTest::newRow("shutdown") << QByteArray("SeShutdownPrivilege") << true;
        // The privilege name is matched without regard to case.
        QTest::newRow("other case") << QByteArray("seshutdownprivilege") << true;
        QTest::newRow("unknown") << QByteArray("SeDebugPrivilege") << false;
        // An empty name is an unknown privilege and is not treated as a default.
        QTest::newRow("empty") << QByteArray("") << false;
    }
    void privilegeSteps()
    {
        QFETCH(QByteArray, name);
        QFETCH(bool, found);
        PrivilegeValue luid;
        QCOMPARE(bool(LookupPrivilegeValueA(nullptr, name.constData(), &luid)), found);
        // Success sets the last error to ERROR_SUCCESS and failure sets ERROR_NO_SUCH_PRIVILEGE,
        // so a stale value from an earlier row cannot pass.
        QCOMPARE(GetLastError(), found ? ERROR_SUCCESS : ERROR_NO_SUCH_PRIVILEGE);
        if (!found) {
            char text[512];
            QVERIFY(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, GetLastError(), 0, text, sizeof text, nullptr) > 0);
            // System message texts end with CR LF, so a caller that shows them needs to strip the
            // line end.
            QVERIFY(QByteArray(text).endsWith("\r\n"));
        }
    }

    void tokenRules()
    {
        install(true);
        HANDLE token = 0;
        // A handle value that GetCurrentProcess did not return is refused, and no token handle is
        // produced.
        QVERIFY(!OpenProcessToken(12345, TOKEN_QUERY, &token));
        QCOMPARE(GetLastError(), ERROR_INVALID_HANDLE);
        QVERIFY(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
        TokenPrivileges privileges;
        privileges.privilegeCount = 1;
        // Here the system name is an empty string rather than nullptr, and the looked-up value
        // goes straight into the privilege entry.
        LookupPrivilegeValueA("", "SeShutdownPrivilege", &privileges.privileges[0].value);
        privileges.privileges[0].attributes = SE_PRIVILEGE_ENABLED;
        // Without the adjust right the token cannot be changed.
        QVERIFY(!AdjustTokenPrivileges(token, false, &privileges, 0, nullptr, nullptr));
        QCOMPARE(GetLastError(), ERROR_ACCESS_DENIED);
        // After the close the same value is no longer a token; the adjust call below must notice
        // that before it checks any rights.
        QVERIFY(CloseHandle(token));
        QVERIFY(!AdjustTokenPrivileges(token, false, &privileges, 0, nullptr, nullptr));
        QCOMPARE(GetLastError(), ERROR_INVALID_HANDLE);
        // Nothing enabled the privilege in this test, although the recorder would allow it, so the
        // refusal comes from the token state alone.
        QVERIFY(!ExitWindowsEx(EWX_REBOOT, 0)); // the privilege was never enabled
        QCOMPARE(GetLastError(), ERROR_PRIVILEGE_NOT_HELD);
    }

    void disablingTakesThePrivilegeAway()
    {
        Recorder *backend = install(true);
        // The full steps first enable the privilege, and this reboot reaches the recorder.
        QCOMPARE(shutdownSteps(EWX_REBOOT), QString("OK"));
        HANDLE token = 0;
        QVERIFY(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token));
        // With the disable-all flag and no new state, every privilege of the process token is
        // withdrawn, including the one just enabled.
        QVERIFY(AdjustTokenPrivileges(token, true, nullptr, 0, nullptr, nullptr));
        CloseHandle(token);
        // Reboot and logoff are both refused once the privilege is gone, so the recorder keeps
        // only the first request.
        QVERIFY(!ExitWindowsEx(EWX_REBOOT, 0));
        QVERIFY(!ExitWindowsEx(EWX_LOGOFF, 0));
        QCOMPARE(backend->requests, QStringList{"reboot force=0"});
    }

    void environmentChoosesTheBackend_data()
    {
        QTest::addColumn<QString>("choice"); // %1: the record file
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("exit"); // the shutdown call's answer and last error
        QTest::addColumn<QByteArray>("recorded");
        const QString accepted = "exit=1 error=0";
        // The text the child prints when the privilege step fails and the shutdown call is
        // refused.
        const QString notHeld = QString("exit=0 error=%1").arg(ERROR_PRIVILEGE_NOT_HELD);
        const QString privilege = "Error adjusting process privileges.";
        // "record:" followed by a path writes each request as a line to that file; the child's
        // flags give a forced power-off.
        QTest::newRow("record") << "record:%1" << "OK" << accepted << QByteArray("poweroff force=1\n");
        // With record-refuse the privilege step succeeds and the request is recorded, yet the
        // shutdown call answers 0 with ERROR_ACCESS_DENIED.
        QTest::newRow("record, the request refused")
            << "record-refuse:%1" << "OK" << QString("exit=0 error=%1").arg(ERROR_ACCESS_DENIED)
            << QByteArray("poweroff force=1\n");
        // Every other value, including an empty one or a record choice without a file, falls back
        // to refusing: the privilege step fails and no file is written.
        QTest::newRow("refuse") << "refuse" << privilege << notHeld << QByteArray();
        QTest::newRow("unknown value refuses") << "real" << privilege << notHeld << QByteArray();
        QTest::newRow("empty value refuses") << "" << privilege << notHeld << QByteArray();
        QTest::newRow("record without a file refuses") << "record:" << privilege << notHeld << QByteArray();
        QTest::newRow("record-refuse without a file refuses") << "record-refuse:" << privilege << notHeld << QByteArray();
    }
    void environmentChoosesTheBackend()
    {
        QFETCH(QString, choice);
        QFETCH(QString, result);
        QFETCH(QString, exit);
        QFETCH(QByteArray, recorded);
        // A new temporary folder for each row, so the record file exists only if this row's child
        // wrote it.
        QTemporaryDir d;
        const QString file = d.filePath("power.log");
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // "%1" is replaced by the record file's path only in the rows that name one; the other
        // values are passed on as they stand.
        env.insert("WENDELMARK_POWER_BACKEND", choice.contains("%1") ? choice.arg(file) : choice);
        child.setProcessEnvironment(env);
        // The test program starts itself; main sees "--shutdown" and runs childMain instead of the
        // test slots.
        child.start(QCoreApplication::applicationFilePath(), {"--shutdown", "13"});
        QVERIFY(child.waitForFinished(30000));
        // Exit code 0 also shows that the child saw the variable, since childMain returns 99
        // without it.
        QCOMPARE(child.exitCode(), 0);
        // trimmed drops the final newline printf wrote, leaving the result line, a newline and the
        // exit line.
        QCOMPARE(QString::fromUtf8(child.readAllStandardOutput()).trimmed(), result + "\n" + exit);
        QFile f(file);
        // A file that was never created reads as an empty byte array, which is what the refusing
        // rows expect.
        QCOMPARE(f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray(), recorded);
    }
};

int main(int argc, char **argv)
{
    // The child check comes before QCoreApplication and qExec, so a child never runs test slots;
    // it needs exactly two arguments after the program name.
    if (argc == 3 && qstrcmp(argv[1], "--shutdown") == 0)
        return childMain(UINT(QByteArray(argv[2]).toUInt()));
    QCoreApplication app(argc, argv);
    TestPower test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_power.moc"
