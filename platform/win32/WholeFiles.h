// The shared whole-file helpers (platform/files) as this layer's calls use them: each sets the
// last error, in Windows numbering, from the system's errno. Used by the profile strings, the
// autostart entry and CopyFileA.
#pragma once

#include "files/AtomicFile.h"

namespace win32::detail {

// errno of a file that could not be read, written or replaced, as the last error: a folder, a
// FIFO or a device where a file should be is access denied, as on Windows.
void SetLastErrorOfFile(int err, const QString &path);

// files::WriteFileAtomically with the last error set: ERROR_SUCCESS, or the failure's code (a
// fill's own errno translated as it stands).
bool WriteFileAtomically(const QString &path, const std::function<int(int fd)> &fill,
                         const files::AtomicWriteOptions &options = {});
bool WriteFileAtomically(const QString &path, const QByteArray &content,
                         const files::AtomicWriteOptions &options = {});

// files::ReadWholeFile with the last error set likewise.
bool ReadWholeFile(const QString &path, QByteArray &content);

} // namespace win32::detail
