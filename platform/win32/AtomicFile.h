// Replacing a file's content atomically: the new content goes to a temporary file in the same
// folder, reaches the disk, and is then renamed over the old file, so a reader (or a crash) sees
// either the old or the new content, never a half-written file. Used by the profile strings, the
// registry's autostart entries and CopyFileA.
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

// fill writes the content to fd and returns 0 or an errno value. A symbolic link at path is
// followed, so the file it points to is replaced. False with the last error set on failure;
// the old file is then untouched and no temporary file is left behind.
bool WriteFileAtomically(const QString &path, const std::function<int(int fd)> &fill,
                         const AtomicWriteOptions &options = {});
bool WriteFileAtomically(const QString &path, const QByteArray &content,
                         const AtomicWriteOptions &options = {});

// Reads a whole regular file. False with the last error set when it cannot (a folder at path
// gives ERROR_ACCESS_DENIED, as on Windows).
bool ReadWholeFile(const QString &path, QByteArray &content);

} // namespace win32::detail
