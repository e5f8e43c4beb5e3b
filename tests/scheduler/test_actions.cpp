// The main form's actions: show modes and shell results, real starts of a script (arguments
// arrive split, shell syntax stays data, long UTF-8 texts arrive whole), the shutdown privilege
// steps and flags over a recording power backend, the last error's text, and the failure mail
// as it reaches MAPISendMail and a recording sendmail; then the same actions on the main form,
// and its "&Starten" button over the two views of the schedule.
#include "ScheduleFixture.h"

#include "scheduler/Actions.h"
#include "scheduler/UfrmCountdown.h"
#include "support/Folders.h"
#include "support/PowerRecorder.h"

#include "db/DBISAM.h"
#include "tables/UtblTimer.h"
#include "win32/LastError.h"

#include <QtTest>

using namespace win32;
using wmtest::gridTo;
using wmtest::storeEntries;
using wmtest::writeProgram;

namespace {

// Gets the platform layer's own text for an error code through FormatMessageA, so the expected
// texts follow whatever the system gives rather than a fixed wording; when the call returns zero
// the result is an empty string.
QString systemText(DWORD code)
{
    // The returned length is not used: the text is read from the buffer up to its terminating zero
    // byte.
    char buffer[512];
    return FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code, 0, buffer, sizeof buffer, nullptr)
               ? QString::fromUtf8(buffer)
               : QString();
}

// A program that writes its arguments, each ended by a zero byte, to out.
QByteArray argumentRecorder(const QString &out)
{
    // The script writes all arguments to out.part and then renames it to out. The tests poll only
    // for out to exist, so the rename makes the file appear whole in one step and no test reads
    // half-written arguments.
    return "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" + QFile::encodeName(out) +
           ".part'\nmv '" +
           QFile::encodeName(out) + ".part' '" + QFile::encodeName(out) + "'\n";
}

// Gives the single entry "<not run>" when the file is missing, so a comparison with the expected
// list shows plainly that the program never ran instead of failing on an empty list.
QByteArrayList readArguments(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {"<not run>"};
    // Every argument ends in a zero byte, so splitting leaves one empty piece after the last one:
    // "-v\0x\0" splits into "-v", "x" and "".
    QByteArrayList args = f.readAll().split('\0');
    // Drops that trailing empty piece. With no arguments the file is empty, splitting gives one
    // empty piece, and removing it leaves the empty list that the "none" row expects.
    args.removeLast();
    return args;
}

// What reached MAPISendMail, copied while the call lasted.
struct SentMail {
    // Counts the calls to the sender, so a test can require exactly one.
    int calls = 0;
    // Session, flags and reserved start at 99 and not at 0. A later check for zero then passes
    // only if the call really wrote zero.
    mapi::LHANDLE session = 99;
    std::uintptr_t window = 0;
    mapi::FLAGS flags = 99;
    mapi::ULONG reserved = 99;
    // Copies of the structures as they were during the call. Their texts are copied as bytes
    // below, so comparisons never depend on memory the sender owns after the call.
    mapi::MapiMessage message;
    mapi::MapiRecipDesc from, to;
    std::optional<mapi::MapiFileDesc> file;
    QByteArray subject, note, fromName, fromAddress, toName, toAddress, filePath, fileName;
    // Filled from the message's pointer fields: one list must hold only null pointers and the
    // other only non-null ones.
    QList<const void *> pointersThatMustBeNull, textsThatMustBeSet;

    // Builds a sender that records everything into this object and then returns answer as the MAPI
    // result code, so tests choose the code that SendMail goes on to interpret. The lambda
    // captures this, so the SentMail must outlive every call of the sender.
    actions::MailSender sender(mapi::ULONG answer)
    {
        return [this, answer](mapi::LHANDLE s, std::uintptr_t w, const mapi::MapiMessage *m, mapi::FLAGS f,
                              mapi::ULONG r) {
            // Incremented first, so even a call that goes on to fail in the copying is counted.
            ++calls;
            session = s, window = w, flags = f, reserved = r;
            message = *m;
            // Only the first recipient is copied; the test checks separately that recipCount is 1.
            from = *m->originator;
            to = m->recips[0];
            subject = m->subject, note = m->noteText;
            fromName = from.name, fromAddress = from.address, toName = to.name, toAddress = to.address;
            // Fields that are expected to stay unset (message type, received date, conversation,
            // entry IDs) are recorded to be checked against null afterwards.
            pointersThatMustBeNull = {m->messageType, m->dateReceived, m->conversationId, from.entryId, to.entryId};
            textsThatMustBeSet = {m->subject, m->noteText, from.name, from.address, to.name, to.address};
            // Cleared at every call, so a call without an attachment never shows the file of an
            // earlier call.
            file.reset();
            // A null files pointer means no attachment; only the first file is taken.
            if (m->files) {
                file = m->files[0];
                filePath = file->pathName, fileName = file->fileName;
                // The file's type must be null as well, and its path and name must be set, so the
                // two lists grow only when an attachment was sent.
                pointersThatMustBeNull << file->fileType;
                textsThatMustBeSet << file->pathName << file->fileName;
            }
            // The chosen code is handed back to SendMail, which turns it into the result text.
            return answer;
        };
    }
};

// An inactive entry that is not due, as another program (or an earlier run) would have stored it;
// the tests start it by hand.
wmtest::Entry idle(const QString &pfad, const QVariant &paramter, const QVariant &windowState)
{
    // Startzeit 50000.25 lies about 4636 days after the tests' clock (Now0 is 45364 plus 13
    // hours), and Aktiv "N" switches the entry off, so no tick starts it;
    // startButtonStartsTheGridsEntry checks that 50000.25 is still stored after a manual start.
    return wmtest::Entry(pfad, 50000.25).withAktiv(QStringLiteral("N")).withParamter(paramter).withWindowState(windowState);
}

} // namespace

// Runs the action functions directly and on a started main form. One temporary folder serves all
// slots, and the power recorder writes into powerRequests.
class TestActions : public QObject {
    Q_OBJECT

    wmtest::TempFolder dir;
    // The requests that reached the recording power backend, as texts such as "poweroff force=0"
    // or "reboot force=1".
    QStringList powerRequests;

    // Replaces the power backend with a recorder that appends to powerRequests. may says whether
    // it grants the privilege to power off; slots that set true put false back before they end.
    void usePower(bool may) { SetPowerBackend(std::make_unique<wmtest::PowerRecorder>(&powerRequests, may)); }

private slots:
    // Runs once before the first slot; later slots rely on the recorder and the XDG setting made
    // here.
    void initTestCase()
    {
        // Before anything could reach the machine's own backend.
        usePower(false);
        // Every later path is built inside this folder, so nothing runs without it.
        QVERIFY(dir.isValid());
        // Never the machine's own autostart folder.
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(dir.file("xdg")));
    }
    // Runs before every data row, so each row counts only its own power requests.
    void init() { powerRequests.clear(); }
    // Resets the sendmail path that several slots point at scripts in temporary folders.
    void cleanupTestCase() { mapi::SetSendmailPathForTesting(QStringLiteral("/usr/sbin/sendmail")); }

    // ---- starting a file ----

    void showModeByWindowState_data()
    {
        QTest::addColumn<QString>("windowState");
        QTest::addColumn<int>("mode");
        QTest::newRow("Standard") << "Standard" << SW_SHOW;
        QTest::newRow("versteckt") << "versteckt" << SW_HIDE;
        QTest::newRow("maximiert") << "maximiert" << SW_SHOWMAXIMIZED;
        QTest::newRow("minimiert") << "minimiert" << SW_MINIMIZE;
        // Only the exact lower-case words (and "Standard" with its capital) select a mode. A
        // change of case, a blank at either end, an empty text or any other word gives
        // SW_SHOWDEFAULT.
        QTest::newRow("capital first letter") << "Minimiert" << SW_SHOWDEFAULT;
        QTest::newRow("leading blank") << " minimiert" << SW_SHOWDEFAULT;
        QTest::newRow("trailing blank") << "Standard " << SW_SHOWDEFAULT;
        QTest::newRow("empty") << "" << SW_SHOWDEFAULT;
        QTest::newRow("other word") << "normal" << SW_SHOWDEFAULT;
    }
    void showModeByWindowState()
    {
        QFETCH(QString, windowState);
        QFETCH(int, mode);
        // ShowModeFor is a pure mapping, so each row needs no file and no window.
        QCOMPARE(actions::ShowModeFor(windowState), mode);
    }

    void resultByShellValue_data()
    {
        QTest::addColumn<qintptr>("value");
        QTest::addColumn<QString>("text");
        // A shell value of 0 has its own text, apart from the small error codes below.
        QTest::newRow("0") << qintptr(0) << "Kein Speicher oder Resourcen mehr";
        QTest::newRow("2") << qintptr(2) << "Datei nicht gefunden";
        QTest::newRow("3") << qintptr(3) << "Pfad nicht gefunden";
        QTest::newRow("5") << qintptr(5) << "Zugriff verweigert";
        QTest::newRow("8") << qintptr(8) << "Zu wenig Speicher";
        QTest::newRow("11") << qintptr(11) << "Fehlerhafte Datei";
        QTest::newRow("26") << qintptr(26) << "Datei bereits benutzt";
        QTest::newRow("27") << qintptr(27) << "Verknüpfung fehlerhaft";
        QTest::newRow("28") << qintptr(28) << "DDE Timeout";
        QTest::newRow("29") << qintptr(29) << "DDE Transaktionsfehler";
        QTest::newRow("30") << qintptr(30) << "DDE Fehler";
        QTest::newRow("31") << qintptr(31) << "Keine Verknüpfung";
        QTest::newRow("32") << qintptr(32) << "DLL nicht gefunden";
        // Values up to 32 that are not listed above, all values above 32 and negative values all
        // count as success and give "OK".
        for (qintptr ok : {1, 4, 6, 7, 9, 10, 12, 25, 33, 42, 1000})
            QTest::newRow(qPrintable(QString("%1 is success").arg(ok))) << ok << "OK";
        QTest::newRow("negative") << qintptr(-1) << "OK";
    }
    void resultByShellValue()
    {
        QFETCH(qintptr, value);
        QFETCH(QString, text);
        // ShellResultText only maps the value; nothing is started.
        QCOMPARE(actions::ShellResultText(value), text);
    }

    void startedProgramGetsItsParametersAsData_data()
    {
        QTest::addColumn<QString>("parameters");
        QTest::addColumn<QByteArrayList>("arguments");
        QTest::newRow("none") << "" << QByteArrayList{};
        // Parameters are split at blanks and double quotes keep words together. Single quotes are
        // ordinary characters, and two blanks in a row make no empty argument: 'x  y' arrives as
        // 'x and y'.
        QTest::newRow("split at blanks, double quotes kept together")
            << "-v \"zwei Wörter\" 'x  y'" << QByteArrayList{"-v", "zwei Wörter", "'x", "y'"};
        QTest::newRow("an apostrophe is a character") << "it's \"Tom's Datei.txt\""
                                                      << QByteArrayList{"it's", "Tom's Datei.txt"};
        QTest::newRow("Windows paths keep their backslashes")
            << "C:\\Daten\\ \"D:\\Neuer Ordner\\\\\"" << QByteArrayList{"C:\\Daten\\", "D:\\Neuer Ordner\\"};
        // A semicolon and the words after it reach the program as four plain arguments instead of
        // a second command.
        QTest::newRow("a command after ;") << "; rm -rf ~" << QByteArrayList{";", "rm", "-rf", "~"};
        // Command substitution, backticks and the pipe are split at blanks like any text, so each
        // part arrives as a separate literal argument.
        QTest::newRow("substitution and pipe")
            << "$(touch PWNED) `touch PWNED` | touch PWNED"
            << QByteArrayList{"$(touch", "PWNED)", "`touch", "PWNED`", "|", "touch", "PWNED"};
        // 50 characters of two bytes each: well past the 55-byte buffer, yet whole.
        QTest::newRow("50 characters in 100 bytes") << QString(50, QChar(0xFC))
                                                    << QByteArrayList{QString(50, QChar(0xFC)).toUtf8()};
    }
    // Each row starts the recording script with its parameters and compares the arguments that
    // arrived, one by one.
    void startedProgramGetsItsParametersAsData()
    {
        QFETCH(QString, parameters);
        QFETCH(QByteArrayList, arguments);
        const QString out = dir.file("args");
        // Removes the file left by an earlier row, so the wait below is satisfied only by this
        // row's run.
        QFile::remove(out);
        const QString program = writeProgram(dir.file("record.sh"), argumentRecorder(out));
        // Run from the test folder, so that a command that did run would leave PWNED there.
        wmtest::CurrentFolder here(dir.path());
        // StartFile returns "OK" once the program has been launched; its output appears later,
        // hence the wait of up to 10 seconds below.
        QCOMPARE(actions::StartFile(nullptr, program, parameters, "Standard"), QString("OK"));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(out), 10000);
        QCOMPARE(readArguments(out), arguments);
        // Had any shell syntax been run, the file PWNED would have been created in the current
        // folder, which is the test folder.
        QVERIFY(!dir.exists("PWNED"));
    }

    void longUtf8PathStartsWhole()
    {
        // 200 characters, the most the field holds, in far more than the 255-byte buffer.
        const QString base = dir.path() + "/" + QString(100, QChar(0xE4)) + "/";
        // The file name fills the path up to 200 characters: base.size() plus (200 - base.size() -
        // 3) plus 3 for ".sh". The 100 characters ä alone take 200 bytes in UTF-8, so with the
        // folder and the ö characters the path passes 255 bytes.
        const QString path = base + QString(200 - base.size() - 3, QChar(0xF6)) + ".sh";
        QCOMPARE(path.size(), 200);
        // Checks the premise of the test: the UTF-8 form of the path is longer than 255 bytes.
        QVERIFY(path.toUtf8().size() > 255);
        const QString out = dir.file("long-args");
        // A non-empty result is taken as the sign that the script was written at the long path.
        QVERIFY(!writeProgram(path, argumentRecorder(out)).isEmpty());
        // "minimiert" only chooses the show mode; the argument must still arrive intact.
        QCOMPARE(actions::StartFile(nullptr, path, "eins", "minimiert"), QString("OK"));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(out), 10000);
        QCOMPARE(readArguments(out), QByteArrayList{"eins"});
    }

    void failedStartsGiveTheirText_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("text");
        // Each failure gives the same text that ShellResultText has for its shell value.
        QTest::newRow("missing file") << "missing.sh" << "Datei nicht gefunden";
        QTest::newRow("missing folder") << "no-such-folder/x.sh" << "Pfad nicht gefunden";
        // A shutdown keyword given as a path is looked up as a file and fails like any missing
        // file.
        QTest::newRow("a keyword is a file name") << "Neustart" << "Datei nicht gefunden";
        QTest::newRow("script without execute bit") << "plain.sh" << "Zugriff verweigert";
        // An empty path fails as a missing file and starts nothing.
        QTest::newRow("empty path") << "" << "Datei nicht gefunden";
    }
    void failedStartsGiveTheirText()
    {
        QFETCH(QString, path);
        QFETCH(QString, text);
        dir.write("plain.sh", "#!/bin/sh\ntouch PWNED\n"); // no execute bit, also not for root
        wmtest::CurrentFolder here(dir.path());
        // Relative paths are resolved against the test folder, because CurrentFolder has made it
        // the working folder.
        QCOMPARE(actions::StartFile(nullptr, path, QString(), "Standard"), text);
        // Proves that no failed start ran the plain script.
        QVERIFY(!dir.exists("PWNED"));
    }

    // ---- shutting down ----

    void flagsBySwitches_data()
    {
        QTest::addColumn<bool>("restart");
        QTest::addColumn<bool>("forced");
        QTest::addColumn<bool>("powerOff");
        QTest::addColumn<uint>("flags");
        // The rows show how the switches add up: a plain shutdown gives 1, forcing adds 4, power
        // off adds 8, and a restart gives 2 in place of 1.
        QTest::newRow("herunterfahren") << false << false << true << 9u;
        QTest::newRow("herunterfahren hart") << false << true << true << 13u;
        QTest::newRow("Neustart") << true << false << false << 2u;
        QTest::newRow("Neustart hart") << true << true << false << 6u;
        // With restart set, power off is ignored: the flags stay 2, as for a restart without it.
        QTest::newRow("power off ignored on restart") << true << false << true << 2u;
        QTest::newRow("shut down without power off") << false << false << false << 1u;
        QTest::newRow("forced shut down") << false << true << false << 5u;
    }
    void flagsBySwitches()
    {
        QFETCH(bool, restart);
        QFETCH(bool, forced);
        QFETCH(bool, powerOff);
        QFETCH(uint, flags);
        QCOMPARE(actions::ShutdownFlags(restart, forced, powerOff), flags);
    }

    // The request carries the flags of the switches and reaches the power backend.
    void theRequestCarriesTheSwitchesFlags_data()
    {
        QTest::addColumn<bool>("restart");
        QTest::addColumn<bool>("forced");
        QTest::addColumn<bool>("powerOff");
        // The three bits of 0 to 7 give all eight combinations of switches: bit 0 is restart, bit
        // 1 forced, bit 2 power off. For example, 5 means restart and power off, without forcing.
        for (int bits = 0; bits < 8; ++bits)
            QTest::addRow("restart %d, forced %d, power off %d", bits & 1, (bits >> 1) & 1, (bits >> 2) & 1)
                << bool(bits & 1) << bool(bits & 2) << bool(bits & 4);
    }
    void theRequestCarriesTheSwitchesFlags()
    {
        QFETCH(bool, restart);
        QFETCH(bool, forced);
        QFETCH(bool, powerOff);
        // The recorder grants the privilege, so the request gets through to it.
        usePower(true);
        actions::ShutdownCalls calls = actions::ShutdownCalls::Platform();
        QList<UINT> exitFlags;
        // Records the flags and the reserved word, then passes the call on to the platform's
        // ExitWindowsEx, which reaches the recorder.
        calls.ExitWindowsEx = [&](UINT f, DWORD reserved) {
            exitFlags << f << reserved;
            return win32::ExitWindowsEx(f, reserved);
        };
        QCOMPARE(actions::ShutdownComputer(restart, forced, powerOff, calls), QString("OK"));
        // Exactly one call, carrying the flags that ShutdownFlags computes for the same switches
        // and a reserved word of 0.
        QCOMPARE(exitFlags, (QList<UINT>{actions::ShutdownFlags(restart, forced, powerOff), 0}));
        QCOMPARE(powerRequests.size(), 1);
        // Puts back the recorder without the privilege for the next row.
        usePower(false);
    }

    void privilegeSteps_data()
    {
        QTest::addColumn<QString>("failing");
        QTest::addColumn<bool>("mayPowerOff");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("requests");
        // "exit 9" carries the flags of a power off without forcing, as in the row
        // "herunterfahren" of flagsBySwitches, and that is what privilegeSteps asks for.
        const QStringList all{"open", "lookup", "adjust", "close", "exit 9"};
        QTest::newRow("privilege held") << "" << true << "OK" << all << QStringList{"poweroff force=0"};
        // Without the privilege every step still runs and the request is still made, but the
        // backend records nothing and the result is the text of the privilege step.
        QTest::newRow("privilege not held: still asked, refused by the system")
            << "" << false << "Error adjusting process privileges." << all << QStringList{};
        // When the token cannot be opened there is nothing to close. ExitWindowsEx is still
        // called, yet no request is recorded, and the result brackets the system's text for the
        // code that was set.
        QTest::newRow("token cannot be opened")
            << "open" << true << "Cannot open process token. [" + systemText(ERROR_ACCESS_DENIED) + "]"
            << QStringList{"open", "exit 9"} << QStringList{};
        // When the lookup fails, the token that was opened is closed before the exit call.
        QTest::newRow("privilege cannot be looked up: token closed")
            << "lookup" << true << "Cannot find privilege value. [" + systemText(ERROR_NO_SUCH_PRIVILEGE) + "]"
            << QStringList{"open", "lookup", "close", "exit 9"} << QStringList{};
        // Here the request without the privilege is refused, and that is reported.
        QTest::newRow("not the NT family: no token")
            << "version" << true << "System lehnt Herunterfahren ab" << QStringList{"exit 9"} << QStringList{};
    }
    // Each platform call is wrapped to append its name to seen and then forward to the real call,
    // so the test checks the order of the steps as well as their result.
    void privilegeSteps()
    {
        QFETCH(QString, failing);
        QFETCH(bool, mayPowerOff);
        QFETCH(QString, result);
        QFETCH(QStringList, steps);
        QFETCH(QStringList, requests);
        usePower(mayPowerOff);
        QStringList seen;
        actions::ShutdownCalls calls = actions::ShutdownCalls::Platform();
        // Makes the real version call and then, for the "version" row only, reports a non-NT
        // platform.
        calls.GetVersionEx = [&](VersionInfo *info) {
            const BOOL ok = GetVersionExA(info);
            if (failing == "version")
                info->platformId = VER_PLATFORM_WIN32_WINDOWS;
            return ok;
        };
        // A failing step sets its error code before returning false, so ShutdownComputer finds
        // that code when it builds its message.
        calls.OpenProcessToken = [&](HANDLE process, DWORD access, HANDLE *token) -> BOOL {
            seen << "open";
            if (failing == "open") {
                SetLastError(ERROR_ACCESS_DENIED);
                return false;
            }
            // Opening also fails unless the access asked for is exactly the right to adjust
            // privileges together with the right to query.
            return access == (TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY) && OpenProcessToken(process, access, token);
        };
        calls.LookupPrivilegeValue = [&](const char *system, const char *name, PrivilegeValue *value) -> BOOL {
            seen << "lookup";
            if (failing == "lookup") {
                SetLastError(ERROR_NO_SUCH_PRIVILEGE);
                return false;
            }
            return LookupPrivilegeValueA(system, name, value);
        };
        calls.AdjustTokenPrivileges = [&](HANDLE token, BOOL disableAll, const TokenPrivileges *state, DWORD length,
                                          TokenPrivileges *previous, DWORD *returned) {
            seen << "adjust";
            return AdjustTokenPrivileges(token, disableAll, state, length, previous, returned);
        };
        calls.CloseHandle = [&](HANDLE handle) {
            seen << "close";
            return CloseHandle(handle);
        };
        calls.ExitWindowsEx = [&](UINT flags, DWORD reserved) {
            seen << QString("exit %1").arg(flags);
            return ExitWindowsEx(flags, reserved);
        };
        // Not a restart, not forced, power off: the flags are 9, hence "exit 9" in the expected
        // steps.
        const QString got = actions::ShutdownComputer(false, false, true, calls);
        QCOMPARE(got, result);
        QCOMPARE(seen, steps);
        QCOMPARE(powerRequests, requests);
        // Only the token and lookup failures put the system text inside square brackets.
        if (failing == "open" || failing == "lookup") {
            // The system text keeps its line break, so "]" stands on a line of its own.
            QVERIFY(got.endsWith("\r\n]"));
            QVERIFY(!got.contains("[\r\n"));
        }
        // Puts the recorder without the privilege back for the next row.
        usePower(false);
    }

    // A request that the system refuses (a program holds the shutdown up, or its policy says no)
    // leaves the computer on: a failure, said within the 30 characters that the log keeps. Without
    // the privilege the privilege step's text stays.
    void aRefusedRequestIsAFailure_data()
    {
        QTest::addColumn<bool>("restart");
        QTest::addColumn<bool>("forced");
        QTest::addColumn<bool>("mayPowerOff");
        QTest::addColumn<QString>("result");
        QTest::newRow("power off") << false << false << true << "System lehnt Herunterfahren ab";
        QTest::newRow("forced power off") << false << true << true << "System lehnt Herunterfahren ab";
        QTest::newRow("restart") << true << false << true << "System lehnt Neustart ab";
        QTest::newRow("forced restart") << true << true << true << "System lehnt Neustart ab";
        QTest::newRow("the privilege missing as well")
            << false << false << false << "Error adjusting process privileges.";
    }
    void aRefusedRequestIsAFailure()
    {
        QFETCH(bool, restart);
        QFETCH(bool, forced);
        QFETCH(bool, mayPowerOff);
        QFETCH(QString, result);
        // The third argument makes the recorder refuse every request, even one it has privilege
        // for.
        SetPowerBackend(std::make_unique<wmtest::PowerRecorder>(&powerRequests, mayPowerOff, false));
        // Power off is requested exactly when the run is not a restart.
        QCOMPARE(actions::ShutdownComputer(restart, forced, !restart), result);
        // With the privilege the request is recorded once and then refused; without it no request
        // is recorded.
        QCOMPARE(powerRequests.size(), mayPowerOff ? 1 : 0); // asked for, then refused
        // "System lehnt Herunterfahren ab" has exactly 30 characters (6 + 1 + 5 + 1 + 14 + 1 + 2),
        // the longest of the refusal texts.
        if (mayPowerOff)
            QVERIFY(result.size() <= 30);
        usePower(false);
    }

    void lastErrorTextAsTheSystemGivesIt_data()
    {
        QTest::addColumn<uint>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("not all assigned") << uint(ERROR_NOT_ALL_ASSIGNED) << systemText(ERROR_NOT_ALL_ASSIGNED);
        QTest::newRow("access denied") << uint(ERROR_ACCESS_DENIED) << systemText(ERROR_ACCESS_DENIED);
        QTest::newRow("success") << uint(ERROR_SUCCESS) << systemText(ERROR_SUCCESS);
        // A code the system has no text for gives a fixed fallback text with the number, still
        // ending in CR LF.
        QTest::newRow("code without a text") << 987654u << "Systemfehler 987654\r\n";
    }
    void lastErrorTextAsTheSystemGivesIt()
    {
        QFETCH(uint, code);
        QFETCH(QString, text);
        // Guards the expectation: an empty systemText would make the comparison pass on an empty
        // result.
        QVERIFY(!text.isEmpty());
        // LastErrorText reads the code that was set just before it.
        SetLastError(code);
        const QString got = actions::LastErrorText();
        QCOMPARE(got, text);
        // Every text, the fallback included, keeps the line break that ends the system text.
        QVERIFY(got.endsWith("\r\n"));
    }

    // ---- failure mail ----

    void mailMessageAsHandedToMapi_data()
    {
        QTest::addColumn<QString>("attachmentPath");
        QTest::addColumn<QString>("attachmentName");
        QTest::addColumn<bool>("showDialog");
        QTest::addColumn<uint>("flags");
        QTest::newRow("as the tick sends it") << "" << "" << false << 0u;
        // The dialog switch changes the flags passed to MAPISendMail from 0 to 9; the message
        // itself stays the same.
        QTest::newRow("with the dialog") << "" << "" << true << 9u;
        QTest::newRow("attachment") << "/var/log/wm.log" << "wm.log" << false << 0u;
        // The path alone decides whether a file is attached: with a path but no name, the file
        // goes with an empty name.
        QTest::newRow("attachment without a name") << "/var/log/wm.log" << "" << false << 0u;
        // A name without a path attaches nothing and leaves fileCount at 0.
        QTest::newRow("a name alone attaches nothing") << "" << "wm.log" << false << 0u;
    }
    void mailMessageAsHandedToMapi()
    {
        QFETCH(QString, attachmentPath);
        QFETCH(QString, attachmentName);
        QFETCH(bool, showDialog);
        QFETCH(uint, flags);
        SentMail sent;
        // Starts with "vorher", so a result of "OK" proves that SendMail wrote it.
        QString result = "vorher";
        // The body mixes "\n\r" line ends with non-ASCII characters; the note must arrive as
        // exactly these bytes in UTF-8.
        const QString body = "Computer : wm-host\n\rFehlerpfad : /opt/Größe.sh\n\rFehlermeldung : Datei nicht gefunden";
        // 0x1234 stands for the parent window handle and must be passed through unchanged; the
        // sender answers 0 (success).
        actions::SendMail("Fehler in Wendelmark", body, "wm-host", "wm-host", "ops@example.org", "ops@example.org",
                          attachmentPath, attachmentName, showDialog, result, 0x1234, sent.sender(0));
        QCOMPARE(result, QString("OK"));
        QCOMPARE(sent.calls, 1);
        // No MAPI session is used: the session handle must be 0 where the recorder preset 99.
        QCOMPARE(sent.session, mapi::LHANDLE(0));
        QCOMPARE(sent.window, std::uintptr_t(0x1234));
        QCOMPARE(sent.flags, flags);
        QCOMPARE(sent.reserved, 0u);

        QCOMPARE(sent.message.reserved, 0u);
        QCOMPARE(sent.message.flags, 0u);
        QCOMPARE(sent.subject, QByteArray("Fehler in Wendelmark"));
        QCOMPARE(sent.note, body.toUtf8());
        // There is one recipient, the "to" address; the originator is passed separately.
        QCOMPARE(sent.message.recipCount, 1u);
        QCOMPARE(sent.from.reserved, 0u);
        QCOMPARE(sent.from.recipClass, mapi::MAPI_ORIG);
        // Both the originator's name and address are the text given for the computer.
        QCOMPARE(sent.fromName, QByteArray("wm-host"));
        QCOMPARE(sent.fromAddress, QByteArray("wm-host"));
        QCOMPARE(sent.from.entryIdSize, 0u);
        QCOMPARE(sent.to.reserved, 0u);
        QCOMPARE(sent.to.recipClass, mapi::MAPI_TO);
        QCOMPARE(sent.toName, QByteArray("ops@example.org"));
        QCOMPARE(sent.toAddress, QByteArray("ops@example.org"));
        QCOMPARE(sent.to.entryIdSize, 0u);

        // The file count and the recorded file both follow whether a path was given, never the
        // name.
        QCOMPARE(sent.message.fileCount, attachmentPath.isEmpty() ? 0u : 1u);
        QCOMPARE(sent.file.has_value(), !attachmentPath.isEmpty());
        if (sent.file) {
            QCOMPARE(sent.file->reserved, 0u);
            QCOMPARE(sent.file->flags, 0u);
            QCOMPARE(sent.file->position, 0xFFFFFFFFu);
            QCOMPARE(sent.filePath, attachmentPath.toUtf8());
            QCOMPARE(sent.fileName, attachmentName.toUtf8());
        }
        // Each field that must not be set is checked, the attachment's type included when there is
        // one.
        for (const void *p : sent.pointersThatMustBeNull)
            QVERIFY(p == nullptr);
        for (const void *p : sent.textsThatMustBeSet)
            QVERIFY(p != nullptr);
    }

    // Null QStrings must still reach MAPI as pointers to empty texts, never as null pointers.
    void emptyTextsAreEmptyNotNull()
    {
        SentMail sent;
        QString result;
        actions::SendMail(QString(), QString(), QString(), QString(), QString(), QString(), QString(), QString(), false,
                          result, 0, sent.sender(0));
        // Six texts: subject, note, and the name and address of originator and recipient. Without
        // an attachment no file texts are added.
        QCOMPARE(sent.textsThatMustBeSet.size(), 6);
        for (const void *p : sent.textsThatMustBeSet)
            QVERIFY(p != nullptr && *static_cast<const char *>(p) == '\0');
    }

    void mailResultByCode_data()
    {
        QTest::addColumn<uint>("code");
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("result");
        // The given result "vorher" tells a result left alone apart from one that was overwritten.
        const QString given = "vorher";
        QTest::newRow("0") << 0u << given << "OK";
        QTest::newRow("1") << 1u << given << "Benutzer hat Senden abgebrochen oder MAPI nicht installiert.";
        QTest::newRow("2") << 2u << given << "Unbekannter Fehler.";
        QTest::newRow("3") << 3u << given << "Benutzerlogin (z.B. bei Outlook) fehlgeschlagen.";
        QTest::newRow("5") << 5u << given << "Nicht genug Speicher.";
        QTest::newRow("9") << 9u << given << "Zu viele Dateien zum Anhängen.";
        QTest::newRow("10") << 10u << given << "Zu viele Empfänger angegeben.";
        // The row checks the exact text for 11, which, unlike its neighbours, ends without a full
        // stop.
        QTest::newRow("11 without full stop") << 11u << given << "Datei zum Anhängen nicht gefunden";
        QTest::newRow("12") << 12u << given << "Datei zum Anhängen konnte nicht geöffnet werden.";
        QTest::newRow("14") << 14u << given
                            << "Empfänger nicht in Adressbuch gefunden. (Nur möglich, wenn Emailadresse nicht angegeben.)";
        QTest::newRow("15") << 15u << given << "Empfängertyp nicht MAPI_TO, MAPI_CC oder MAPI_BCC.";
        QTest::newRow("18") << 18u << given << "Text zu groß.";
        QTest::newRow("21") << 21u << given
                            << "Empfänger nicht eindeutig. (Nur möglich, wenn Emailadresse nicht angegeben.)";
        // Codes 4 and 26 leave the result as it was; these rows start from an empty result and
        // must end with one.
        QTest::newRow("4 keeps an empty result") << 4u << "" << "";
        QTest::newRow("26 keeps an empty result") << 26u << "" << "";
        // Every code without a text, including 1000, leaves the given result untouched.
        for (uint kept : {6u, 7u, 8u, 13u, 16u, 17u, 19u, 20u, 22u, 1000u})
            QTest::newRow(qPrintable(QString("%1 keeps the result").arg(kept))) << kept << given << given;
    }
    void mailResultByCode()
    {
        QFETCH(uint, code);
        QFETCH(QString, given);
        QFETCH(QString, result);
        SentMail sent;
        QString got = given;
        // The texts are placeholders; only the code answered by the sender matters here.
        actions::SendMail("s", "b", "n", "a", "n", "a", "", "", false, got, 0, sent.sender(code));
        QCOMPARE(got, result);
    }

    // Without a sender SendMail goes through the system's sendmail program, which is replaced here
    // by a recording script or by a path that does not exist.
    void mailThroughTheSystemsClient_data()
    {
        QTest::addColumn<bool>("installed");
        QTest::addColumn<int>("exitStatus");
        QTest::addColumn<QString>("result");
        QTest::newRow("no client: code 1, nothing raised")
            << false << 0 << "Benutzer hat Senden abgebrochen oder MAPI nicht installiert.";
        QTest::newRow("sent") << true << 0 << "OK";
        QTest::newRow("refused by sendmail") << true << 75 << "Unbekannter Fehler.";
    }
    void mailThroughTheSystemsClient()
    {
        QFETCH(bool, installed);
        QFETCH(int, exitStatus);
        QFETCH(QString, result);
        const QString args = dir.file("mail-args");
        QFile::remove(args);
        // The script writes its arguments, each ended by a zero byte, reads the message from
        // standard input to its end and exits with the row's status.
        const QString sendmail = writeProgram(
            dir.file("sendmail"), "#!/bin/sh\nprintf '%s\\0' \"$@\" > '" + QFile::encodeName(args) +
                                      "'\ncat > /dev/null\nexit " + QByteArray::number(exitStatus) + "\n");
        // When no client is installed the path names a file that does not exist; SendMail then
        // reports code 1's text instead of raising.
        mapi::SetSendmailPathForTesting(installed ? sendmail : dir.file("no-sendmail"));
        QString got = "vorher";
        actions::SendMail("Fehler in Wendelmark", "Computer : wm-host", "wm-host", "wm-host", "ops@example.org",
                          "ops@example.org", "", "", false, got, 0);
        // An exit status of 75 from sendmail maps to code 2's text, "Unbekannter Fehler.".
        QCOMPARE(got, result);
        if (installed)
            QCOMPARE(readArguments(args), (QByteArrayList{"-i", "-F", "wm-host", "--", "ops@example.org"}));
        else
            QVERIFY(!QFile::exists(args));
    }

    // ---- on the main form ----

    void startButtonStartsTheGridsEntry_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QByteArrayList>("arguments");
        QTest::newRow("first") << 0 << QByteArrayList{"eins"};
        QTest::newRow("shell syntax stays data") << 1 << QByteArrayList{";", "touch", "PWNED"};
        // Null parameters and a null window state start the program without arguments and with no
        // error box.
        QTest::newRow("no parameters, no window state") << 2 << QByteArrayList{};
    }
    void startButtonStartsTheGridsEntry()
    {
        QFETCH(int, row);
        QFETCH(QByteArrayList, arguments);
        // Each row gets its own program folder, current folder and application object, all
        // released when s goes out of scope.
        wmtest::KadenzorStart s;
        const QString out = s.current.file("args");
        const QString program = writeProgram(s.folder.file("record.sh"), argumentRecorder(out));
        // withSeparator ends the folder with a separator because storeEntries appends "timer.dat"
        // directly. The entries are stored before the start, so the form reads them as it opens.
        const QList<int> ids = storeEntries(s.folder.withSeparator(), {idle(program, "eins", "minimiert"),
                                                                       idle(program, "; touch PWNED", "Standard"),
                                                                       idle(program, QVariant(), QVariant())});
        TfrmKadenzor *f = s.start();
        // Moves the grid's table onto the row's entry; the button starts what the grid shows.
        QVERIFY(gridTo(f, ids[row]));
        // Moves the second view elsewhere, so the check below proves that the button brings it
        // onto the grid's entry.
        f->tblTimer2->Last(); // wherever the tick left its view

        f->btnStarten->Click();
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(out), 10000);
        QCOMPARE(readArguments(out), arguments);
        // A successful start shows no message box.
        QCOMPARE(s.boxes.count(), 0);
        QCOMPARE(f->tblTimer2ID->AsInteger(), ids[row]);
        QVERIFY(!s.current.exists("PWNED"));
        // A manual start records nothing and leaves the entry as it was.
        QCOMPARE(f->tblLog->RecordCount(), 0);
        QCOMPARE(TfrmKadenzorTestAccess::ErrorFlag(*f), std::uint8_t(0));
        // The start time stays the 50000.25 that idle stored.
        QCOMPARE(f->tblTimer2Startzeit->AsDateTime(), 50000.25);
    }

    void startButtonShowsTheFailure_data()
    {
        QTest::addColumn<QString>("pfad");
        QTest::addColumn<QString>("shown");
        QTest::newRow("missing file") << "fehlt.exe" << "Datei nicht gefunden";
        QTest::newRow("missing folder") << "/nirgends/fehlt.exe" << "Pfad nicht gefunden";
        // Through the button even a restart or shutdown keyword is only a file name: it fails as a
        // missing file and no countdown opens.
        QTest::newRow("a restart keyword is only a file name") << "Neustart" << "Datei nicht gefunden";
        QTest::newRow("a shutdown keyword too") << "herunterfahren hart" << "Datei nicht gefunden";
    }
    void startButtonShowsTheFailure()
    {
        QFETCH(QString, pfad);
        QFETCH(QString, shown);
        wmtest::KadenzorStart s;
        const QString mailArgs = s.current.file("mail-args");
        // A sendmail script that records its arguments; its file must stay missing, because no
        // mail may go out.
        mapi::SetSendmailPathForTesting(writeProgram(
            s.folder.file("sendmail"), "#!/bin/sh\nprintf '%s\\0' \"$@\" > '" + QFile::encodeName(mailArgs) + "'\n"));
        // Mail is switched off for this run (mail=0), though an address is configured.
        s.folder.write("Wendelmark.ini", "[App]\nmail=0\nmailadresse=ops@example.org\n");
        const QList<int> ids = storeEntries(s.folder.withSeparator(), {idle(pfad, QVariant(), QVariant())});
        TfrmKadenzor *f = s.start();
        QVERIFY(gridTo(f, ids[0]));
        // Should a shutdown be requested anyway, it would show up in powerRequests.
        usePower(true); // a shutdown would be recorded, never performed

        f->btnStarten->Click();
        // Exactly one box, with the text of the failed start under the application's title and
        // only an OK button.
        QCOMPARE(s.boxes.texts(), QStringList{shown});
        QCOMPARE(s.boxes.last().Caption, QString("Wendelmark"));
        QCOMPARE(s.boxes.last().ButtonCaptions(), QStringList{"OK"});
        QVERIFY(frmCountdown == nullptr);
        QCOMPARE(powerRequests, QStringList{});
        // A failed manual start writes no log entry, sends no mail and leaves the error flag at 0.
        QCOMPARE(f->tblLog->RecordCount(), 0);
        QVERIFY(!QFile::exists(mailArgs));
        QCOMPARE(TfrmKadenzorTestAccess::ErrorFlag(*f), std::uint8_t(0));
        usePower(false);
    }

    // The grid's row has no stored twin: starting where the walk ends would start another
    // entry's file (here a missing one, whose failure would show).
    void startButtonWithoutAStoredRowStartsNothing_data()
    {
        QTest::addColumn<bool>("withEntry");
        QTest::addColumn<QString>("shown");
        // With an empty table the button says no entry is selected and starts nothing.
        QTest::newRow("empty table") << false << "Es ist kein Eintrag ausgewählt.";
        QTest::newRow("row being inserted")
            << true << "Der Eintrag ist nicht gespeichert und kann nicht gestartet werden.";
    }
    void startButtonWithoutAStoredRowStartsNothing()
    {
        QFETCH(bool, withEntry);
        QFETCH(QString, shown);
        wmtest::KadenzorStart s;
        if (withEntry)
            storeEntries(s.folder.withSeparator(), {idle("fehlt.exe", QVariant(), QVariant())});
        TfrmKadenzor *f = s.start();
        // Append leaves the grid's table in insert state on a row that is not stored.
        if (withEntry)
            f->tblTimer->Append();

        f->btnStarten->Click();
        QCOMPARE(s.boxes.texts(), QStringList{shown});
        if (withEntry) {
            QCOMPARE(f->tblTimer->State(), db::dsInsert); // the user's new row stays as it was
            // Drops the unsaved row, so nothing of it is stored.
            f->tblTimer->Cancel();
        }
    }

    // The tick's view reads the table only at a tick, and the scheduler is off: an entry stored
    // or changed since the start is still started as the grid shows it.
    void startButtonSeesWhatWasStoredSinceTheStart()
    {
        wmtest::KadenzorStart s;
        const QString out = s.current.file("args");
        const QString program = writeProgram(s.folder.file("record.sh"), argumentRecorder(out));
        const QList<int> before = storeEntries(s.folder.withSeparator(), {idle(program, "alt", QVariant())});
        TfrmKadenzor *f = s.start();
        // The timer is off, so no tick refreshes the tick's view during the test.
        QVERIFY(!f->Timer->Enabled());

        // Stored by a table object of its own, as another program would, after the form has
        // started.
        const QList<int> added = storeEntries(s.folder.withSeparator(), {idle(program, "neu", QVariant())});
        // The grid's table sees the new row only after a refresh.
        f->tblTimer->Refresh();
        QVERIFY(gridTo(f, added[0]));
        f->btnStarten->Click();
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(out), 10000);
        QCOMPARE(readArguments(out), QByteArrayList{"neu"});

        // Removes the first run's file, so the next wait is satisfied only by the second start.
        QFile::remove(out);
        QVERIFY(gridTo(f, before[0]));
        f->tblTimer->Edit();
        f->tblTimerParamter->SetValue("geändert");
        // The change is posted through the grid's own table; the button must start the entry with
        // the new parameter.
        f->tblTimer->Post();
        f->btnStarten->Click();
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(out), 10000);
        QCOMPARE(readArguments(out), QByteArrayList{"geändert"});
        QCOMPARE(s.boxes.count(), 0);
    }

    void formActionsReachThePlatform()
    {
        wmtest::KadenzorStart s;
        TfrmKadenzor *f = s.start();

        usePower(true);
        // A forced restart and a plain power off, both granted by the recorder, are recorded in
        // that order.
        QCOMPARE(f->ShutdownComputer(true, true, false), QString("OK"));
        QCOMPARE(f->ShutdownComputer(false, false, true), QString("OK"));
        QCOMPARE(powerRequests, QStringList({"reboot force=1", "poweroff force=0"}));
        usePower(false);
        // Without the privilege the form reports the privilege step's text, and no third request
        // is recorded.
        QCOMPARE(f->ShutdownComputer(false, true, true), QString("Error adjusting process privileges."));
        QCOMPARE(powerRequests.size(), 2);

        SetLastError(ERROR_NOT_ALL_ASSIGNED);
        // The form's LastErrorText gives the same system text as the function in actions.
        QCOMPARE(f->LastErrorText(), systemText(ERROR_NOT_ALL_ASSIGNED));

        // sendmail is missing, so the form's mail reports code 1's text without raising.
        mapi::SetSendmailPathForTesting(s.folder.file("no-sendmail"));
        QString result;
        f->SendErrorMail("Fehler in Wendelmark", "Computer : x", "x", "x", "ops@example.org", "ops@example.org",
                         "", "", false, result);
        QCOMPARE(result, QString("Benutzer hat Senden abgebrochen oder MAPI nicht installiert."));
    }
};

QTEST_MAIN(TestActions)
#include "test_actions.moc"
