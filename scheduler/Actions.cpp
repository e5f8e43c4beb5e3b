// The actions of the main form apart from the form: shell start, shutdown with its privilege
// steps, the last error's text and the failure mail, each on the platform's calls.
#include "Actions.h"

#include "win32/LastError.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace actions {

namespace {

// A zero-terminated copy of text, at least minimum bytes long. The fields limit characters, not
// bytes, and their texts are UTF-8: a path of 200 characters may need up to 800 bytes, so the
// buffer grows past its usual size rather than cut the text.
std::vector<char> zeroTerminated(const QString &text, std::size_t minimum)
{
    const QByteArray bytes = text.toUtf8();
    std::vector<char> buffer(std::max(minimum, std::size_t(bytes.size()) + 1), '\0');
    std::memcpy(buffer.data(), bytes.constData(), std::size_t(bytes.size()));
    return buffer;
}

constexpr std::size_t PathBufferSize = 255;
constexpr std::size_t ParameterBufferSize = 55;

QString withSystemText(const char *text)
{
    return QLatin1String(text) + LastErrorText() + QLatin1Char(']');
}

// Steps a to c of enabling the shutdown privilege; "OK" or the failure text.
QString enableShutdownPrivilege(const ShutdownCalls &calls)
{
    win32::HANDLE token = 0;
    if (!calls.OpenProcessToken(calls.GetCurrentProcess(), win32::TOKEN_ADJUST_PRIVILEGES | win32::TOKEN_QUERY,
                                &token))
        return withSystemText("Cannot open process token. [");

    win32::TokenPrivileges privileges;
    if (!calls.LookupPrivilegeValue(nullptr, "SeShutdownPrivilege", &privileges.privileges[0].value)) {
        const QString failure = withSystemText("Cannot find privilege value. [");
        calls.CloseHandle(token);
        return failure;
    }

    privileges.privilegeCount = 1;
    privileges.privileges[0].attributes = win32::SE_PRIVILEGE_ENABLED;
    // The call's own answer says little: a privilege that this process does not hold still
    // "succeeds" with ERROR_NOT_ALL_ASSIGNED as the last error.
    calls.AdjustTokenPrivileges(token, false, &privileges, 0, nullptr, nullptr);
    const QString result =
        win32::GetLastError() != win32::ERROR_SUCCESS ? QStringLiteral("Error adjusting process privileges.")
                                                      : QStringLiteral("OK");
    calls.CloseHandle(token);
    return result;
}

} // namespace

// ---- starting a file ----

int ShowModeFor(const QString &windowState)
{
    if (windowState == u"Standard")
        return win32::SW_SHOW;
    if (windowState == u"versteckt")
        return win32::SW_HIDE;
    if (windowState == u"maximiert")
        return win32::SW_SHOWMAXIMIZED;
    if (windowState == u"minimiert")
        return win32::SW_MINIMIZE;
    return win32::SW_SHOWDEFAULT;
}

QString ShellResultText(win32::HINSTANCE value)
{
    switch (value) {
    case 0:
        return QStringLiteral("Kein Speicher oder Resourcen mehr");
    case 2:
        return QStringLiteral("Datei nicht gefunden");
    case 3:
        return QStringLiteral("Pfad nicht gefunden");
    case 5:
        return QStringLiteral("Zugriff verweigert");
    case 8:
        return QStringLiteral("Zu wenig Speicher");
    case 11:
        return QStringLiteral("Fehlerhafte Datei");
    case 26:
        return QStringLiteral("Datei bereits benutzt");
    case 27:
        return QStringLiteral("Verknüpfung fehlerhaft");
    case 28:
        return QStringLiteral("DDE Timeout");
    case 29:
        return QStringLiteral("DDE Transaktionsfehler");
    case 30:
        return QStringLiteral("DDE Fehler");
    case 31:
        return QStringLiteral("Keine Verknüpfung");
    case 32:
        return QStringLiteral("DLL nicht gefunden");
    default:
        return QStringLiteral("OK");
    }
}

QString StartFile(win32::HWND window, const QString &path, const QString &parameters, const QString &windowState)
{
    win32::HINSTANCE value = 0;
    {
        const std::vector<char> file = zeroTerminated(path, PathBufferSize);
        const std::vector<char> params = zeroTerminated(parameters, ParameterBufferSize);
        value = win32::ShellExecuteA(window, "open", file.data(), params.data(), "", ShowModeFor(windowState));
    }
    return ShellResultText(value);
}

// ---- shutting down ----

win32::UINT ShutdownFlags(bool restart, bool forced, bool powerOff)
{
    win32::UINT flags = forced ? win32::EWX_FORCE : 0;
    flags |= restart ? win32::EWX_REBOOT : win32::EWX_SHUTDOWN;
    if (powerOff && !restart)
        flags |= win32::EWX_POWEROFF;
    return flags;
}

ShutdownCalls ShutdownCalls::Platform()
{
    ShutdownCalls calls;
    calls.GetVersionEx = win32::GetVersionExA;
    calls.GetCurrentProcess = win32::GetCurrentProcess;
    calls.OpenProcessToken = win32::OpenProcessToken;
    calls.LookupPrivilegeValue = win32::LookupPrivilegeValueA;
    calls.AdjustTokenPrivileges = win32::AdjustTokenPrivileges;
    calls.CloseHandle = win32::CloseHandle;
    calls.ExitWindowsEx = win32::ExitWindowsEx;
    return calls;
}

QString ShutdownComputer(bool restart, bool forced, bool powerOff, const ShutdownCalls &calls)
{
    QString result = QStringLiteral("OK");
    const win32::UINT flags = ShutdownFlags(restart, forced, powerOff);
    win32::VersionInfo version;
    // Only the NT family has per-process privileges to enable.
    if (calls.GetVersionEx(&version) && version.platformId == win32::VER_PLATFORM_WIN32_NT)
        result = enableShutdownPrivilege(calls);
    // Asked for in every case. A refused request (a program holding the shutdown up, the
    // system's policy) leaves the computer on, which is a failure; without the privilege the
    // refusal is expected and its text says more.
    if (!calls.ExitWindowsEx(flags, 0) && result == u"OK")
        result = restart ? QStringLiteral("System lehnt Neustart ab") : QStringLiteral("System lehnt Herunterfahren ab");
    return result;
}

QString LastErrorText()
{
    const win32::DWORD code = win32::GetLastError();
    char buffer[512];
    if (win32::FormatMessageA(win32::FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code, 0, buffer, sizeof buffer, nullptr) == 0)
        return QStringLiteral("Systemfehler %1\r\n").arg(code);
    return QString::fromUtf8(buffer);
}

// ---- failure mail ----

std::optional<QString> MailResultText(mapi::ULONG code)
{
    switch (code) {
    case 0:
        return QStringLiteral("OK");
    case 1:
        return QStringLiteral("Benutzer hat Senden abgebrochen oder MAPI nicht installiert.");
    case 2:
        return QStringLiteral("Unbekannter Fehler.");
    case 3:
        return QStringLiteral("Benutzerlogin (z.B. bei Outlook) fehlgeschlagen.");
    case 5:
        return QStringLiteral("Nicht genug Speicher.");
    case 9:
        return QStringLiteral("Zu viele Dateien zum Anhängen.");
    case 10:
        return QStringLiteral("Zu viele Empfänger angegeben.");
    case 11:
        return QStringLiteral("Datei zum Anhängen nicht gefunden");
    case 12:
        return QStringLiteral("Datei zum Anhängen konnte nicht geöffnet werden.");
    case 14:
        return QStringLiteral("Empfänger nicht in Adressbuch gefunden. (Nur möglich, wenn Emailadresse nicht angegeben.)");
    case 15:
        return QStringLiteral("Empfängertyp nicht MAPI_TO, MAPI_CC oder MAPI_BCC.");
    case 18:
        return QStringLiteral("Text zu groß.");
    case 21:
        return QStringLiteral("Empfänger nicht eindeutig. (Nur möglich, wenn Emailadresse nicht angegeben.)");
    default:
        return std::nullopt;
    }
}

void SendMail(const QString &subject, const QString &body, const QString &senderName,
              const QString &senderAddress, const QString &recipientName, const QString &recipientAddress,
              const QString &attachmentPath, const QString &attachmentName, bool showDialog, QString &result,
              std::uintptr_t window, const MailSender &send)
{
    // Every text goes as zero-terminated UTF-8; an empty one as "", never as a null pointer.
    const QByteArray subjectText = subject.toUtf8(), bodyText = body.toUtf8();
    const QByteArray fromName = senderName.toUtf8(), fromAddress = senderAddress.toUtf8();
    const QByteArray toName = recipientName.toUtf8(), toAddress = recipientAddress.toUtf8();
    const QByteArray filePath = attachmentPath.toUtf8(), fileName = attachmentName.toUtf8();

    mapi::MapiRecipDesc sender;
    sender.reserved = 0;
    sender.recipClass = mapi::MAPI_ORIG;
    sender.name = fromName.constData();
    sender.address = fromAddress.constData();
    sender.entryIdSize = 0;
    sender.entryId = nullptr;

    mapi::MapiRecipDesc recipient;
    recipient.reserved = 0;
    recipient.recipClass = mapi::MAPI_TO;
    recipient.name = toName.constData();
    recipient.address = toAddress.constData();
    recipient.entryIdSize = 0;
    recipient.entryId = nullptr;

    mapi::MapiFileDesc file;
    file.reserved = 0;
    file.flags = 0;
    file.position = 0xFFFFFFFFu; // not placed in the text
    file.pathName = filePath.constData();
    file.fileName = fileName.constData();
    file.fileType = nullptr;

    mapi::MapiMessage message;
    message.reserved = 0;
    message.subject = subjectText.constData();
    message.noteText = bodyText.constData();
    message.messageType = nullptr;
    message.dateReceived = nullptr;
    message.conversationId = nullptr;
    message.flags = 0;
    message.originator = &sender;
    message.recipCount = 1;
    message.recips = &recipient;
    message.fileCount = attachmentPath.isEmpty() ? 0 : 1;
    message.files = message.fileCount ? &file : nullptr;

    const mapi::FLAGS flags = showDialog ? mapi::MAPI_LOGON_UI | mapi::MAPI_DIALOG : 0;
    // Session 0: no mail logon is kept between sends.
    if (const std::optional<QString> text = MailResultText(send(0, window, &message, flags, 0)))
        result = *text;
}

} // namespace actions
