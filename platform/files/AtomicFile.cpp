// Temporary file, fsync, rename, fsync of the folder; see AtomicFile.h. Temporary files carry the
// writing process and machine in their names, so that the leftovers of a write that was killed are
// removed by the next write of the same file.
#include "AtomicFile.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace files {

namespace {

// The file that a write to path really replaces: the target of a symbolic link.
QByteArray resolveTarget(const QByteArray &path)
{
    struct stat st;
    if (::lstat(path.constData(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char resolved[PATH_MAX];
        if (::realpath(path.constData(), resolved))
            return QByteArray(resolved);
        // A dangling link: write where it points.
        char target[PATH_MAX];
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
    const int dfd = ::open(folder.isEmpty() ? "." : folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

QByteArray hostName()
{
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || !name[0])
        return QByteArrayLiteral("localhost");
    QByteArray host(name);
    host.replace('/', '_');
    return host;
}

bool processIsGone(qint64 pid)
{
    return pid > 0 && pid <= INT_MAX && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

// Whether a temporary file beside a file was left by a write that can no longer finish. Ours are
// named ".<name>.<pid>@<host>.<random>.tmp"; earlier versions wrote ".<name>.<pid>-<n>.tmp"
// (tables, this machine) and ".<name>.<random>.tmp" (settings), which are taken as stale only
// once they are an hour old, since no write takes that long.
bool isStaleTemp(const QByteArray &middle, const QByteArray &host, time_t modified)
{
    const int at = middle.indexOf('@');
    if (at > 0) {
        const int dot = middle.lastIndexOf('.');
        bool ok = false;
        const qint64 pid = middle.left(at).toLongLong(&ok);
        return ok && dot > at && middle.mid(at + 1, dot - at - 1) == host && processIsGone(pid);
    }
    const bool old = modified + 3600 < ::time(nullptr);
    const int dash = middle.indexOf('-');
    if (dash > 0) {
        bool pidOk = false, numberOk = false;
        const qint64 pid = middle.left(dash).toLongLong(&pidOk);
        middle.mid(dash + 1).toInt(&numberOk);
        if (pidOk && numberOk)
            return processIsGone(pid) || old;
    }
    return old && !middle.isEmpty() && !middle.contains('.');
}

// Removes the temporary files that interrupted writes of base left in folder.
void removeStaleTemps(const QByteArray &folder, const QByteArray &base)
{
    DIR *dir = ::opendir(folder.isEmpty() ? "." : folder.constData());
    if (!dir)
        return;
    const QByteArray prefix = '.' + base + '.';
    const QByteArray host = hostName();
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (!name.startsWith(prefix) || !name.endsWith(".tmp") || name.size() <= prefix.size() + 4)
            continue;
        const QByteArray path = (folder.isEmpty() ? QByteArray() : folder + '/') + name;
        struct stat st;
        if (::lstat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        if (isStaleTemp(name.mid(prefix.size(), name.size() - prefix.size() - 4), host, st.st_mtime))
            ::unlink(path.constData());
    }
    ::closedir(dir);
}

// Renames temp to target where nothing is yet. File systems that refuse the no-replace flag
// (NFS, 9p, many FUSE file systems answer EINVAL) get a hard link, which refuses too; where
// hard links are refused as well, a look just before a plain rename has to do.
int renameNoReplace(const QByteArray &temp, const QByteArray &target)
{
    if (::renameat2(AT_FDCWD, temp.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    if (::link(temp.constData(), target.constData()) == 0) {
        ::unlink(temp.constData());
        return 0;
    }
    if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP && errno != ENOSYS)
        return errno;
    struct stat st;
    if (::lstat(target.constData(), &st) == 0)
        return EEXIST;
    return ::rename(temp.constData(), target.constData()) == 0 ? 0 : errno;
}

} // namespace

AtomicReplacement::AtomicReplacement(const QString &path, const AtomicWriteOptions &options)
    : path_(path), options_(options)
{
}

AtomicReplacement::~AtomicReplacement()
{
    if (fd_ >= 0)
        ::close(fd_);
    if (!temp_.isEmpty())
        ::unlink(temp_.constData());
}

bool AtomicReplacement::Fail(int error)
{
    errno_ = error;
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    if (!temp_.isEmpty())
        ::unlink(temp_.constData());
    temp_.clear();
    errno = error;
    return false;
}

bool AtomicReplacement::Begin()
{
    target_ = resolveTarget(QFile::encodeName(path_));
    const int slash = target_.lastIndexOf('/');
    folder_ = slash < 0 ? QByteArray() : target_.left(slash == 0 ? 1 : slash);
    const QByteArray base = slash < 0 ? target_ : target_.mid(slash + 1);

    struct stat existing;
    exists_ = ::stat(target_.constData(), &existing) == 0;
    if (exists_ && options_.failIfExists)
        return Fail(EEXIST);
    if (exists_ && S_ISDIR(existing.st_mode))
        return Fail(EISDIR);
    if (exists_ && !S_ISREG(existing.st_mode))
        return Fail(EINVAL); // a FIFO or device is never replaced by a file
    if (exists_) {
        mode_ = existing.st_mode & 07777;
        uid_ = existing.st_uid;
        gid_ = existing.st_gid;
    }

    removeStaleTemps(folder_, base);
    const QByteArray prefix = (slash < 0 ? QByteArray() : target_.left(slash + 1)) + '.' + base + '.' +
                              QByteArray::number(::getpid()) + '@' + hostName() + '.';
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        temp_ = prefix + QByteArray::number(QRandomGenerator::global()->generate(), 36) + ".tmp";
        fd_ = ::open(temp_.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, options_.newFileMode);
        if (fd_ < 0 && errno != EEXIST) {
            const int error = errno;
            temp_.clear();
            return Fail(error);
        }
    }
    if (fd_ < 0) {
        temp_.clear();
        return Fail(EEXIST);
    }
    return true;
}

bool AtomicReplacement::Commit()
{
    if (fd_ < 0)
        return Fail(EBADF);
    if (!exists_ && options_.ignoreUmask)
        ::fchmod(fd_, options_.newFileMode & 07777);
    if (exists_) {
        if (::fchown(fd_, uid_, gid_) != 0) {
            // Only the owner's own files can be given back; the content matters more.
        }
        ::fchmod(fd_, mode_); // after the owner: a change of owner clears set-id bits
    }
    if (::fsync(fd_) != 0)
        return Fail(errno);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0)
        return Fail(errno);
    const int error = options_.failIfExists ? renameNoReplace(temp_, target_)
                      : ::rename(temp_.constData(), target_.constData()) == 0 ? 0
                                                                               : errno;
    if (error != 0)
        return Fail(error);
    temp_.clear();
    syncFolder(folder_);
    errno_ = 0;
    return true;
}

bool WriteFileAtomically(const QString &path, const std::function<int(int fd)> &fill,
                         const AtomicWriteOptions &options)
{
    int error = 0;
    {
        AtomicReplacement replacement(path, options);
        if (!replacement.Begin())
            return false;
        error = fill(replacement.Fd());
        if (error == 0)
            return replacement.Commit();
    } // the abandoned replacement removes its temporary file
    errno = error;
    return false;
}

bool WriteFileAtomically(const QString &path, const QByteArray &content,
                         const AtomicWriteOptions &options)
{
    return WriteFileAtomically(
        path, [&](int fd) { return WriteAll(fd, content.constData(), content.size()); }, options);
}

int WriteAll(int fd, const char *data, qint64 size)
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

} // namespace files
