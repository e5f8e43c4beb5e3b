// What the main form's actions do, apart from the form: starting a file through the shell, the
// shutdown privilege steps and the shutdown request, the system's text for the last error, and
// sending the failure mail. Each action gives its result text ("OK" or a failure text) and never
// shows anything itself.
#pragma once

#include "mapi/Mapi.h"
#include "win32/Power.h"
#include "win32/Shell.h"
#include "win32/System.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace actions {

// ---- starting a file ----

// The show mode for a WindowState text, compared exactly (case and blanks count).
int ShowModeFor(const QString &windowState);
// The result text for a value that ShellExecuteA returned; every value not known as a failure
// is "OK".
QString ShellResultText(win32::HINSTANCE value);
// Opens path with parameters through the shell's "open", owned by window, in the current folder.
QString StartFile(win32::HWND window, const QString &path, const QString &parameters,
                  const QString &windowState);

// ---- shutting down ----

// The ExitWindowsEx flags for the three switches; power off only counts without restart.
win32::UINT ShutdownFlags(bool restart, bool forced, bool powerOff);

// The system calls that shutting down makes, in one place so that tests can make single steps
// fail; Platform() holds the real ones.
struct ShutdownCalls {
    std::function<win32::BOOL(win32::VersionInfo *)> GetVersionEx;
    std::function<win32::HANDLE()> GetCurrentProcess;
    std::function<win32::BOOL(win32::HANDLE, win32::DWORD, win32::HANDLE *)> OpenProcessToken;
    std::function<win32::BOOL(const char *, const char *, win32::PrivilegeValue *)> LookupPrivilegeValue;
    std::function<win32::BOOL(win32::HANDLE, win32::BOOL, const win32::TokenPrivileges *, win32::DWORD,
                              win32::TokenPrivileges *, win32::DWORD *)>
        AdjustTokenPrivileges;
    std::function<win32::BOOL(win32::HANDLE)> CloseHandle;
    std::function<win32::BOOL(win32::UINT, win32::DWORD)> ExitWindowsEx;

    static ShutdownCalls Platform();
};

// Enables the shutdown privilege and asks for the power-off or restart. The request is made in
// every case. The result reports a failed privilege step (English texts, two of them with the
// system's text for the error in brackets), or else a request that the system refused ("System
// lehnt Herunterfahren ab", "System lehnt Neustart ab": within the 30 characters the log keeps).
QString ShutdownComputer(bool restart, bool forced, bool powerOff,
                         const ShutdownCalls &calls = ShutdownCalls::Platform());

// The system's text for the calling thread's last error, as it comes, with its closing line
// break. A code without a text gives "Systemfehler <code>" and the line break, so a reader still
// learns which error it was.
QString LastErrorText();

// ---- failure mail ----

using MailSender = std::function<mapi::ULONG(mapi::LHANDLE session, std::uintptr_t window,
                                             const mapi::MapiMessage *message, mapi::FLAGS flags,
                                             mapi::ULONG reserved)>;

// The result text for a MAPISendMail code, or nothing for a code without one.
std::optional<QString> MailResultText(mapi::ULONG code);

// Sends one mail through Simple MAPI and sets result by the code; for a code without a text the
// result stays as given. An empty attachment path attaches nothing. window: the parent of the
// mail client's dialog. send: MAPISendMail, or a stand-in that tests use to see the message.
void SendMail(const QString &subject, const QString &body, const QString &senderName,
              const QString &senderAddress, const QString &recipientName, const QString &recipientAddress,
              const QString &attachmentPath, const QString &attachmentName, bool showDialog, QString &result,
              std::uintptr_t window, const MailSender &send = mapi::MAPISendMail);

} // namespace actions
