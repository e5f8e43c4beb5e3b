// Temporary file, fsync, rename, fsync of the folder; see AtomicFile.h.
#include "AtomicFile.h"

#include "LastError.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace win32::detail {

namespace {

// Loops until every byte is written, because write may take only part of them; an interrupted call
// is retried, and the result is 0 or the failing errno.
int writeAll(int fd, const char *data, qint64 size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        data += n;
        size -= n;
    }
    return 0;
}

// The file that a write to path really replaces: the target of a symbolic link.
QByteArray resolveTarget(const QByteArray &path)
{
    struct stat st;
    // lstat, not stat, so only a link itself is resolved; any other path, or one that cannot be
    // examined, comes back unchanged.
    if (::lstat(path.constData(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char resolved[PATH_MAX];
        if (::realpath(path.constData(), resolved))
            return QByteArray(resolved);
        // A dangling link: write where it points.
        char target[PATH_MAX];
        // A relative target counts from the link's folder: /a/b/x.ini pointing at y.ini gives
        // /a/b/y.ini.
        const ssize_t n = ::readlink(path.constData(), target, sizeof target - 1);
        if (n > 0) {
            const QByteArray t(target, int(n));
            if (t.startsWith('/'))
                return t;
            const int slash = path.lastIndexOf('/');
            return slash < 0 ? t : path.left(slash + 1) + t;
        }
    }
    return path;
}

void syncFolder(const QByteArray &folder)
{
    // Syncing the folder makes the renamed entry durable; an empty folder means the working
    // directory, and a failure is not reported.
    const int dfd = ::open(folder.isEmpty() ? "." : folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

} // namespace

bool WriteFileAtomically(const QString &path, const std::function<int(int fd)> &fill,
                         const AtomicWriteOptions &options)
{
    const QByteArray target = resolveTarget(QFile::encodeName(path));
    const int slash = target.lastIndexOf('/');
    // /x/f.ini gives folder /x and base f.ini; /f.ini gives folder /; a bare f.ini gives no folder
    // and works in the working directory.
    const QByteArray folder = slash < 0 ? QByteArray() : target.left(slash == 0 ? 1 : slash);
    const QByteArray base = slash < 0 ? target : target.mid(slash + 1);

    struct stat existing;
    const bool exists = ::stat(target.constData(), &existing) == 0;
    // A folder cannot be replaced by a file, so it is refused as Windows would refuse it.
    if (exists && S_ISDIR(existing.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    if (exists && options.failIfExists) {
        SetLastError(ERROR_FILE_EXISTS);
        return false;
    }

    // The temporary name, such as /x/.f.ini.<random>.tmp, sits beside the target so that the
    // rename stays within one file system.
    const QByteArray prefix = (slash < 0 ? QByteArray() : target.left(slash + 1)) + '.' + base + '.';
    QByteArray temp;
    int fd = -1;
    // O_EXCL never opens an existing file, so a taken name is retried with a new random part up to
    // 100 times; any other open error fails at once.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = prefix + QByteArray::number(QRandomGenerator::global()->generate(), 36) + ".tmp";
        fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, options.newFileMode);
        if (fd < 0 && errno != EEXIST) {
            SetLastErrorFromErrno(errno, path);
            return false;
        }
    }
    if (fd < 0) {
        SetLastError(ERROR_FILE_EXISTS);
        return false;
    }

    int err = fill(fd);
    // open applied the umask to the mode; fchmod sets the exact bits afterwards.
    if (err == 0 && !exists && options.ignoreUmask)
        ::fchmod(fd, options.newFileMode & 07777);
    if (err == 0 && exists) {
        ::fchmod(fd, existing.st_mode & 07777);
        if (::fchown(fd, existing.st_uid, existing.st_gid) != 0) {
            // Only the owner's own files can be given back; the content matters more.
        }
    }
    // The content reaches the disk before the rename makes it visible under the target's name.
    if (err == 0 && ::fsync(fd) != 0)
        err = errno;
    // close always runs; its error counts only when nothing failed before.
    if (::close(fd) != 0 && err == 0)
        err = errno;
    if (err == 0) {
        if (options.failIfExists) {
            // RENAME_NOREPLACE fails with EEXIST when a file has appeared at the target since the
            // stat above.
            if (::renameat2(AT_FDCWD, temp.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) != 0) {
                err = errno;
                if (err == EINVAL || err == ENOSYS) {
                    // File systems without the no-replace rename: a hard link refuses too.
                    err = ::link(temp.constData(), target.constData()) == 0 ? 0 : errno;
                    // The link already carries the target name, so dropping the temporary name
                    // leaves only the new file.
                    if (err == 0)
                        ::unlink(temp.constData());
                }
            }
        } else if (::rename(temp.constData(), target.constData()) != 0) {
            err = errno;
        }
    }
    // On any failure the temporary file is removed and the target stays as it was.
    if (err != 0) {
        ::unlink(temp.constData());
        SetLastErrorFromErrno(err, path);
        return false;
    }
    syncFolder(folder);
    SetLastError(ERROR_SUCCESS);
    return true;
}

bool WriteFileAtomically(const QString &path, const QByteArray &content,
                         const AtomicWriteOptions &options)
{
    return WriteFileAtomically(
        path, [&](int fd) { return writeAll(fd, content.constData(), content.size()); }, options);
}

bool ReadWholeFile(const QString &path, QByteArray &content)
{
    // Cleared first, so every failing return leaves content empty.
    content.clear();
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        SetLastErrorFromErrno(errno, path);
        return false;
    }
    struct stat st;
    // Opening a folder read-only can succeed, so fstat tells it apart.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // errno is saved before close can change it.
            const int err = errno;
            ::close(fd);
            content.clear();
            SetLastErrorFromErrno(err, path);
            return false;
        }
        if (n == 0)
            break;
        content.append(chunk, int(n));
    }
    ::close(fd);
    SetLastError(ERROR_SUCCESS);
    return true;
}

} // namespace win32::detail
