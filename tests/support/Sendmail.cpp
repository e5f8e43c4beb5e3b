// The gated sendmail stand-in.
#include "support/Sendmail.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace wmtest {

GatedSendmail::GatedSendmail(int openAfterMs)
{
    const QByteArray dir = QFile::encodeName(folder_.path());
    const QByteArray gate = QFile::encodeName(folder_.file(QStringLiteral("gate")));
    // Opened read-write so the open does not block for a reader and a writer end always exists;
    // non-blocking so that a write to a full pipe fails instead of hanging.
    if (::mkfifo(gate.constData(), 0600) == 0)
        gate_ = ::open(gate.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    // The mail is complete before the run counts as started; then one line from the gate.
    program_ = writeProgram(folder_.file(QStringLiteral("sendmail")),
                            "#!/bin/sh\nd='" + dir + "'\n"
                            "cat > \"$d/$$.eml\"\n"
                            "printf '%s\\0' \"$@\" > \"$d/$$.part\"\n"
                            "mv \"$d/$$.part\" \"$d/$$.args\"\n"
                            "read _ < \"$d/gate\"\n"
                            "echo $$ >> \"$d/passed\"\n");
    // If openAfterMs passes without ended_, wait_for returns false and the gate opens for good, so
    // runs that a test never lets pass do not wait for ever.
    watchdog_ = std::thread([this, openAfterMs] {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!ending_.wait_for(lock, std::chrono::milliseconds(openAfterMs), [this] { return ended_; }))
            openForGood();
    });
}

GatedSendmail::~GatedSendmail()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the lock so the watchdog's predicate sees it; the join below comes before
        // closing gate_, so the watchdog never writes to a closed descriptor.
        ended_ = true;
        // No run is left waiting for good.
        openForGood();
    }
    ending_.notify_all();
    watchdog_.join();
    if (gate_ >= 0)
        ::close(gate_);
}

void GatedSendmail::openForGood()
{
    // As many lines as the FIFO holds: every later run passes at once.
    const QByteArray lines(4096, '\n');
    // Writes whole blocks until write fails because the pipe is full.
    while (gate_ >= 0 && ::write(gate_, lines.constData(), size_t(lines.size())) > 0) {
    }
}

int GatedSendmail::started() const
{
    // The script creates each .args file by a rename only after its arguments are complete, so no
    // half-written run is counted.
    return int(QDir(folder_.path()).entryList({QStringLiteral("*.args")}, QDir::Files).size());
}

QList<GatedSendmail::Mail> GatedSendmail::passed() const
{
    QList<Mail> mails;
    // One process id per line; the empty element after the last newline is skipped.
    for (const QByteArray &pid : folder_.read(QStringLiteral("passed")).split('\n')) {
        if (pid.isEmpty())
            continue;
        Mail mail;
        QByteArrayList args = folder_.read(QString::fromLatin1(pid + ".args")).split('\0');
        // Each argument is followed by a NUL, so the split ends in an empty element: "-t\0-i\0"
        // gives "-t", "-i", "".
        args.removeLast();
        for (const QByteArray &a : args)
            mail.args << QString::fromUtf8(a);
        mail.message = folder_.read(QString::fromLatin1(pid + ".eml"));
        mails << mail;
    }
    return mails;
}

QString GatedSendmail::Mail::body() const
{
    const qsizetype split = message.indexOf("\n\n");
    // The body follows the first blank line and is decoded as base64 once its line breaks are
    // removed.
    return QString::fromUtf8(QByteArray::fromBase64(message.mid(split + 2).replace('\n', "")));
}

bool GatedSendmail::letPass(int count, int timeoutMs)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const QByteArray lines(count, '\n');
        // Each newline releases one waiting run, and newlines written before runs start wait in
        // the pipe; a short write returns false and counts nothing.
        if (gate_ < 0 || ::write(gate_, lines.constData(), size_t(count)) != count)
            return false;
        // Cumulative: after letPass(2) and then letPass(1), three entries in passed are awaited.
        letThrough_ += count;
    }
    QDeadlineTimer deadline(timeoutMs);
    while (passed().size() < letThrough_) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(5);
    }
    return true;
}

bool GatedSendmail::waitStarted(int count, int timeoutMs) const
{
    QDeadlineTimer deadline(timeoutMs);
    while (started() < count) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(5);
    }
    return true;
}

} // namespace wmtest
