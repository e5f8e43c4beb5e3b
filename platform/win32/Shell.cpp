// ShellExecuteA on Linux. Processes are started with posix_spawn, which reports a failed exec
// (missing file, no permission, bad format) as its own result, in a new session with the signal
// handling reset and only the standard streams inherited. Started processes stay children of
// this process and are reaped by one reaper thread that waits on their pid file descriptors;
// no SIGCHLD handler is installed, so other users of child processes (Qt's QProcess) are not
// disturbed, and nothing depends on init reaping orphans promptly.
#include "Shell.h"

#include "LastError.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QThread>
#include <QTimer>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace win32 {

namespace {

// ---- reaping ----

class Reaper {
public:
    static Reaper &instance()
    {
        static Reaper *reaper = new Reaper; // lives until the process ends, with its thread
        return *reaper;
    }

    void adopt(pid_t pid)
    {
        const int fd = int(::syscall(SYS_pidfd_open, pid, 0));
        if (fd < 0) {
            // Kernels before 5.3: a small thread waits for this one child.
            std::thread([pid] {
                while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
                }
            }).detach();
            return;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        children_.push_back({pid, fd});
        if (!started_) {
            started_ = true;
            std::thread([this] { run(); }).detach();
        }
        const uint64_t one = 1;
        if (::write(wake_, &one, sizeof one) < 0) {
            // The counter cannot overflow in practice; the poll wakes on the next child anyway.
        }
    }

private:
    struct Child {
        pid_t pid;
        int fd;
    };

    Reaper() : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

    void run()
    {
        std::vector<pollfd> fds;
        std::vector<Child> watched;
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                watched = children_;
            }
            fds.assign(1, pollfd{wake_, POLLIN, 0});
            for (const Child &c : watched)
                fds.push_back(pollfd{c.fd, POLLIN, 0});
            if (::poll(fds.data(), fds.size(), -1) < 0)
                continue;
            if (fds[0].revents) {
                uint64_t count;
                while (::read(wake_, &count, sizeof count) > 0) {
                }
            }
            for (size_t i = 1; i < fds.size(); ++i) {
                if (!fds[i].revents)
                    continue;
                const Child child = watched[i - 1];
                if (::waitpid(child.pid, nullptr, WNOHANG) == 0)
                    continue; // not ended after all
                // Forget it before its descriptor number can be handed to the next child.
                std::lock_guard<std::mutex> lock(mutex_);
                std::erase_if(children_, [&](const Child &c) { return c.pid == child.pid; });
                ::close(child.fd);
            }
        }
    }

    std::mutex mutex_;
    std::vector<Child> children_;
    int wake_;
    bool started_ = false;
};

// ---- starting ----

// Starts argv[0] with argv in workDir; 0 or the errno of the failed start. The child is left to
// the caller, who reaps it or hands it to the reaper.
int spawnChild(const QByteArrayList &args, const QByteArray &workDir, pid_t &pid)
{
    std::vector<char *> argv;
    for (const QByteArray &a : args)
        argv.push_back(const_cast<char *>(a.constData()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawn_file_actions_addchdir_np(&actions, workDir.constData());
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    // Its own session: no terminal of ours, and a Ctrl+C meant for us does not reach it.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid = 0;
    const int err = posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    return err;
}

// Starts a program that runs on its own; 0 or the errno of the failed start.
int spawn(const QByteArrayList &args, const QByteArray &workDir)
{
    pid_t pid = 0;
    const int err = spawnChild(args, workDir, pid);
    if (err == 0)
        Reaper::instance().adopt(pid);
    return err;
}

// ---- waiting ----

// Waits until done() or ms have passed. The application's windows are painted and its timers
// run meanwhile, but user input waits: a click handled in the middle of a start would run the
// caller's own handlers inside its action (a tick's walk could be moved by "&Starten").
bool waitResponsively(const std::function<bool()> &done, int ms)
{
    const QDeadlineTimer deadline(ms);
    const bool guiThread = QCoreApplication::instance() && QThread::currentThread() == qApp->thread();
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        if (guiThread) {
            QEventLoop loop;
            QTimer::singleShot(10, &loop, &QEventLoop::quit);
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        } else {
            ::usleep(10000);
        }
    }
    return true;
}

HINSTANCE shellValue(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_FILENAME_EXCED_RANGE:
        return SE_ERR_FNF;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DIRECTORY:
        return SE_ERR_PNF;
    case ERROR_NOT_ENOUGH_MEMORY:
        return SE_ERR_OOM;
    case ERROR_BAD_FORMAT:
    case ERROR_BAD_EXE_FORMAT:
        return SE_ERR_BAD_FORMAT;
    case ERROR_SHARING_VIOLATION:
        return SE_ERR_SHARE;
    case ERROR_NO_ASSOCIATION:
        return SE_ERR_NOASSOC;
    case ERROR_TOO_MANY_OPEN_FILES:
    case ERROR_NO_SYSTEM_RESOURCES:
        return SE_ERR_OUT_OF_RESOURCES;
    default:
        return SE_ERR_ACCESSDENIED;
    }
}

HINSTANCE fail(DWORD error)
{
    SetLastError(error);
    return shellValue(error);
}

bool isDirectory(const QByteArray &path)
{
    struct stat st;
    return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool mayExecute(const QByteArray &path)
{
    return ::faccessat(AT_FDCWD, path.constData(), X_OK, AT_EACCESS) == 0;
}

QByteArray joinPath(const QByteArray &folder, const QByteArray &name)
{
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

QByteArray findOnPath(const QByteArray &name)
{
    for (const QByteArray &dir : qgetenv("PATH").split(':')) {
        if (dir.isEmpty())
            continue;
        const QByteArray candidate = joinPath(dir, name);
        struct stat st;
        if (::stat(candidate.constData(), &st) == 0 && S_ISREG(st.st_mode) && mayExecute(candidate))
            return candidate;
    }
    return QByteArray();
}

enum class Kind { Program, NotPermitted, Document };

// What a regular file is: a program we may run, a program we may not run, or a document.
Kind classify(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) // unreadable: only running it is left
        return mayExecute(path) ? Kind::Program : Kind::NotPermitted;
    char magic[4] = {};
    const ssize_t n = ::read(fd, magic, sizeof magic);
    ::close(fd);
    const bool program = (n >= 4 && magic[0] == 0x7f && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F')
                         || (n >= 2 && magic[0] == '#' && magic[1] == '!');
    // A document with execute bits (common on Windows-formatted drives) is still a document.
    if (!program)
        return Kind::Document;
    return mayExecute(path) ? Kind::Program : Kind::NotPermitted;
}

// Runs a query program and gives its first line of output; empty when it fails.
QString query(const QString &program, const QStringList &args, const QByteArray &workDir, bool *missing)
{
    QProcess p;
    p.setWorkingDirectory(QFile::decodeName(workDir));
    p.setStandardInputFile(QProcess::nullDevice());
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start(program, args);
    if (!p.waitForStarted(10000)) {
        if (missing)
            *missing = true;
        return QString();
    }
    if (!waitResponsively([&] { return p.state() == QProcess::NotRunning || p.waitForFinished(0); }, 10000)) {
        p.kill();
        p.waitForFinished(1000);
        return QString();
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput()).section(u'\n', 0, 0).trimmed();
}

// Whether the desktop has a program for this file's type, as xdg-open will look it up.
bool desktopHasProgramFor(const QByteArray &path, const QByteArray &workDir)
{
    bool missing = false;
    const QString type = query(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("filetype"),
                                                           QFile::decodeName(path)}, workDir, &missing)
                             .section(u';', 0, 0)
                             .trimmed();
    if (missing || type.isEmpty())
        return false;
    return !query(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"), type},
                  workDir, nullptr)
                .isEmpty();
}

// How long a start waits for the opener's answer. An opener that hands the file to a running
// desktop answers at once; the generic one runs the desktop's program itself and ends only with
// it, so an opener still running after this has started the program. Its failures (a program
// that needs a terminal, one that does not start) take it about two seconds on an idle machine,
// longer under load.
constexpr int OpenerAnswerMs = 10000;

// What the opener's exit status tells: opened; the file is missing; it may not be read; no
// program or tool for it; or (any other status) the desktop's program for it could not run.
HINSTANCE openerResult(int status)
{
    if (WIFEXITED(status)) {
        switch (WEXITSTATUS(status)) {
        case 0:
            SetLastError(ERROR_SUCCESS);
            return SE_SUCCESS;
        case 2:
            return fail(ERROR_FILE_NOT_FOUND);
        case 3:
            return fail(ERROR_NO_ASSOCIATION);
        case 5:
            return fail(ERROR_ACCESS_DENIED);
        default:
            break;
        }
    }
    SetLastError(ERROR_NO_ASSOCIATION);
    return SE_ERR_ASSOCINCOMPLETE;
}

// Hands a file, folder or URL to xdg-open and gives its answer.
HINSTANCE openWithDesktop(const QByteArray &name, const QByteArray &workDir)
{
    const QByteArray opener = findOnPath("xdg-open");
    if (opener.isEmpty())
        return fail(ERROR_NO_ASSOCIATION);
    pid_t pid = 0;
    if (const int err = spawnChild({opener, name}, workDir, pid); err != 0) {
        SetLastErrorFromErrno(err, QFile::decodeName(opener));
        return shellValue(GetLastError());
    }
    int status = 0;
    const auto ended = [&] {
        pid_t r;
        while ((r = ::waitpid(pid, &status, WNOHANG)) < 0 && errno == EINTR) {
        }
        return r != 0;
    };
    if (!waitResponsively(ended, OpenerAnswerMs)) {
        Reaper::instance().adopt(pid);
        SetLastError(ERROR_SUCCESS);
        return SE_SUCCESS;
    }
    return openerResult(status);
}

// "https://...", "mailto:...": a scheme of two or more characters before the colon (one letter
// and a colon is a drive).
bool hasUrlScheme(const QByteArray &name)
{
    const qsizetype colon = name.indexOf(':');
    if (colon < 2 || !std::isalpha(static_cast<unsigned char>(name[0])))
        return false;
    for (qsizetype i = 1; i < colon; ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.')
            return false;
    }
    return true;
}

} // namespace

QByteArrayList SplitCommandLine(const QByteArray &text)
{
    QByteArrayList words;
    QByteArray word;
    bool inWord = false, quoted = false;
    for (qsizetype i = 0; i < text.size();) {
        const char c = text[i];
        if (!quoted && (c == ' ' || c == '\t')) {
            if (inWord)
                words << word;
            word.clear();
            inWord = false;
            ++i;
            continue;
        }
        inWord = true;
        if (c == '\\') {
            qsizetype n = 0;
            for (; i < text.size() && text[i] == '\\'; ++i)
                ++n;
            if (i < text.size() && text[i] == '"') {
                // Pairs stand for one backslash each; one left over makes the quote a character.
                word += QByteArray(n / 2, '\\');
                if (n % 2) {
                    word += '"';
                    ++i;
                }
            } else {
                word += QByteArray(n, '\\');
            }
        } else if (c == '"') {
            if (quoted && i + 1 < text.size() && text[i + 1] == '"') {
                word += '"'; // two quotes inside quotes stand for one
                i += 2;
            } else {
                quoted = !quoted;
                ++i;
            }
        } else {
            word += c;
            ++i;
        }
    }
    if (inWord)
        words << word;
    return words;
}

HINSTANCE ShellExecuteA(HWND, const char *verb, const char *file, const char *parameters,
                        const char *directory, int)
{
    if (verb && *verb && QByteArray(verb).compare("open", Qt::CaseInsensitive) != 0)
        return fail(ERROR_NO_ASSOCIATION);
    if (!file || !*file)
        return fail(ERROR_FILE_NOT_FOUND);

    QByteArray workDir = QFile::encodeName(QDir::currentPath());
    if (directory && *directory) {
        workDir = directory;
        if (!workDir.startsWith('/'))
            workDir = joinPath(QFile::encodeName(QDir::currentPath()), workDir);
        if (!isDirectory(workDir))
            return fail(ERROR_PATH_NOT_FOUND);
    }

    if (hasUrlScheme(file))
        return openWithDesktop(file, workDir);

    QByteArray path = file;
    if (!path.startsWith('/')) {
        path = joinPath(workDir, file);
        struct stat st;
        if (!QByteArray(file).contains('/') && ::stat(path.constData(), &st) != 0) {
            const QByteArray found = findOnPath(file);
            if (!found.isEmpty())
                path = found;
        }
    }

    struct stat st;
    if (::stat(path.constData(), &st) != 0) {
        SetLastErrorFromErrno(errno, QFile::decodeName(path));
        return shellValue(GetLastError());
    }

    if (S_ISREG(st.st_mode)) {
        switch (classify(path)) {
        case Kind::NotPermitted:
            return fail(ERROR_ACCESS_DENIED);
        case Kind::Program: {
            QByteArrayList args{path};
            args += SplitCommandLine(parameters ? QByteArray(parameters) : QByteArray());
            const int err = spawn(args, workDir);
            if (err == 0)
                break;
            if (err == ENOENT && ::access(path.constData(), F_OK) == 0)
                return fail(ERROR_BAD_FORMAT); // its interpreter or loader is missing
            SetLastErrorFromErrno(err, QFile::decodeName(path));
            return shellValue(GetLastError());
        }
        case Kind::Document:
            if (!desktopHasProgramFor(path, workDir))
                return fail(ERROR_NO_ASSOCIATION);
            return openWithDesktop(path, workDir);
        }
    } else if (S_ISDIR(st.st_mode)) {
        if (!desktopHasProgramFor(path, workDir))
            return fail(ERROR_NO_ASSOCIATION);
        return openWithDesktop(path, workDir);
    } else {
        return fail(ERROR_NO_ASSOCIATION); // devices, pipes, sockets: nothing opens them
    }
    SetLastError(ERROR_SUCCESS);
    return SE_SUCCESS;
}

} // namespace win32
