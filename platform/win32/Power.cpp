// Tokens, the shutdown privilege and ExitWindowsEx over the replaceable power backend.
#include "Power.h"

#include "LastError.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QFile>
#include <QProcess>

#include <cstdio>
#include <map>
#include <mutex>
#include <unistd.h>

namespace win32 {

namespace {

// ---- backends ----

bool hasBootCapability()
{
    // CAP_SYS_BOOT is bit 22 of the effective capability set.
    QFile status(QStringLiteral("/proc/self/status"));
    // Reads the effective capability mask from the kernel's status text; a file that cannot be
    // opened or has no CapEff line counts as lacking the capability.
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("CapEff:")) {
            bool ok = false;
            // The seven characters of "CapEff:" are skipped and the rest is parsed as hex, so a
            // mask of 0x400000 has bit 22 set and passes, while an unparsable mask fails.
            const qulonglong caps = line.mid(7).trimmed().toULongLong(&ok, 16);
            return ok && (caps & (1ull << 22));
        }
    return false;
}

// Gives logind's string answer to a parameterless Manager method, or an empty string when there is
// no system bus or the reply is an error.
QString askLogind(const QString &method)
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return QString();
    const QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), method);
    // Blocks the calling thread for up to five seconds; a timeout yields an invalid reply and so
    // an empty answer.
    const QDBusReply<QString> reply = bus.call(call, QDBus::Block, 5000);
    return reply.isValid() ? reply.value() : QString();
}

class SystemPowerBackend : public PowerBackend {
public:
    bool MayPowerOff() override
    {
        // Cheapest checks first, so logind is asked only for a non-root process without the
        // capability; any answer other than exactly "yes", including the empty one on failure,
        // means no.
        return ::geteuid() == 0 || hasBootCapability() || askLogind(QStringLiteral("CanPowerOff")) == u"yes";
    }
    bool PowerOff(bool force) override { return request(QStringLiteral("poweroff"), force); }
    bool Reboot(bool force) override { return request(QStringLiteral("reboot"), force); }

private:
    // systemctl hands the request to logind (or to the service manager directly when run as
    // root without logind). Normal: programs holding a block inhibitor keep the machine up, as
    // programs may refuse a normal shutdown on Windows. Forced: inhibitors are not waited for.
    // Never "--force": that would skip stopping the services in order.
    static bool request(const QString &verb, bool force)
    {
        QProcess systemctl;
        systemctl.setProgram(QStringLiteral("systemctl"));
        systemctl.setArguments({verb, QStringLiteral("--no-ask-password"),
                                force ? QStringLiteral("--check-inhibitors=no")
                                      : QStringLiteral("--check-inhibitors=yes")});
        // A null standard input means the child never waits on this process's input.
        systemctl.setStandardInputFile(QProcess::nullDevice());
        systemctl.start();
        // A start failure also lands here; after 30 seconds the child is killed and reaped
        // briefly, and the request counts as refused.
        if (!systemctl.waitForFinished(30000)) {
            systemctl.kill();
            systemctl.waitForFinished(1000);
            return false;
        }
        // A crash or any nonzero exit code counts as a refused request.
        return systemctl.exitStatus() == QProcess::NormalExit && systemctl.exitCode() == 0;
    }
};

class RefusingPowerBackend : public PowerBackend {
public:
    bool MayPowerOff() override { return false; }
    bool PowerOff(bool) override { return false; }
    bool Reboot(bool) override { return false; }
};

// Answers that power-off is allowed and turns each request into a line in the file instead of
// acting on the machine.
class RecordingPowerBackend : public PowerBackend {
public:
    RecordingPowerBackend(QString file, bool refuse) : file_(std::move(file)), refuse_(refuse) {}
    bool MayPowerOff() override { return true; }
    bool PowerOff(bool force) override { return record("poweroff", force); }
    bool Reboot(bool force) override { return record("reboot", force); }

private:
    bool record(const char *what, bool force)
    {
        QFile f(file_);
        if (!f.open(QIODevice::Append | QIODevice::WriteOnly))
            return false;
        // The line is appended before refuse_ is looked at, so refused requests are still
        // recorded; for example Reboot(true) appends "reboot force=1". A file that cannot be
        // opened or written also refuses.
        return f.write(QByteArray(what) + " force=" + (force ? "1" : "0") + "\n") > 0 && !refuse_;
    }
    QString file_;
    bool refuse_;
};

// Guards backend; the backend is created lazily by CurrentPowerBackend and swapped by
// SetPowerBackend.
std::mutex backendMutex;
std::unique_ptr<PowerBackend> backend;

std::unique_ptr<PowerBackend> backendFromEnvironment()
{
    if (!qEnvironmentVariableIsSet("WENDELMARK_POWER_BACKEND"))
        return MakeSystemPowerBackend();
    const QString choice = qEnvironmentVariable("WENDELMARK_POWER_BACKEND");
    if (choice == u"refuse")
        return MakeRefusingPowerBackend();
    // The length checks demand a non-empty file name: a bare "record:" falls through to the
    // warning and the refusing backend.
    if (choice.startsWith(u"record:") && choice.size() > 7)
        return MakeRecordingPowerBackend(choice.mid(7));
    if (choice.startsWith(u"record-refuse:") && choice.size() > 14)
        return MakeRecordingPowerBackend(choice.mid(14), true);
    std::fprintf(stderr, "WENDELMARK_POWER_BACKEND=%s is not known; power requests are refused\n",
                 qPrintable(choice));
    return MakeRefusingPowerBackend();
}

// ---- tokens ----

constexpr HANDLE CurrentProcessHandle = -1;
// The only privilege value LookupPrivilegeValueA hands out and the only one AdjustTokenPrivileges
// accepts.
constexpr DWORD ShutdownPrivilegeLow = 19;

// A token remembers only the access rights asked for when it was opened; AdjustTokenPrivileges
// needs TOKEN_ADJUST_PRIVILEGES among them.
struct Token {
    DWORD access = 0;
};

std::mutex tokenMutex;
std::map<HANDLE, Token> tokens;
// Pre-incremented, so the first token is 0x7001; values are never reused, and none of them equals
// the pseudo handle -1.
HANDLE nextToken = 0x7000;
// The privilege belongs to the process, whichever of its token handles enabled it.
bool shutdownPrivilegeEnabled = false;

} // namespace

std::unique_ptr<PowerBackend> MakeSystemPowerBackend()
{
    return std::make_unique<SystemPowerBackend>();
}

std::unique_ptr<PowerBackend> MakeRefusingPowerBackend()
{
    return std::make_unique<RefusingPowerBackend>();
}

std::unique_ptr<PowerBackend> MakeRecordingPowerBackend(const QString &file, bool refuse)
{
    return std::make_unique<RecordingPowerBackend>(file, refuse);
}

// The reference points at the object that a later SetPowerBackend hands back to its caller, so it
// must not be kept across a replacement.
PowerBackend &CurrentPowerBackend()
{
    std::lock_guard<std::mutex> lock(backendMutex);
    if (!backend)
        backend = backendFromEnvironment();
    return *backend;
}

// Passing null makes the next CurrentPowerBackend choose from the environment again.
std::unique_ptr<PowerBackend> SetPowerBackend(std::unique_ptr<PowerBackend> replacement)
{
    std::lock_guard<std::mutex> lock(backendMutex);
    std::unique_ptr<PowerBackend> previous = std::move(backend);
    backend = std::move(replacement);
    {
        // A new backend has to grant the privilege anew.
        std::lock_guard<std::mutex> tokenLock(tokenMutex);
        // Locks are taken backendMutex first, then tokenMutex; AdjustTokenPrivileges drops
        // tokenMutex before asking the backend, so the opposite order never occurs.
        shutdownPrivilegeEnabled = false;
    }
    return previous;
}

HANDLE GetCurrentProcess()
{
    return CurrentProcessHandle;
}

BOOL OpenProcessToken(HANDLE process, DWORD desiredAccess, HANDLE *token)
{
    if (!token) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (process != CurrentProcessHandle) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    std::lock_guard<std::mutex> lock(tokenMutex);
    *token = ++nextToken;
    tokens[*token] = Token{desiredAccess};
    SetLastError(ERROR_SUCCESS);
    return true;
}

BOOL LookupPrivilegeValueA(const char *systemName, const char *name, PrivilegeValue *value)
{
    if (!name || !value) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (systemName && *systemName) {
        // Only the local system's privileges are known here.
        SetLastError(ERROR_NOT_SUPPORTED);
        return false;
    }
    if (QString::fromUtf8(name).compare(u"SeShutdownPrivilege", Qt::CaseInsensitive) != 0) {
        SetLastError(ERROR_NO_SUCH_PRIVILEGE);
        return false;
    }
    value->lowPart = ShutdownPrivilegeLow;
    value->highPart = 0;
    SetLastError(ERROR_SUCCESS);
    return true;
}

// Handle and access errors are reported before parameter errors, and a too small previousState
// buffer fails before anything changes.
BOOL AdjustTokenPrivileges(HANDLE token, BOOL disableAll, const TokenPrivileges *newState,
                           DWORD bufferLength, TokenPrivileges *previousState, DWORD *returnLength)
{
    bool wasEnabled = false;
    {
        std::lock_guard<std::mutex> lock(tokenMutex);
        const auto it = tokens.find(token);
        if (it == tokens.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return false;
        }
        if (!(it->second.access & TOKEN_ADJUST_PRIVILEGES)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return false;
        }
        wasEnabled = shutdownPrivilegeEnabled;
    }
    if (!disableAll && !newState) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (previousState) {
        if (bufferLength < sizeof(TokenPrivileges)) {
            if (returnLength)
                *returnLength = sizeof(TokenPrivileges);
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return false;
        }
        // previousState always describes the single shutdown privilege as it was before this call.
        previousState->privilegeCount = 1;
        previousState->privileges[0].value = PrivilegeValue{ShutdownPrivilegeLow, 0};
        previousState->privileges[0].attributes = wasEnabled ? SE_PRIVILEGE_ENABLED : 0;
        if (returnLength)
            *returnLength = sizeof(TokenPrivileges);
    }

    bool enable = false, allAssigned = true;
    if (disableAll) {
        enable = false;
    } else {
        // Only the one entry that the structure has room for is looked at.
        const DWORD count = newState->privilegeCount > 1 ? 1 : newState->privilegeCount;
        enable = wasEnabled;
        for (DWORD i = 0; i < count; ++i) {
            const PrivilegeAndAttributes &p = newState->privileges[i];
            if (p.value.lowPart != ShutdownPrivilegeLow || p.value.highPart != 0) {
                allAssigned = false;
                continue;
            }
            const bool wanted = (p.attributes & SE_PRIVILEGE_ENABLED) != 0;
            // Only enabling asks the backend; disabling is always granted. With the refusing
            // backend, an enable request leaves the state as it was and the call still returns
            // true, with ERROR_NOT_ALL_ASSIGNED.
            if (wanted && !CurrentPowerBackend().MayPowerOff())
                allAssigned = false;
            else
                enable = wanted;
        }
    }
    {
        std::lock_guard<std::mutex> lock(tokenMutex);
        shutdownPrivilegeEnabled = enable;
    }
    SetLastError(allAssigned ? ERROR_SUCCESS : ERROR_NOT_ALL_ASSIGNED);
    // True even when not everything was assigned, so callers must read GetLastError to learn
    // whether the privilege is now enabled.
    return true;
}

BOOL CloseHandle(HANDLE handle)
{
    if (handle == CurrentProcessHandle) {
        SetLastError(ERROR_SUCCESS); // closing the pseudo handle does nothing
        return true;
    }
    std::lock_guard<std::mutex> lock(tokenMutex);
    // Closing a token leaves the process-wide privilege as it is.
    if (tokens.erase(handle) == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    SetLastError(ERROR_SUCCESS);
    return true;
}

BOOL ExitWindowsEx(UINT flags, DWORD)
{
    // Reboot wins when both kinds are set: flags 3 (EWX_SHUTDOWN | EWX_REBOOT) reboot. Flags 0 or
    // EWX_FORCE alone name neither kind and are refused.
    const bool reboot = flags & EWX_REBOOT;
    const bool powerOff = flags & (EWX_SHUTDOWN | EWX_POWEROFF);
    if (!reboot && !powerOff) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(tokenMutex);
        // The privilege is checked before the backend is touched, so a process that never enabled
        // it can never power off.
        if (!shutdownPrivilegeEnabled) {
            SetLastError(ERROR_PRIVILEGE_NOT_HELD);
            return false;
        }
    }
    const bool force = flags & EWX_FORCE;
    PowerBackend &power = CurrentPowerBackend();
    if (!(reboot ? power.Reboot(force) : power.PowerOff(force))) {
        // Every backend refusal, whatever its cause, is reported as ERROR_ACCESS_DENIED.
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    SetLastError(ERROR_SUCCESS);
    return true;
}

} // namespace win32
