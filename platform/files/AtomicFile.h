// Replacing a file's content atomically: the new content goes to a temporary file in the same
// folder, reaches the disk, and is then renamed over the old file, so a reader (or a crash) sees
// either the old or the new content, never a half-written file. The one set of rules for every
// whole-file write: the table engine's, and through the Windows layer the profile strings, the
// autostart entry and file copies. Failures are told by the system's errno; each layer above
// turns it into its own errors.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace files {

struct AtomicWriteOptions {
    // Permission bits for a file that does not exist yet (the umask applies). An existing file
    // keeps its own bits and, where the system allows it, its owner.
    unsigned newFileMode = 0666;
    // Give a new file exactly newFileMode, whatever the umask (entries others must read).
    bool ignoreUmask = false;
    // Fail with EEXIST instead of replacing an existing file.
    bool failIfExists = false;
};

// One replacement in steps, for a writer that fills the temporary file itself (the table engine
// lets SQLite write it by name). Begin creates the temporary file beside the target, Commit gives
// it the replaced file's mode and owner, syncs it and renames it into place; a replacement that
// is not committed removes its temporary file. Each step gives false with errno and Errno() set
// to the system's reason. A symbolic link at path is followed, so the file it points to is
// replaced; what stands at path must be a regular file (a folder gives EISDIR, a FIFO or device
// EINVAL).
class AtomicReplacement {
public:
    AtomicReplacement(const QString &path, const AtomicWriteOptions &options = {});
    ~AtomicReplacement();
    AtomicReplacement(const AtomicReplacement &) = delete;
    AtomicReplacement &operator=(const AtomicReplacement &) = delete;

    bool Begin();
    const QByteArray &TempPath() const { return temp_; }
    int Fd() const { return fd_; }
    bool Commit();
    int Errno() const { return errno_; }

private:
    bool Fail(int error);

    QString path_;
    AtomicWriteOptions options_;
    QByteArray target_, folder_, temp_;
    bool exists_ = false;
    unsigned mode_ = 0, uid_ = 0, gid_ = 0;
    int fd_ = -1;
    int errno_ = 0;
};

// fill writes the content to fd and returns 0 or an errno value. False with errno set on failure
// (fill's own value where fill failed); the old file is then untouched and no temporary file is
// left behind.
bool WriteFileAtomically(const QString &path, const std::function<int(int fd)> &fill,
                         const AtomicWriteOptions &options = {});
bool WriteFileAtomically(const QString &path, const QByteArray &content,
                         const AtomicWriteOptions &options = {});

// Writes size bytes to fd, going on after an interrupted write: 0 or the errno value. A fill's
// usual step.
int WriteAll(int fd, const char *data, qint64 size);

} // namespace files
