// Computer name, file copy, Sleep and the version query on their Linux counterparts.
#include "System.h"

#include "LastError.h"
#include "WholeFiles.h"

#include "files/ReadFile.h"

#include <QFile>
#include <QString>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <thread>
#include <unistd.h>

namespace win32 {

// Gives Win32 computer-name, file-copy, sleep and version calls their Linux behaviour.
// GetComputerNameA follows the two-call size protocol. CopyFileA streams the source into an
// atomically written target that keeps the source's mode bits and times. GetVersionExA reports the
// kernel release as the version.
BOOL GetComputerNameA(char *buffer, DWORD *size)
{
    if (!size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    char name[256] = {};
    // Asking for one byte less than the buffer leaves the zeroed last byte as a terminator, even
    // when the name is cut short.
    if (::gethostname(name, sizeof name - 1) != 0) {
        SetLastErrorFromErrno(errno);
        return false;
    }
    const DWORD length = DWORD(std::strlen(name));
    // With a null or short buffer, size receives the length plus the terminator, so "host" gives
    // 5. On success it receives the length alone, 4.
    if (!buffer || *size < length + 1) {
        *size = length + 1;
        SetLastError(ERROR_BUFFER_OVERFLOW);
        return false;
    }
    std::memcpy(buffer, name, length + 1);
    *size = length;
    SetLastError(ERROR_SUCCESS);
    return true;
}

BOOL CopyFileA(const char *existingName, const char *newName, BOOL failIfExists)
{
    if (!existingName || !newName || !*existingName || !*newName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    const QString source = QString::fromUtf8(existingName);
    const int in = files::OpenRegularFile(source); // a FIFO would block here
    struct stat st;
    if (in < 0 || ::fstat(in, &st) != 0) {
        if (in >= 0)
            ::close(in);
        detail::SetLastErrorOfFile(errno, source);
        return false;
    }
    files::AtomicWriteOptions options;
    options.failIfExists = failIfExists != 0;
    // Permission, setuid, setgid and sticky bits carry over. Ignoring the umask makes the copy's
    // mode equal the source's.
    options.newFileMode = st.st_mode & 07777;
    options.ignoreUmask = true;
    const bool ok = detail::WriteFileAtomically(
        QString::fromUtf8(newName),
        [&](int out) {
            char chunk[65536];
            for (;;) {
                const ssize_t n = ::read(in, chunk, sizeof chunk);
                if (n < 0) {
                    if (errno == EINTR)
                        continue;
                    // A nonzero errno returned from the writer ends the copy with that error.
                    return errno;
                }
                if (n == 0)
                    break;
                if (const int error = files::WriteAll(out, chunk, n))
                    return error;
            }
            const std::array times{st.st_atim, st.st_mtim}; // the copy keeps the original's times
            ::futimens(out, times.data());
            return 0;
        },
        options);
    ::close(in);
    return ok;
}

void Sleep(DWORD milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

BOOL GetVersionExA(VersionInfo *info)
{
    // The caller must set size to at least sizeof(VersionInfo) before the call.
    if (!info || info->size < sizeof(VersionInfo)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return false;
    }
    struct utsname u;
    unsigned major = 0, minor = 0;
    // If uname fails or the release does not start with two numbers, the unparsed parts stay 0.
    // "6.8.0-45" gives 6 and 8.
    if (::uname(&u) == 0)
        std::sscanf(u.release, "%u.%u", &major, &minor);
    info->majorVersion = major;
    info->minorVersion = minor;
    info->buildNumber = 0;
    info->platformId = VER_PLATFORM_WIN32_NT;
    info->servicePack[0] = '\0';
    SetLastError(ERROR_SUCCESS);
    return true;
}

} // namespace win32
