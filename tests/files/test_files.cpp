// The shared file helpers on real files in a temporary folder: the atomic replacement (a new
// file under the old name with the old one's rights, links followed, what it refuses and the
// errno it tells, temporary files of killed writes cleared), regular files read whole without
// waiting on a FIFO, names in other capitals, and the UTF-8 test. Folders without rights are
// tried as an ordinary user also where the tests run as root.
#include "files/AtomicFile.h"
#include "files/ReadFile.h"

#include "support/Folders.h"
#include "support/OrdinaryUser.h"

#include <QtTest>

#include <cerrno>
#include <climits>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using wmtest::TempFolder;

struct stat statOf(const QString &path)
{
    struct stat st = {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st;
}

QStringList temporaryFiles(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("*.tmp")}, QDir::Files | QDir::Hidden, QDir::Name);
}

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

class TestFiles : public QObject {
    Q_OBJECT

private slots:
    // A reader that opened the old file keeps reading it whole; the name gets a new file with the
    // old one's rights (and, where the system allows it, its owner), and nothing else is left.
    void replacementLeavesTheOldOrTheNewFile()
    {
        const TempFolder base;
        const QByteArray old = "[App]\nmail=1\n" + QByteArray(100000, 'x');
        const QString path = base.write("Wendelmark.ini", old);
        const QByteArray name = QFile::encodeName(path);
        QCOMPARE(::chmod(name.constData(), 0640), 0);
        const bool root = ::geteuid() == 0;
        if (root)
            QCOMPARE(::chown(name.constData(), 65534, 65534), 0);
        const struct stat before = statOf(path);
        QFile reader(path);
        QVERIFY(reader.open(QIODevice::ReadOnly));

        QVERIFY(files::WriteFileAtomically(path, QByteArray("[App]\nmail=0\n")));

        const struct stat after = statOf(path);
        QVERIFY(after.st_ino != before.st_ino);
        QCOMPARE(after.st_mode & 07777, 0640u);
        if (root) {
            QCOMPARE(int(after.st_uid), 65534);
            QCOMPARE(int(after.st_gid), 65534);
        }
        QCOMPARE(reader.readAll(), old);
        QCOMPARE(base.read("Wendelmark.ini"), QByteArray("[App]\nmail=0\n"));
        QCOMPARE(entries(base.path()), QStringList{"Wendelmark.ini"});
    }

    void newFileMode_data()
    {
        QTest::addColumn<unsigned>("mode");
        QTest::addColumn<bool>("ignoreUmask");
        QTest::addColumn<unsigned>("expected"); // under the umask 022
        QTest::newRow("the usual rights, umask applied") << 0666u << false << 0644u;
        QTest::newRow("a copy's rights, umask applied") << 0664u << false << 0644u;
        QTest::newRow("exactly as asked") << 0664u << true << 0664u;
        QTest::newRow("private, exactly") << 0600u << true << 0600u;
    }
    void newFileMode()
    {
        QFETCH(unsigned, mode);
        QFETCH(bool, ignoreUmask);
        QFETCH(unsigned, expected);
        const TempFolder base;
        const QString path = base.file("new.bak");
        files::AtomicWriteOptions options;
        options.newFileMode = mode;
        options.ignoreUmask = ignoreUmask;
        const mode_t oldMask = ::umask(022);
        const bool ok = files::WriteFileAtomically(path, QByteArray("new"), options);
        ::umask(oldMask);
        QVERIFY(ok);
        QCOMPARE(statOf(path).st_mode & 07777, expected);
    }

    // A write to a symbolic link replaces the file it points to and keeps the link; a dangling
    // link gets its file where it points.
    void followsASymbolicLink_data()
    {
        QTest::addColumn<QString>("target"); // relative to the case's folder
        QTest::addColumn<bool>("targetExists");
        QTest::newRow("to a file") << "real.ini" << true;
        QTest::newRow("to a file in a subfolder") << "sub/real.ini" << true;
        QTest::newRow("dangling") << "sub/later.ini" << false;
    }
    void followsASymbolicLink()
    {
        QFETCH(QString, target);
        QFETCH(bool, targetExists);
        const TempFolder base;
        QVERIFY(QDir(base.path()).mkdir("sub"));
        if (targetExists)
            base.write(target, "[App]\nmail=1\n");
        const QString link = base.file("Wendelmark.ini");
        QCOMPARE(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);

        QVERIFY(files::WriteFileAtomically(link, QByteArray("[App]\nmail=0\n")));

        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(base.read(target), QByteArray("[App]\nmail=0\n"));
        QCOMPARE(temporaryFiles(base.path()) + temporaryFiles(base.file("sub")), QStringList());
    }

    // What a write refuses or cannot do: the errno tells why, whatever stood there is as it was,
    // and no temporary file is left.
    void failedWrites_data()
    {
        QTest::addColumn<QString>("relativePath"); // below the case's folder
        QTest::addColumn<QString>("there");        // "file", "folder", "fifo" or "" at that path
        QTest::addColumn<bool>("fileForFolder");   // a file named as the path's folder
        QTest::addColumn<bool>("readOnlyFolder");
        QTest::addColumn<bool>("failIfExists");
        QTest::addColumn<int>("fillError");
        QTest::addColumn<int>("error");
        QTest::newRow("folder missing") << "missing/a.ini" << "" << false << false << false << 0 << ENOENT;
        QTest::newRow("a file where the folder should be") << "plain/a.ini" << "" << true << false << false << 0 << ENOTDIR;
        QTest::newRow("a folder where the file should be") << "a.ini" << "folder" << false << false << false << 0 << EISDIR;
        QTest::newRow("a FIFO where the file should be") << "a.ini" << "fifo" << false << false << false << 0 << EINVAL;
        QTest::newRow("an existing file kept when asked") << "a.ini" << "file" << false << false << true << 0 << EEXIST;
        QTest::newRow("no rights in the folder") << "ro/a.ini" << "file" << false << true << false << 0 << EACCES;
        QTest::newRow("the fill fails") << "a.ini" << "file" << false << false << false << ENOSPC << ENOSPC;
        QTest::newRow("the fill fails on a new file") << "a.ini" << "" << false << false << false << EIO << EIO;
    }
    void failedWrites()
    {
        QFETCH(QString, relativePath);
        QFETCH(QString, there);
        QFETCH(bool, fileForFolder);
        QFETCH(bool, readOnlyFolder);
        QFETCH(bool, failIfExists);
        QFETCH(int, fillError);
        QFETCH(int, error);
        const TempFolder base;
        const QString path = base.file(relativePath);
        std::optional<wmtest::OrdinaryUser> user; // root would write into any folder
        if (readOnlyFolder) {
            user.emplace(QStringList{base.path()});
            QVERIFY2(user->isValid(), qPrintable(user->error()));
            QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        }
        if (fileForFolder)
            base.write("plain", "not a folder");
        if (there == "file")
            base.write(relativePath, "old");
        else if (there == "folder")
            QVERIFY(QDir().mkpath(path));
        else if (there == "fifo")
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
        if (readOnlyFolder)
            QFile::setPermissions(QFileInfo(path).path(), QFile::ReadOwner | QFile::ExeOwner);
        const QStringList before = entries(base.path());

        files::AtomicWriteOptions options;
        options.failIfExists = failIfExists;
        bool filled = false;
        errno = 0;
        const bool ok = files::WriteFileAtomically(
            path,
            [&](int fd) {
                filled = true;
                return fillError ? fillError : files::WriteAll(fd, "new", 3);
            },
            options);
        const int seen = errno;

        if (readOnlyFolder)
            QFile::setPermissions(QFileInfo(path).path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY(!ok);
        QCOMPARE(seen, error);
        QCOMPARE(filled, fillError != 0);
        QCOMPARE(entries(base.path()), before);
        if (readOnlyFolder)
            QCOMPARE(entries(base.file("ro")), QStringList{"a.ini"});
        if (there == "file")
            QCOMPARE(base.read(relativePath), QByteArray("old"));
        if (there == "fifo")
            QVERIFY(S_ISFIFO(statOf(path).st_mode));
    }

    // The writer that fills the temporary file by its name (as SQLite does): it lies beside the
    // target, and only a commit puts it in place.
    void replacementInSteps_data()
    {
        QTest::addColumn<bool>("commit");
        QTest::newRow("committed") << true;
        QTest::newRow("given up") << false;
    }
    void replacementInSteps()
    {
        QFETCH(bool, commit);
        const TempFolder base;
        const QString path = base.write("timer.dat", "old");
        {
            files::AtomicReplacement replacement(path);
            QVERIFY(replacement.Begin());
            const QString temp = QFile::decodeName(replacement.TempPath());
            QCOMPARE(QFileInfo(temp).absolutePath(), QFileInfo(path).absolutePath());
            QVERIFY(QFileInfo(temp).fileName().startsWith(".timer.dat."));
            base.write(QFileInfo(temp).fileName(), "new");
            QCOMPARE(base.read("timer.dat"), QByteArray("old"));
            if (commit) {
                QVERIFY(replacement.Commit());
                QCOMPARE(replacement.Errno(), 0);
            }
        }
        QCOMPARE(base.read("timer.dat"), commit ? QByteArray("new") : QByteArray("old"));
        QCOMPARE(entries(base.path()), QStringList{"timer.dat"});
    }

    // Temporary files that killed writes left beside a file go with its next write: those of an
    // ended process of this machine, and those of earlier versions once they are an hour old (or
    // their process has ended). Those of a live process, of another machine, of another file and
    // young ones of earlier versions stay.
    void staleTemporaryFilesAreRemoved()
    {
        const TempFolder base;
        char hostName[256] = {};
        ::gethostname(hostName, sizeof hostName - 1);
        const QString host = QString::fromLocal8Bit(hostName);
        const QString dead = QString::number(INT_MAX); // above every process id the system gives
        const QString live = QString::number(::getpid());
        const QStringList young = {QStringLiteral(".a.ini.%1@%2.abc.tmp").arg(dead, host),
                                   QStringLiteral(".a.ini.%1-0.tmp").arg(dead),
                                   QStringLiteral(".a.ini.%1@%2.def.tmp").arg(live, host),
                                   QStringLiteral(".a.ini.%1@anderer-rechner.def.tmp").arg(dead),
                                   QStringLiteral(".a.ini.%1-3.tmp").arg(live),
                                   QStringLiteral(".a.ini.k3j2h1.tmp"),
                                   QStringLiteral(".b.ini.%1@%2.abc.tmp").arg(dead, host)};
        const QStringList old = {QStringLiteral(".a.ini.%1-4.tmp").arg(live), QStringLiteral(".a.ini.x7y8z9.tmp")};
        for (const QString &name : young + old)
            base.write(name, "left");
        const QDateTime twoHoursAgo = QDateTime::currentDateTime().addSecs(-7200);
        for (const QString &name : old) {
            QFile f(base.file(name));
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.setFileTime(twoHoursAgo, QFileDevice::FileModificationTime));
        }

        QVERIFY(files::WriteFileAtomically(base.file("a.ini"), QByteArray("new")));

        QStringList expected = young.mid(2, 5);
        expected << "a.ini";
        expected.sort();
        QCOMPARE(entries(base.path()), expected);
    }

    void readWholeFile_data()
    {
        QTest::addColumn<QString>("there"); // "file", "folder", "fifo", "unreadable" or ""
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("error");
        QTest::newRow("empty file") << "file" << QByteArray("") << 0;
        QTest::newRow("larger than one read") << "file" << QByteArray(200000, 'z') + "end" << 0;
        QTest::newRow("nothing there") << "" << QByteArray() << ENOENT;
        QTest::newRow("a folder") << "folder" << QByteArray() << EISDIR;
        QTest::newRow("a FIFO without a writer") << "fifo" << QByteArray() << EINVAL;
        QTest::newRow("no read rights") << "unreadable" << QByteArray("secret") << EACCES;
    }
    void readWholeFile()
    {
        QFETCH(QString, there);
        QFETCH(QByteArray, content);
        QFETCH(int, error);
        const TempFolder base;
        const QString path = base.file("a.dat");
        std::optional<wmtest::OrdinaryUser> user; // root would read anything
        if (there == "unreadable") {
            user.emplace(QStringList{base.path()});
            QVERIFY2(user->isValid(), qPrintable(user->error()));
        }
        if (there == "file" || there == "unreadable")
            base.write("a.dat", content);
        if (there == "unreadable")
            QVERIFY(QFile::setPermissions(path, QFile::WriteOwner));
        if (there == "folder")
            QVERIFY(QDir().mkpath(path));
        if (there == "fifo")
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);

        QByteArray read = "stale";
        errno = 0;
        const bool ok = files::ReadWholeFile(path, read);
        const int seen = errno;
        QCOMPARE(ok, error == 0);
        if (ok)
            QCOMPARE(read, content);
        else
            QCOMPARE(seen, error);
        QVERIFY(ok || read.isEmpty());
        const int fd = files::OpenRegularFile(path);
        QCOMPARE(fd >= 0, ok);
        if (fd >= 0)
            ::close(fd);
    }

    // On the system the program comes from, names that differ only in capitals are one file.
    void existingSpelling_data()
    {
        QTest::addColumn<QStringList>("present"); // files in the folder; "->x" makes a dangling link
        QTest::addColumn<QString>("asked");
        QTest::addColumn<QString>("found");
        QTest::newRow("exact name") << QStringList{"timer.dat"} << "timer.dat" << "timer.dat";
        QTest::newRow("other capitals") << QStringList{"timer.dat"} << "Timer.DAT" << "timer.dat";
        QTest::newRow("the exact name wins") << QStringList{"Timer.dat", "timer.dat"} << "timer.dat" << "timer.dat";
        QTest::newRow("a hidden file") << QStringList{".Wendelmark.ini"} << ".wendelmark.INI" << ".Wendelmark.ini";
        QTest::newRow("nothing of that name") << QStringList{"log.dat"} << "Timer.dat" << "Timer.dat";
        QTest::newRow("a dangling link of that name") << QStringList{"->Timer.dat", "timer.dat"} << "Timer.dat" << "Timer.dat";
        QTest::newRow("umlauts in other capitals") << QStringList{"ÜBERSICHT.ini"} << "übersicht.ini" << "ÜBERSICHT.ini";
    }
    void existingSpelling()
    {
        QFETCH(QStringList, present);
        QFETCH(QString, asked);
        QFETCH(QString, found);
        const TempFolder base;
        for (const QString &name : present) {
            if (name.startsWith("->"))
                QVERIFY(QFile::link(base.file("nowhere"), base.file(name.mid(2))));
            else
                base.write(name, "x");
        }
        QCOMPARE(files::ExistingSpelling(base.file(asked)), base.file(found));
    }

    void nameInAMissingFolderOrEmpty()
    {
        QCOMPARE(files::ExistingSpelling(QString()), QString());
        const TempFolder base;
        const QString missing = base.file("no folder/Timer.dat");
        QCOMPARE(files::ExistingSpelling(missing), missing);
    }

    void isUtf8_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("utf8");
        QTest::newRow("empty") << QByteArray("") << true;
        QTest::newRow("plain ASCII") << QByteArray("[App]\nmail=1\n") << true;
        QTest::newRow("umlauts in UTF-8") << QByteArray("Gr\xc3\xb6\xc3\x9f" "e") << true;
        QTest::newRow("four-byte character") << QByteArray("\xf0\x9f\x98\x80") << true;
        QTest::newRow("Windows code page") << QByteArray("Gr\xf6\xdf" "e") << false;
        QTest::newRow("cut in a character") << QByteArray("Gr\xc3") << false;
        QTest::newRow("overlong form") << QByteArray("\xc0\xaf") << false;
        QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80") << false;
        QTest::newRow("stray continuation byte") << QByteArray("a\x80z") << false;
    }
    void isUtf8()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, utf8);
        QCOMPARE(files::IsUtf8(bytes), utf8);
    }
};

QTEST_GUILESS_MAIN(TestFiles)
#include "test_files.moc"
