// Open, table and record locks as open-file-description locks on the lock file beside a table.
// They conflict between descriptors (so between two table objects of one process as well as
// between processes), never with the descriptor's own locks, and the kernel drops them when the
// process ends, however it ends.
#include "Engine.h"

#include <QFile>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace db::engine {

namespace {

constexpr off_t OpenByte = 0;
constexpr off_t TableRangeStart = 8; // the table lock covers everything from here on
constexpr off_t WriteByte = 8;
constexpr off_t RecordBase = 16;

off_t recordByte(qint64 bookmark) { return RecordBase + static_cast<off_t>(bookmark); }

// One lock request; len 0 means "to the end and beyond".
bool setLock(int fd, short type, off_t start, off_t len)
{
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = start;
    lock.l_len = len;
    for (;;) {
        if (fcntl(fd, F_OFD_SETLK, &lock) == 0)
            return true;
        if (errno == EINTR)
            continue;
        return false; // EAGAIN / EACCES: held elsewhere
    }
}

bool heldElsewhere(int fd, off_t start, off_t len)
{
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = start;
    lock.l_len = len;
    if (fcntl(fd, F_OFD_GETLK, &lock) != 0)
        return true; // cannot tell: report it as locked rather than let a writer in
    return lock.l_type != F_UNLCK;
}

} // namespace

LockFile::LockFile(const QString &tablePath)
{
    const QByteArray path = QFile::encodeName(tablePath + QStringLiteral(".lck"));
    fd_ = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ < 0)
        Raise(EngineError::AccessDenied, tablePath,
              QStringLiteral(" (lock file: %1)").arg(QString::fromLocal8Bit(strerror(errno))));
}

LockFile::~LockFile()
{
    if (fd_ >= 0)
        ::close(fd_); // releases every lock of this descriptor
}

bool LockFile::TryOpenLock(bool exclusive) { return setLock(fd_, exclusive ? F_WRLCK : F_RDLCK, OpenByte, 1); }

bool LockFile::TryRecordLock(qint64 bookmark) { return setLock(fd_, F_WRLCK, recordByte(bookmark), 1); }

void LockFile::UnlockRecord(qint64 bookmark) { setLock(fd_, F_UNLCK, recordByte(bookmark), 1); }

bool LockFile::TryTableLock() { return setLock(fd_, F_WRLCK, TableRangeStart, 0); }

void LockFile::UnlockTable(qint64 keepRecord)
{
    if (keepRecord <= 0) {
        setLock(fd_, F_UNLCK, TableRangeStart, 0);
        return;
    }
    const off_t keep = recordByte(keepRecord);
    setLock(fd_, F_UNLCK, TableRangeStart, keep - TableRangeStart);
    setLock(fd_, F_UNLCK, keep + 1, 0);
}

bool LockFile::TryWriteLock() { return setLock(fd_, F_RDLCK, WriteByte, 1); }

void LockFile::UnlockWrite() { setLock(fd_, F_UNLCK, WriteByte, 1); }

bool LockFile::RecordLockedElsewhere(qint64 bookmark) const { return heldElsewhere(fd_, recordByte(bookmark), 1); }

bool LockFile::TableLockedElsewhere() const
{
    struct flock lock = {};
    lock.l_type = F_RDLCK; // a shared probe of byte 8 meets only a table lock (writers share it)
    lock.l_whence = SEEK_SET;
    lock.l_start = WriteByte;
    lock.l_len = 1;
    if (fcntl(fd_, F_OFD_GETLK, &lock) != 0)
        return true;
    return lock.l_type != F_UNLCK;
}

bool WithRetries(const QString &sessionName, const std::function<bool()> &attempt)
{
    for (int tried = 0;; ++tried) {
        if (attempt())
            return true;
        // The session is looked up each time: the form may change its settings while tables are open.
        const TDBISAMSession *session = TDBISAMSession::Find(sessionName);
        const int retries = session ? session->LockRetryCount : 15;
        const int wait = session ? session->LockWaitTime : 100;
        if (tried >= retries)
            return false;
        if (wait > 0)
            QThread::msleep(static_cast<unsigned long>(wait));
    }
}

std::unique_ptr<LockFile> TakeExclusive(const QString &path, const QString &sessionName)
{
    auto locks = std::make_unique<LockFile>(path);
    if (!WithRetries(sessionName, [&locks] { return locks->TryOpenLock(true); }))
        Raise(EngineError::TableInUse, path, QStringLiteral(" (it is needed exclusively)"));
    return locks;
}

} // namespace db::engine
