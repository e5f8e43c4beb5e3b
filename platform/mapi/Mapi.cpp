// MAPISendMail: checks the message, builds a MIME mail (UTF-8, encoded-word headers, base64
// parts so the body's bytes arrive exactly as given, "\n\r" breaks included) and hands it to
// sendmail with the recipients as arguments after "--". sendmail reads the whole mail from a
// memory file, so once it runs it needs nothing more of this process. The outbox does the same
// on a thread of its own, one mail after the other.
#include "Mapi.h"

#include "rtl/Clock.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QStringList>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace mapi {

namespace {

const QString DefaultSendmail = QStringLiteral("/usr/sbin/sendmail");
constexpr int SendTimeoutMs = 120000; // a slow or unreachable mail server must not hang forever

std::mutex clientMutex;
QString sendmailPath = DefaultSendmail;
QString openerPath; // empty: xdg-email from PATH
std::optional<bool> clientInstalled; // the check of the first send, kept

// Mails given to an outbox whose sendmail has not ended yet.
std::atomic<int> mailsUnderWay{0};

bool isExecutableFile(const QString &path)
{
    struct stat st;
    const QByteArray p = QFile::encodeName(path);
    return !path.isEmpty() && ::stat(p.constData(), &st) == 0 && S_ISREG(st.st_mode)
           && ::access(p.constData(), X_OK) == 0;
}

bool hasLineBreak(const char *text)
{
    for (const char *c = text; c && *c; ++c)
        if (*c == '\n' || *c == '\r')
            return true;
    return false;
}

QByteArray bytes(const char *text)
{
    return text ? QByteArray(text) : QByteArray();
}

// An address as sendmail and the headers take it: no blanks, no controls, nothing that would
// end or split a header address, and no leading "-" that would read as an option.
bool usableAddress(const QByteArray &address)
{
    if (address.isEmpty() || address.startsWith('-'))
        return false;
    for (char c : address)
        if (uchar(c) <= 0x20 || c == 0x7f || QByteArrayView("<>,;\"()[]\\").contains(c))
            return false;
    return true;
}

// An address as given, without the blanks around it (a typed address easily has one) and
// without a leading "SMTP:".
QByteArray addressOf(const char *text)
{
    const QByteArray address = bytes(text).trimmed();
    return address.left(5).compare("SMTP:", Qt::CaseInsensitive) == 0 ? address.mid(5).trimmed() : address;
}

bool isMailAddress(const QByteArray &address)
{
    const int at = address.indexOf('@');
    return usableAddress(address) && at > 0 && at < address.size() - 1 && address.count('@') == 1;
}

// ---- header texts ----

bool isAtomText(const QByteArray &text)
{
    for (char c : text)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            && !QByteArrayView(" !#$%&'*+-/=?^_`{|}~").contains(c))
            return false;
    return true;
}

bool isPrintableAscii(const QByteArray &text)
{
    for (char c : text)
        if (uchar(c) < 0x20 || uchar(c) >= 0x7f)
            return false;
    return true;
}

// RFC 2047 encoded words, short enough for the header name in front, split between whole UTF-8 characters and
// folded onto continuation lines (or kept on one line with a blank between them).
QByteArray encodedWords(const QByteArray &utf8, const char *separator = "\n ")
{
    QByteArrayList words;
    QByteArray chunk;
    for (qsizetype i = 0; i < utf8.size();) {
        qsizetype len = 1;
        const uchar lead = uchar(utf8[i]);
        if (lead >= 0xF0)
            len = 4;
        else if (lead >= 0xE0)
            len = 3;
        else if (lead >= 0xC0)
            len = 2;
        const QByteArray ch = utf8.mid(i, len);
        if (chunk.size() + ch.size() > 39) { // 64 characters a word: a header line stays within 76
            words << "=?UTF-8?B?" + chunk.toBase64() + "?=";
            chunk.clear();
        }
        chunk += ch;
        i += len;
    }
    if (!chunk.isEmpty() || words.isEmpty())
        words << "=?UTF-8?B?" + chunk.toBase64() + "?=";
    return words.join(separator);
}

QByteArray headerText(const QByteArray &text)
{
    return isPrintableAscii(text) && text.size() < 900 && !text.contains("=?") ? text : encodedWords(text);
}

QByteArray displayName(const QByteArray &name, const char *separator = "\n ")
{
    if (name.isEmpty())
        return QByteArray();
    if (isAtomText(name) && !name.startsWith(' ') && !name.endsWith(' '))
        return name;
    if (isPrintableAscii(name) && !name.contains("=?")) {
        QByteArray quoted = name;
        quoted.replace('\\', "\\\\").replace('"', "\\\"");
        return '"' + quoted + '"';
    }
    return encodedWords(name, separator);
}

QByteArray mailbox(const QByteArray &name, const QByteArray &address)
{
    const QByteArray shown = displayName(name);
    return shown.isEmpty() ? '<' + address + '>' : shown + " <" + address + '>';
}

QByteArray base64Lines(const QByteArray &data)
{
    const QByteArray b64 = data.toBase64();
    QByteArray out;
    for (qsizetype i = 0; i < b64.size(); i += 76)
        out += b64.mid(i, 76) + '\n';
    return out;
}

QByteArray fileNameParameter(const QByteArray &name)
{
    if (isPrintableAscii(name) && !name.contains('"') && !name.contains('\\') && name.size() < 60)
        return "filename=\"" + name + '"';
    // RFC 2231: UTF-8, percent-encoded.
    return "filename*=UTF-8''" + name.toPercentEncoding();
}

// ---- the message ----

struct Recipient {
    ULONG recipClass;
    QByteArray name;
    QByteArray address;
};

struct Attachment {
    QByteArray path;
    QByteArray fileName;
    QByteArray content;
    QByteArray mimeType;
};

struct Prepared {
    ULONG code = code::Success;
    QByteArray subject, body, senderName, senderAddress;
    std::vector<Recipient> recipients;
    std::vector<Attachment> attachments;
};

ULONG readAttachment(const MapiFileDesc &file, Attachment &out)
{
    const QByteArray path = bytes(file.pathName);
    if (path.isEmpty())
        return code::AttachmentNotFound;
    struct stat st;
    if (::stat(path.constData(), &st) != 0)
        return errno == EACCES ? code::AttachmentOpenFailure : code::AttachmentNotFound;
    out.path = path;
    QFile f(QFile::decodeName(path));
    if (!S_ISREG(st.st_mode) || !f.open(QIODevice::ReadOnly))
        return code::AttachmentOpenFailure;
    out.content = f.readAll();
    if (f.error() != QFileDevice::NoError)
        return code::AttachmentOpenFailure;
    out.fileName = bytes(file.fileName);
    if (out.fileName.isEmpty())
        out.fileName = QFile::encodeName(QFileInfo(QFile::decodeName(path)).fileName());
    out.mimeType = QMimeDatabase().mimeTypeForFileNameAndData(QFile::decodeName(out.fileName), out.content).name().toLatin1();
    return code::Success;
}

Prepared prepare(const MapiMessage &message, bool dialog)
{
    Prepared p;
    const auto failWith = [&](ULONG c) {
        p.code = c;
        return p;
    };
    if (hasLineBreak(message.subject))
        return failWith(code::Failure);
    p.subject = bytes(message.subject);
    p.body = bytes(message.noteText);
    if (const MapiRecipDesc *from = message.originator) {
        if (hasLineBreak(from->name) || hasLineBreak(from->address))
            return failWith(code::Failure);
        p.senderName = bytes(from->name);
        p.senderAddress = addressOf(from->address);
    }
    if (message.recipCount > 0 && !message.recips)
        return failWith(code::Failure);
    for (ULONG i = 0; i < message.recipCount; ++i) {
        const MapiRecipDesc &r = message.recips[i];
        if (hasLineBreak(r.name) || hasLineBreak(r.address))
            return failWith(code::Failure);
        if (r.recipClass != MAPI_TO && r.recipClass != MAPI_CC && r.recipClass != MAPI_BCC)
            return failWith(code::BadRecipientType);
        const QByteArray address = addressOf(r.address);
        if (address.isEmpty()) {
            if (dialog)
                continue; // the user fills it in
            return failWith(code::UnknownRecipient);
        }
        if (!usableAddress(address))
            return failWith(code::Failure);
        p.recipients.push_back({r.recipClass, bytes(r.name), address});
    }
    if (p.recipients.empty() && !dialog)
        return failWith(code::Failure);
    if (message.fileCount > 0 && !message.files)
        return failWith(code::Failure);
    for (ULONG i = 0; i < message.fileCount; ++i) {
        if (hasLineBreak(message.files[i].fileName))
            return failWith(code::Failure);
        Attachment a;
        const ULONG c = readAttachment(message.files[i], a);
        if (c != code::Success)
            return failWith(c);
        p.attachments.push_back(std::move(a));
    }
    return p;
}

QByteArray buildMail(const Prepared &p, bool fromHeader)
{
    QByteArray head;
    if (fromHeader)
        head += "From: " + mailbox(p.senderName, p.senderAddress) + '\n';
    QByteArrayList to, cc;
    for (const Recipient &r : p.recipients) {
        if (r.recipClass == MAPI_TO)
            to << mailbox(r.name, r.address);
        else if (r.recipClass == MAPI_CC)
            cc << mailbox(r.name, r.address); // blind copies get no header
    }
    if (!to.isEmpty())
        head += "To: " + to.join(",\n ") + '\n';
    if (!cc.isEmpty())
        head += "Cc: " + cc.join(",\n ") + '\n';
    head += "Subject: " + headerText(p.subject) + '\n';
    head += "Date: " + rtl::ToQDateTime(rtl::Now()).toString(Qt::RFC2822Date).toLatin1() + '\n';
    const QByteArray unique = QByteArray::number(QRandomGenerator::global()->generate64(), 36);
    char hostName[256] = {};
    ::gethostname(hostName, sizeof hostName - 1);
    QByteArray host(hostName);
    if (!usableAddress(host))
        host = "localhost";
    head += "Message-ID: <" + unique + ".wendelmark@" + host + ">\n";
    head += "MIME-Version: 1.0\n";

    const QByteArray text = "Content-Type: text/plain; charset=UTF-8\n"
                            "Content-Transfer-Encoding: base64\n\n"
                            + base64Lines(p.body);
    if (p.attachments.empty())
        return head + text;

    const QByteArray boundary = "=_wendelmark_" + unique;
    QByteArray mail = head + "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\n\n"
                      "This is a message in MIME format.\n"
                      "--" + boundary + '\n' + text;
    for (const Attachment &a : p.attachments) {
        mail += "--" + boundary + '\n';
        mail += "Content-Type: " + a.mimeType + '\n';
        mail += "Content-Disposition: attachment; " + fileNameParameter(a.fileName) + '\n';
        mail += "Content-Transfer-Encoding: base64\n\n";
        mail += base64Lines(a.content);
    }
    mail += "--" + boundary + "--\n";
    return mail;
}

// ---- sendmail ----

// One sendmail run, made ready on the sender's thread: the program and its arguments, the whole
// mail, and the environment as it was then (a thread of its own must not read a changing one).
struct Submission {
    QByteArrayList argv;
    QByteArray mail;
    QByteArrayList environment;
};

Submission submissionFor(const QString &program, const Prepared &p)
{
    const bool ownSender = isMailAddress(p.senderAddress);
    Submission s;
    s.argv << QFile::encodeName(program) << "-i";
    if (ownSender)
        s.argv << "-f" << p.senderAddress;
    if (!p.senderName.isEmpty())
        s.argv << "-F" << displayName(p.senderName, " ");
    s.argv << "--";
    for (const Recipient &r : p.recipients)
        s.argv << r.address;
    s.mail = buildMail(p, ownSender);
    for (char **e = environ; e && *e; ++e)
        s.environment << QByteArray(*e);
    return s;
}

// Starts sendmail with the mail as its standard input, in a session of its own (a Ctrl+C meant
// for this program does not reach it, and it outlives this program's end); the child's id, or
// -1 when it could not be started.
pid_t startSendmail(const Submission &s)
{
    const int input = ::memfd_create("wendelmark-mail", MFD_CLOEXEC);
    if (input < 0)
        return -1;
    for (qsizetype done = 0; done < s.mail.size();) {
        const ssize_t n = ::write(input, s.mail.constData() + done, size_t(s.mail.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(input);
            return -1;
        }
        done += n;
    }
    ::lseek(input, 0, SEEK_SET);

    std::vector<char *> argv, envp;
    for (const QByteArray &a : s.argv)
        argv.push_back(const_cast<char *>(a.constData()));
    argv.push_back(nullptr);
    for (const QByteArray &e : s.environment)
        envp.push_back(const_cast<char *>(e.constData()));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_adddup2(&actions, input, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3); // its errors go where this program's go
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    const int err = posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(input);
    return err == 0 ? pid : -1;
}

// Waits for sendmail until deadline; one that has not ended by then is killed (a slow or
// unreachable mail server must not hold a send forever). The code of its outcome.
ULONG awaitSendmail(pid_t pid, std::chrono::steady_clock::time_point deadline)
{
    const int fd = int(::syscall(SYS_pidfd_open, pid, 0));
    int status = 0;
    for (;;) {
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid)
            break;
        if (r < 0 && errno != EINTR) {
            if (fd >= 0)
                ::close(fd);
            return code::Failure;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            ::kill(pid, SIGKILL);
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            if (fd >= 0)
                ::close(fd);
            return code::Failure;
        }
        if (fd >= 0) {
            pollfd p{fd, POLLIN, 0};
            ::poll(&p, 1, int(std::min<long long>(left.count(), 60000)));
        } else {
            // Kernels before 5.3 have no process descriptor to wait on.
            ::usleep(20000);
        }
    }
    if (fd >= 0)
        ::close(fd);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? code::Success : code::Failure;
}

std::chrono::steady_clock::time_point sendDeadline()
{
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(SendTimeoutMs);
}

ULONG sendThroughSendmail(const Submission &s)
{
    const pid_t pid = startSendmail(s);
    return pid > 0 ? awaitSendmail(pid, sendDeadline()) : code::Failure;
}

ULONG openInMailClient(const QString &opener, const Prepared &p)
{
    QStringList args{QStringLiteral("--utf8")};
    for (const Recipient &r : p.recipients)
        if (r.recipClass == MAPI_CC)
            args << QStringLiteral("--cc") << QString::fromUtf8(r.address);
        else if (r.recipClass == MAPI_BCC)
            args << QStringLiteral("--bcc") << QString::fromUtf8(r.address);
    args << QStringLiteral("--subject") << QString::fromUtf8(p.subject);
    args << QStringLiteral("--body") << QString::fromUtf8(p.body);
    for (const Attachment &a : p.attachments)
        args << QStringLiteral("--attach") << QFile::decodeName(a.path);
    for (const Recipient &r : p.recipients)
        if (r.recipClass == MAPI_TO)
            args << QString::fromUtf8(r.address);
    return QProcess::startDetached(opener, args) ? code::Success : code::UserAbortOrNoClient;
}

// The sendmail program, and whether it is installed (looked at on the first send and kept), and
// the dialog's mail opener.
bool mailClient(QString &program, QString &opener)
{
    std::lock_guard<std::mutex> lock(clientMutex);
    if (!clientInstalled)
        clientInstalled = isExecutableFile(sendmailPath);
    program = sendmailPath;
    opener = openerPath;
    return *clientInstalled;
}

ULONG openWithDialog(QString opener, const Prepared &p)
{
    if (opener.isEmpty())
        opener = QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
    if (opener.isEmpty())
        return code::UserAbortOrNoClient;
    return openInMailClient(opener, p);
}

} // namespace

ULONG MAPISendMail(LHANDLE, std::uintptr_t, const MapiMessage *message, FLAGS flags, ULONG)
{
    QString program, opener;
    if (!mailClient(program, opener))
        return code::UserAbortOrNoClient;
    if (!message)
        return code::Failure;

    const bool dialog = flags & MAPI_DIALOG;
    const Prepared p = prepare(*message, dialog);
    if (p.code != code::Success)
        return p.code;
    return dialog ? openWithDialog(opener, p) : sendThroughSendmail(submissionFor(program, p));
}

// ---- the outbox ----

struct MailOutbox::Queue {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Submission> waiting;
    // Started at the outbox's end, each with the time by which it has to have ended.
    std::vector<std::pair<pid_t, std::chrono::steady_clock::time_point>> handedOver;
    bool closed = false;
    bool threadStarted = false;
};

namespace {

// The outbox's thread: sends the waiting mails in turn until the outbox ends, then reaps the
// sendmail runs that its end started. It keeps the queue alive as long as it needs it.
void sendInTurn(std::shared_ptr<MailOutbox::Queue> queue)
{
    for (;;) {
        pid_t pid = -1;
        {
            std::unique_lock<std::mutex> lock(queue->mutex);
            queue->wake.wait(lock, [&] { return !queue->waiting.empty() || queue->closed; });
            if (queue->waiting.empty())
                break;
            // Started under the lock: the outbox's end finds every mail either waiting or started.
            pid = startSendmail(queue->waiting.front());
            queue->waiting.pop_front();
        }
        if (pid > 0)
            awaitSendmail(pid, sendDeadline());
        --mailsUnderWay;
    }
    std::vector<std::pair<pid_t, std::chrono::steady_clock::time_point>> started;
    {
        std::lock_guard<std::mutex> lock(queue->mutex);
        started.swap(queue->handedOver);
    }
    for (const auto &[pid, deadline] : started) {
        awaitSendmail(pid, deadline);
        --mailsUnderWay;
    }
}

} // namespace

MailOutbox::MailOutbox() : queue_(std::make_shared<Queue>()) {}

MailOutbox::~MailOutbox()
{
    std::lock_guard<std::mutex> lock(queue_->mutex);
    queue_->closed = true;
    for (const Submission &s : queue_->waiting) {
        const pid_t pid = startSendmail(s);
        if (pid > 0 && queue_->threadStarted)
            queue_->handedOver.emplace_back(pid, sendDeadline());
        else
            --mailsUnderWay;
    }
    queue_->waiting.clear();
    queue_->wake.notify_all();
}

ULONG MailOutbox::Send(LHANDLE, std::uintptr_t, const MapiMessage *message, FLAGS flags, ULONG)
{
    QString program, opener;
    if (!mailClient(program, opener))
        return code::UserAbortOrNoClient;
    if (!message)
        return code::Failure;
    const bool dialog = flags & MAPI_DIALOG;
    const Prepared p = prepare(*message, dialog);
    if (p.code != code::Success)
        return p.code;
    if (dialog)
        return openWithDialog(opener, p); // the user's mail client takes it over at once

    Submission submission = submissionFor(program, p);
    std::lock_guard<std::mutex> lock(queue_->mutex);
    queue_->waiting.push_back(std::move(submission));
    ++mailsUnderWay;
    if (!queue_->threadStarted) {
        std::thread(sendInTurn, queue_).detach();
        queue_->threadStarted = true;
    }
    queue_->wake.notify_one();
    return code::Success;
}

int MailsUnderWay()
{
    return mailsUnderWay.load();
}

void SetSendmailPathForTesting(const QString &path)
{
    std::lock_guard<std::mutex> lock(clientMutex);
    sendmailPath = path;
    clientInstalled.reset();
}

void SetMailOpenerForTesting(const QString &path)
{
    std::lock_guard<std::mutex> lock(clientMutex);
    openerPath = path;
    clientInstalled.reset();
}

} // namespace mapi
