// Table and settings files as users' machines treat them: file systems without the no-replace
// rename (a preloaded shim), two program copies starting together on an empty folder, a FIFO in
// place of a file, temporary files of writes that were killed, and a full disk. Real second
// processes (tables_tool) stand in for the program copies.
#include "tables/UtblTimer.h"

#include "db/DBISAM.h"
#include "db/Engine.h"
#include "win32/IniFiles.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace db;

namespace {

const QString Tool = QStringLiteral(WM_TEST_BIN_DIR "/tables_tool");

QStringList temporaryFiles(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("*.tmp")}, QDir::Files | QDir::Hidden, QDir::Name);
}

// The id of a process that has ended (and been reaped).
pid_t endedProcess()
{
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

struct ToolRun {
    bool finished = false;
    QString output;
};

ToolRun runTool(const QStringList &args, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment(),
                int timeoutMs = 20000)
{
    QProcess tool;
    tool.setProcessEnvironment(env);
    tool.start(Tool, args);
    ToolRun run;
    run.finished = tool.waitForStarted() && tool.waitForFinished(timeoutMs);
    if (!run.finished) {
        tool.kill();
        tool.waitForFinished();
    }
    run.output = QString::fromLocal8Bit(tool.readAllStandardOutput()).trimmed();
    return run;
}

// Many schedule entries at once, in one write of the whole file (the engine's own bulk writer).
void fillTimer(const QString &path, int rows)
{
    engine::Definition definition;
    {
        const auto file = engine::TableFile::Open(path, false);
        definition = file->Def();
    }
    engine::RowList list;
    for (int n = 1; n <= rows; ++n)
        list.emplace_back(n, std::vector<QVariant>{QStringLiteral("Jeden Tag"), 0.5, QStringLiteral("/programme/%1").arg(n),
                                                   QStringLiteral("N"), 45000.0 + n, {}, {}, {}, {}, n, {}});
    engine::WriteTableFile(path, true, definition, rows, list);
}

} // namespace

class TestTableFiles : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    int number = 0;

    QString folder()
    {
        const QString path = dir.filePath(QStringLiteral("f%1/").arg(++number));
        QDir().mkpath(path);
        return path;
    }

private slots:
    // Where the no-replace rename is refused, the tables are still created (with a hard link, or
    // where that is refused too, after a last look) and open with their properties.
    void createdWithoutRenameFlags_data()
    {
        QTest::addColumn<bool>("refuseLinks");
        QTest::newRow("rename flags refused") << false;
        QTest::newRow("rename flags and hard links refused") << true;
    }
    void createdWithoutRenameFlags()
    {
#ifdef WM_ADDRESS_SANITIZER
        QSKIP("the preloaded library must come first, before AddressSanitizer's runtime");
#endif
        QFETCH(bool, refuseLinks);
        const QString programFolder = folder();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(WM_TEST_BIN_DIR "/libno_rename_flags.so"));
        if (refuseLinks)
            env.insert(QStringLiteral("WM_REFUSE_LINKS"), QStringLiteral("1"));
        const ToolRun run = runTool({QStringLiteral("start"), programFolder}, env);
        QVERIFY(run.finished);
        QCOMPARE(run.output, QStringLiteral("ok"));
        // A second start finds both tables and creates nothing.
        QCOMPARE(runTool({QStringLiteral("start"), programFolder}, env).output, QStringLiteral("ok"));
        QCOMPARE(temporaryFiles(programFolder), QStringList());
    }

    // Two copies started together on an empty folder: both open both tables, one of them made by
    // the other. At the same moment, in whatever order that gives; and in the order that once left
    // the second copy without its table: it has found no table and waits to create it, while the
    // first creates the table and opens it (here the test process is the first copy, and takes
    // its steps once the second is seen waiting for the lock of the table it means to create).
    void twoCopiesStartTogether_data()
    {
        QTest::addColumn<bool>("createdWhileWaiting");
        QTest::newRow("at the same moment") << false;
        QTest::newRow("created and opened while the other waits to create it") << true;
    }
    void twoCopiesStartTogether()
    {
        QFETCH(bool, createdWhileWaiting);
        if (createdWhileWaiting) {
            for (int round = 0; round < 3 && !QTest::currentTestFailed(); ++round)
                createdAndOpenedWhileTheOtherWaits();
            return;
        }
        for (int round = 0; round < 15; ++round) {
            const QString programFolder = folder();
            const QString go = programFolder + QStringLiteral("go");
            QProcess first, second;
            for (QProcess *copy : {&first, &second})
                copy->start(Tool, {QStringLiteral("start"), programFolder, go});
            QVERIFY(first.waitForStarted() && second.waitForStarted());
            QThread::msleep(50);
            QFile(go).open(QIODevice::WriteOnly);
            for (QProcess *copy : {&first, &second}) {
                QVERIFY(copy->waitForFinished(20000));
                QCOMPARE(QString::fromLocal8Bit(copy->readAllStandardOutput()).trimmed(), QStringLiteral("ok"));
            }
        }
    }

private:
    void createdAndOpenedWhileTheOtherWaits()
    {
        const QString programFolder = folder();
        const QString table = programFolder + QStringLiteral("timer.dat");
        // The first copy's table, made beforehand beside the folder so that its steps are quick.
        const QString made = folder();
        CreateTimerTable(made);
        // The first copy holds the table to itself, as its creation does.
        auto creating = std::make_unique<engine::LockFile>(table);
        QVERIFY(creating->TryOpenLock(true));
        QProcess second;
        second.start(Tool, {QStringLiteral("start"), programFolder});
        QVERIFY(second.waitForStarted());
        // The second copy has found no table and waits for the lock to create it.
        const QString lockFile = table + QStringLiteral(".lck");
        QDeadlineTimer deadline(20000);
        auto waitsForTheLock = [&] {
            const QDir fds(QStringLiteral("/proc/%1/fd").arg(second.processId()));
            for (const QString &fd : fds.entryList(QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot))
                if (QFileInfo(fds.filePath(fd)).symLinkTarget() == lockFile)
                    return true;
            return false;
        };
        while (!waitsForTheLock()) {
            QVERIFY2(!deadline.hasExpired() && second.state() == QProcess::Running, "the second copy never waited");
            QThread::usleep(500);
        }
        // The first copy creates the table and opens it, and keeps it open.
        QVERIFY(QFile::rename(made + QStringLiteral("timer.dat"), table));
        QVERIFY(creating->TryOpenLock(false));
        TDBISAMTable open;
        open.TableName = table;
        open.Open();
        creating.reset();
        QVERIFY(second.waitForFinished(20000));
        QCOMPARE(QString::fromLocal8Bit(second.readAllStandardOutput()).trimmed(), QStringLiteral("ok"));
    }

private slots:
    // A FIFO named like the table or the settings file: a clear error at once, no waiting for a
    // writer that never comes, and the FIFO stays.
    void aFifoIsNoFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("expected");
        QTest::newRow("timer.dat") << "timer.dat" << "start" << "DBISAM Engine Error # 13060 .*timer.dat' already exists";
        QTest::newRow("log.dat") << "log.dat" << "start" << "DBISAM Engine Error # 13060 .*log.dat' already exists";
        QTest::newRow("repairing timer.dat") << "timer.dat" << "repair" << "DBISAM Engine Error # 11010 .*timer.dat";
        QTest::newRow("Wendelmark.ini") << "Wendelmark.ini" << "ini" << "read -\nnach .*Wendelmark.ini kann nicht";
    }
    void aFifoIsNoFile()
    {
        QFETCH(QString, name);
        QFETCH(QString, command);
        QFETCH(QString, expected);
        const QString programFolder = folder();
        const QString fifo = programFolder + name;
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
        TDBISAMTable table;
        table.TableName = fifo;
        QVERIFY(!table.Exists());
        QElapsedTimer timer;
        timer.start();
        const ToolRun run = runTool({command, command == QLatin1String("start") ? programFolder : fifo}, {}, 10000);
        QVERIFY2(run.finished, "the program waits on the FIFO");
        QVERIFY2(QRegularExpression(expected).match(run.output).hasMatch(), qPrintable(run.output));
        struct stat st;
        QVERIFY(::stat(QFile::encodeName(fifo).constData(), &st) == 0 && S_ISFIFO(st.st_mode));
    }

    // Temporary files that killed writes left beside a table or the settings file go with the next
    // write of that file; those of a live process stay.
    void staleTemporaryFilesAreRemoved()
    {
        const QString programFolder = folder();
        CreateTimerTable(programFolder);
        char hostName[256] = {};
        ::gethostname(hostName, sizeof hostName - 1);
        const QString host = QString::fromLocal8Bit(hostName);
        const QString dead = QString::number(endedProcess());
        const QString live = QString::number(::getpid());
        const QStringList stale = {QStringLiteral(".timer.dat.%1@%2.abc.tmp").arg(dead, host),
                                   QStringLiteral(".timer.dat.%1-0.tmp").arg(dead),
                                   QStringLiteral(".Wendelmark.ini.%1@%2.xyz.tmp").arg(dead, host)};
        const QStringList kept = {QStringLiteral(".timer.dat.%1@%2.def.tmp").arg(live, host),
                                  QStringLiteral(".timer.dat.%1@anderer-rechner.def.tmp").arg(dead),
                                  QStringLiteral(".Wendelmark.ini.k3j2h1.tmp")};
        for (const QString &name : stale + kept)
            QVERIFY(QFile(programFolder + name).open(QIODevice::WriteOnly));
        QCOMPARE(runTool({QStringLiteral("repair"), programFolder + QStringLiteral("timer.dat")}).output,
                 QStringLiteral("ok"));
        QCOMPARE(runTool({QStringLiteral("ini"), programFolder + QStringLiteral("Wendelmark.ini")}).output,
                 QStringLiteral("read -\nok"));
        QStringList expected = kept;
        expected.sort();
        QCOMPARE(temporaryFiles(programFolder), expected);
    }

    // Repairs killed at random moments leave temporary files behind; the next repair removes them.
    void killedRepairsLeaveNothingBehind()
    {
        const QString programFolder = folder();
        CreateTimerTable(programFolder);
        const QString path = programFolder + QStringLiteral("timer.dat");
        fillTimer(path, 20000);
        // Kills fall anywhere in the second half of a repair's run, where it writes.
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(runTool({QStringLiteral("repair"), path}).output, QStringLiteral("ok"));
        const qint64 runUs = timer.nsecsElapsed() / 1000;
        QRandomGenerator random(13);
        int leftBehind = 0;
        for (int round = 0; round < 12; ++round) {
            QProcess tool;
            tool.start(Tool, {QStringLiteral("repair"), path});
            QVERIFY(tool.waitForStarted());
            QThread::usleep(static_cast<unsigned long>(random.bounded(runUs / 2, runUs)));
            tool.kill();
            tool.waitForFinished();
            leftBehind = std::max(leftBehind, int(temporaryFiles(programFolder).size()));
        }
        QCOMPARE(runTool({QStringLiteral("repair"), path}).output, QStringLiteral("ok"));
        QCOMPARE(temporaryFiles(programFolder), QStringList());
        TDBISAMTable table;
        table.TableName = path;
        table.Open();
        QCOMPARE(table.RecordCount(), 20000);
        qInfo("temporary files seen between kills: at most %d", leftBehind);
    }

    // A disk that takes no more: the error names the table, not a temporary file, and nothing is
    // left behind.
    void aFullDiskNamesTheTable()
    {
        const QString programFolder = folder();
        struct rlimit old;
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &old), 0);
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = old;
        small.rlim_cur = 8192;
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
        QString message;
        try {
            CreateTimerTable(programFolder);
        } catch (const EDBISAMEngineError &e) {
            message = e.Message();
        }
        ::setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
        QVERIFY2(message.startsWith(QStringLiteral("DBISAM Engine Error # 11014 ")), qPrintable(message));
        QVERIFY2(message.contains(programFolder + QStringLiteral("timer.dat'")), qPrintable(message));
        QVERIFY2(!message.contains(QStringLiteral(".tmp")), qPrintable(message));
        QCOMPARE(QDir(programFolder).entryList(QDir::Files | QDir::Hidden), QStringList{"timer.dat.lck"});
    }
};

QTEST_GUILESS_MAIN(TestTableFiles)
#include "test_table_files.moc"
