// Process token, the shutdown privilege and ExitWindowsEx. The privilege is "held" exactly when
// this process may power off or reboot the computer, which the power backend answers; the backend
// also carries out the power requests. The backend is chosen once per process from the
// environment variable WENDELMARK_POWER_BACKEND:
//   unset            the real one (logind / systemctl);
//   "refuse"         performs nothing and answers that the process may not power off;
//   "record:<file>"  performs nothing, answers that it may, and appends one line per request
//                    ("poweroff force=0", "reboot force=1") to <file>;
//   "record-refuse:<file>"  the same, but refuses every request, as a system does while a program
//                    holds the shutdown up or its policy says no;
//   anything else    as "refuse" (a warning goes to stderr): a typo never powers the machine off.
#pragma once

#include "Win32Types.h"

#include <QString>

#include <memory>

namespace win32 {

// ---- the replaceable backend ----

class PowerBackend {
public:
    virtual ~PowerBackend() = default;
    // Whether this process may power off or reboot the computer.
    virtual bool MayPowerOff() = 0;
    // Start an orderly power-off or reboot; forced = without waiting for programs that hold it
    // up (inhibitors). True when the request was accepted.
    virtual bool PowerOff(bool force) = 0;
    virtual bool Reboot(bool force) = 0;
};

// The machine itself: the process may when it runs as root, holds CAP_SYS_BOOT or logind's
// CanPowerOff answers "yes"; requests go through systemctl to logind and never skip the orderly
// shutdown of the services.
std::unique_ptr<PowerBackend> MakeSystemPowerBackend();
std::unique_ptr<PowerBackend> MakeRefusingPowerBackend();
// refuse: every request is recorded and then refused.
std::unique_ptr<PowerBackend> MakeRecordingPowerBackend(const QString &file, bool refuse = false);

// The process's backend, chosen from the environment on first use.
PowerBackend &CurrentPowerBackend();
// Replaces the process's backend (tests); returns the previous one.
std::unique_ptr<PowerBackend> SetPowerBackend(std::unique_ptr<PowerBackend> backend);

// ---- tokens and privileges ----

inline constexpr DWORD TOKEN_ADJUST_PRIVILEGES = 0x0020;
inline constexpr DWORD TOKEN_QUERY = 0x0008;
inline constexpr DWORD SE_PRIVILEGE_ENABLED = 0x0002;

// A locally unique privilege value.
struct PrivilegeValue {
    DWORD lowPart = 0;
    LONG highPart = 0;
};
struct PrivilegeAndAttributes {
    PrivilegeValue value;
    DWORD attributes = 0;
};
// A token's privileges as the adjust call takes them: count entries of privileges.
struct TokenPrivileges {
    DWORD privilegeCount = 0;
    PrivilegeAndAttributes privileges[1];
};

// The pseudo handle of the own process.
HANDLE GetCurrentProcess();
// Opens the access token of process (only the own process) with desiredAccess.
BOOL OpenProcessToken(HANDLE process, DWORD desiredAccess, HANDLE *token);
// systemName: null or empty (the local system). name: "SeShutdownPrivilege", matched without
// regard to case; any other name fails with ERROR_NO_SUCH_PRIVILEGE.
BOOL LookupPrivilegeValueA(const char *systemName, const char *name, PrivilegeValue *value);
// Returns true when the token could be adjusted; GetLastError is then ERROR_SUCCESS when every
// privilege was enabled and ERROR_NOT_ALL_ASSIGNED when this process does not hold one of them
// (the backend answers that it may not power off). previousState may be null (length 0).
BOOL AdjustTokenPrivileges(HANDLE token, BOOL disableAll, const TokenPrivileges *newState,
                           DWORD bufferLength, TokenPrivileges *previousState, DWORD *returnLength);
BOOL CloseHandle(HANDLE handle);

// ---- ending the session ----

inline constexpr UINT EWX_LOGOFF = 0;
inline constexpr UINT EWX_SHUTDOWN = 1;
inline constexpr UINT EWX_REBOOT = 2;
inline constexpr UINT EWX_FORCE = 4;
inline constexpr UINT EWX_POWEROFF = 8;
inline constexpr UINT EWX_FORCEIFHUNG = 0x10;

// EWX_REBOOT reboots; otherwise EWX_SHUTDOWN or EWX_POWEROFF power off (a halted machine that
// still has power is of no use here); EWX_FORCE does not wait for programs that hold the
// shutdown up. Needs the shutdown privilege enabled in the process token first (else false with
// ERROR_PRIVILEGE_NOT_HELD); logging off alone is not supported. Returns once the request is
// made; a request that the backend refuses gives false with ERROR_ACCESS_DENIED.
BOOL ExitWindowsEx(UINT flags, DWORD reserved);

} // namespace win32
