// Regular files only, read whole; names in other capitals; the UTF-8 test. See ReadFile.h.
#include "ReadFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace files {

int OpenRegularFile(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        errno = error;
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

int ReadAll(int fd, QByteArray &content)
{
    // Straight into the array, sized for the rest of the file at once: a large file is neither
    // copied chunk by chunk nor moved each time the array grows. It grows only for what the file
    // gained meanwhile (or for what a file without a size, such as a pipe, gives).
    struct stat st;
    if (::fstat(fd, &st) == 0 && st.st_size > 0) {
        const off_t at = ::lseek(fd, 0, SEEK_CUR);
        if (at >= 0 && st.st_size > at)
            content.reserve(content.size() + qsizetype(st.st_size - at) + 1);
    }
    for (;;) {
        if (content.capacity() == content.size())
            content.reserve(std::max<qsizetype>(2 * content.size(), content.size() + 65536));
        const qsizetype at = content.size();
        const qsizetype room = content.capacity() - at;
        content.resize(at + room);
        const ssize_t n = ::read(fd, content.data() + at, size_t(room));
        content.resize(at + std::max<ssize_t>(n, 0));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return 0;
    }
}

bool ReadWholeFile(const QString &path, QByteArray &content)
{
    content.clear();
    const int fd = OpenRegularFile(path);
    if (fd < 0)
        return false;
    const int error = ReadAll(fd, content);
    ::close(fd);
    if (error != 0) {
        content.clear();
        errno = error;
    }
    return error == 0;
}

QString ExistingSpelling(const QString &path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || info.exists() || info.isSymLink())
        return path;
    const QDir folder(info.path());
    const QStringList entries =
        folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &entry : entries)
        if (entry.compare(info.fileName(), Qt::CaseInsensitive) == 0)
            return folder.filePath(entry);
    return path;
}

bool IsUtf8(const QByteArray &bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = utf8.decode(bytes); // the decoding runs when the result is taken
    return !utf8.hasError();
}

} // namespace files
