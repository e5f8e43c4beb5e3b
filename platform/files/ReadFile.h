// Reading files as every layer above expects: only a regular file is read (a FIFO or device never
// makes a read wait), the whole of it at once; its bytes told as UTF-8 or not; and its name found
// in other capitals, since on the system the program comes from those are one file. Failures are
// told by the system's errno.
#pragma once

#include <QByteArray>
#include <QString>

namespace files {

// Opens path for reading without waiting on a FIFO or device: -1 with errno set (EISDIR for a
// folder, EINVAL for anything else that is no regular file).
int OpenRegularFile(const QString &path);

// Reads fd from where it stands to its end into content, going on after an interrupted read: 0 or
// the errno value.
int ReadAll(int fd, QByteArray &content);

// Reads a whole regular file. False with errno set (as OpenRegularFile, or the read's reason) and
// content empty when it cannot.
bool ReadWholeFile(const QString &path, QByteArray &content);

// path as given, or, when nothing of that name is there, the entry in the same folder whose name
// differs only in capitals.
QString ExistingSpelling(const QString &path);

// Whether bytes are valid UTF-8 text.
bool IsUtf8(const QByteArray &bytes);

} // namespace files
