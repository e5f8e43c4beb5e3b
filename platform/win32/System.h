// Small system services: the computer's name, copying a file, waiting, and the version query.
#pragma once

#include "Win32Types.h"

namespace win32 {

// The host name. size holds the buffer's size in characters; on success it receives the name's
// length without the terminating zero. A buffer too small for name and zero fails with
// ERROR_BUFFER_OVERFLOW and size set to the size needed (zero included).
BOOL GetComputerNameA(char *buffer, DWORD *size);

// Copies the file existingName (UTF-8 path) to newName, content, permission bits and times. With
// failIfExists false an existing copy is replaced (atomically: a reader sees the old or the new
// copy); with true an existing file fails with ERROR_FILE_EXISTS. False with the last error set.
BOOL CopyFileA(const char *existingName, const char *newName, BOOL failIfExists);

void Sleep(DWORD milliseconds);

inline constexpr DWORD VER_PLATFORM_WIN32s = 0;
inline constexpr DWORD VER_PLATFORM_WIN32_WINDOWS = 1;
inline constexpr DWORD VER_PLATFORM_WIN32_NT = 2;

struct VersionInfo {
    DWORD size = sizeof(VersionInfo); // set by the caller, as the query checks it
    DWORD majorVersion = 0;
    DWORD minorVersion = 0;
    DWORD buildNumber = 0;
    DWORD platformId = 0;
    char servicePack[128] = {};
};

// Reports the NT family (this system has per-process privileges, as NT has), with the kernel's
// version as major and minor version.
BOOL GetVersionExA(VersionInfo *info);

} // namespace win32
