// Replacing a file's content atomically: the new content goes to a temporary file in the same
// folder, reaches the disk, and is then renamed over the old file, so a reader (or a crash) sees
// either the old or the new content, never a half-written file. Used by the profile strings, the
// registry's autostart entries, CopyFileA and the table engine's whole-file writes, which also
// share the reading helpers at the end.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace win32::detail {

struct AtomicWriteOptions {
    // Permission bits for a file that does not exist yet (the umask applies). An existing file
    // keeps its own bits and, where the system allows it, its owner.
    unsigned newFileMode = 0666;
    // Give a new file exactly newFileMode, whatever the umask (entries others must read).
    bool ignoreUmask = false;
    // Fail with ERROR_FILE_EXISTS instead of replacing an existing file.
    bool failIfExists = false;
};

// One replacement in steps, for a writer that fills the temporary file itself (the table engine
// lets SQLite write it by name). Begin creates the temporary file beside the target, Commit gives
// it the replaced file's mode and owner, syncs it and renames it into place; a replacement that
// is not committed removes its temporary file. Each step gives false with the last error set and
// Errno() telling the system's reason. A symbolic link at path is followed, so the file it points
// to is replaced; what stands at path must be a regular file (a FIFO or device is refused).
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

// fill writes the content to fd and returns 0 or an errno value. False with the last error set on
// failure; the old file is then untouched and no temporary file is left behind.
bool WriteFileAtomically(const QString &path, const std::function<int(int fd)> &fill,
                         const AtomicWriteOptions &options = {});
bool WriteFileAtomically(const QString &path, const QByteArray &content,
                         const AtomicWriteOptions &options = {});

// Opens path for reading without waiting on a FIFO or device: -1 with errno set (EISDIR for a
// folder, EINVAL for anything else that is no regular file).
int OpenRegularFile(const QString &path);

// Reads a whole regular file. False with the last error set when it cannot (a folder at path
// gives ERROR_ACCESS_DENIED, as on Windows; so does a FIFO or device).
bool ReadWholeFile(const QString &path, QByteArray &content);

// path as given, or, when nothing of that name is there, the entry in the same folder whose name
// differs only in capitals: on the system the program comes from those are one file.
QString ExistingSpelling(const QString &path);

// Whether bytes are valid UTF-8 text.
bool IsUtf8(const QByteArray &bytes);

} // namespace win32::detail
