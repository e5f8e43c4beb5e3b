// The file helpers' errno as the last error; see WholeFiles.h. A failure of the caller's own fill
// or of a read keeps the code of its errno; only the helpers' refusal of what stands at the path
// is access denied.
#include "WholeFiles.h"

#include "LastError.h"

#include "files/ReadFile.h"

#include <cerrno>
#include <unistd.h>

namespace win32::detail {

void SetLastErrorOfFile(int err, const QString &path)
{
    // EINVAL is the helpers' answer to a FIFO or device; EISDIR translates to the same code.
    if (err == EINVAL)
        SetLastError(ERROR_ACCESS_DENIED);
    else
        SetLastErrorFromErrno(err, path);
}

bool WriteFileAtomically(const QString &path, const std::function<int(int fd)> &fill,
                         const files::AtomicWriteOptions &options)
{
    int fillError = 0;
    if (files::WriteFileAtomically(path, [&](int fd) { return fillError = fill(fd); }, options)) {
        SetLastError(ERROR_SUCCESS);
        return true;
    }
    if (fillError != 0)
        SetLastErrorFromErrno(fillError, path);
    else
        SetLastErrorOfFile(errno, path);
    return false;
}

bool WriteFileAtomically(const QString &path, const QByteArray &content, const files::AtomicWriteOptions &options)
{
    return detail::WriteFileAtomically(
        path, [&](int fd) { return files::WriteAll(fd, content.constData(), content.size()); }, options);
}

bool ReadWholeFile(const QString &path, QByteArray &content)
{
    content.clear();
    const int fd = files::OpenRegularFile(path);
    if (fd < 0) {
        SetLastErrorOfFile(errno, path);
        return false;
    }
    const int error = files::ReadAll(fd, content);
    ::close(fd);
    if (error != 0) {
        content.clear();
        SetLastErrorFromErrno(error, path);
        return false;
    }
    SetLastError(ERROR_SUCCESS);
    return true;
}

} // namespace win32::detail
