// The real program, copied into a fresh folder and started as a child process: its program folder
// is the folder of its executable, whatever the current folder; and a second copy on the same
// folder (this test process) cannot open the log that the first one holds.
#include "KadenzorFixture.h"

#include "db/DBISAM.h"
#include "support/LargeSettings.h"
#include "support/ProgramRuns.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QtTest>

namespace {

const QString LogRepair = QStringLiteral("Logtabelle defekt. Es wird versucht die Tabelle zu reparieren.");

} // namespace

class TestProgram : public QObject {
    Q_OBJECT

    QTemporaryDir xdg;

    // Copies the built program and its help file into folder and starts it there with current
    // folder cwd; returns once its start-up has opened the log table.
    std::unique_ptr<QProcess> startProgram(const QString &folder, const QString &cwd)
    {
        for (const char *name : {"Wendelmark", "Wendelmark.chm"})
            if (!QFile::copy(QStringLiteral(WM_BIN_DIR "/") + QLatin1String(name), folder + u'/' + QLatin1String(name)))
                return nullptr;
        auto program = std::make_unique<QProcess>();
        program->setProgram(folder + QStringLiteral("/Wendelmark"));
        program->setWorkingDirectory(cwd);
        program->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program->start(); // the environment, offscreen and the refusing power backend included
        if (!program->waitForStarted())
            return nullptr;
        // The settings file is written after both tables exist; the log is opened last.
        QDeadlineTimer deadline(30000);
        while (!deadline.hasExpired() && program->state() == QProcess::Running) {
            if (QFile::exists(folder + QStringLiteral("/Wendelmark.ini")) && wmtest::LogHeldElsewhere(folder))
                return program;
            QTest::qWait(20);
        }
        return nullptr;
    }

private slots:
    void initTestCase()
    {
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(xdg.filePath(QStringLiteral("config"))));
        QVERIFY(QFileInfo(QStringLiteral(WM_BIN_DIR "/Wendelmark")).isExecutable());
    }

    void theProgramFolderIsTheExecutablesFolder()
    {
        wmtest::TempFolder folder, elsewhere;
        auto program = startProgram(folder.path(), elsewhere.path());
        QVERIFY(program);
        QVERIFY(folder.exists(QStringLiteral("timer.dat")));
        QVERIFY(folder.exists(QStringLiteral("log.dat")));
        QCOMPARE(win32::GetPrivateProfileSectionNames(folder.file(QStringLiteral("Wendelmark.ini"))),
                 QStringList{QStringLiteral("App")});
        QCOMPARE(win32::GetPrivateProfileSectionKeys(QStringLiteral("App"), folder.file(QStringLiteral("Wendelmark.ini"))),
                 QStringList{QStringLiteral("mail")});
        QCOMPARE(QDir(elsewhere.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
        program->kill();
        program->waitForFinished();
    }

    // A settings file far larger than any the program writes (30 MB of another tool's sections,
    // then the program's own) costs memory in proportion to its size: the program's peak beside
    // the same start with only its own section grows by a few times the file's size at most (the
    // file read whole once or twice, never an object for each of its lines).
    void aLargeSettingsFileCostsMemoryInProportion()
    {
        const QByteArray own = "[App]\nmail=1\n";
        const QByteArray bulk = wmtest::ForeignSections(30 << 20);
        auto peakOfStart = [this](const QByteArray &ini) {
            wmtest::TempFolder folder;
            folder.write(QStringLiteral("Wendelmark.ini"), ini);
            auto program = startProgram(folder.path(), folder.path());
            if (!program)
                return qint64(-1);
            const qint64 peak = wmtest::PeakResidentKb(program->processId());
            program->kill();
            program->waitForFinished();
            return peak;
        };
        const qint64 small = peakOfStart(own);
        const qint64 large = peakOfStart(bulk + own);
        QVERIFY(small > 0 && large > 0);
        const qint64 growth = large - small, fileKb = (bulk.size() + own.size()) / 1024;
        qInfo("peak resident memory: %lld kB, with a %lld kB settings file %lld kB", small, fileKb, large);
        QVERIFY2(growth <= 4 * fileKb, qPrintable(QStringLiteral("grew by %1 kB").arg(growth)));
    }

    // The second copy opens the schedule (shared), but not the log: the repair message, then the
    // engine's error; it runs without its log table.
    void aSecondCopyRunsWithoutItsLog()
    {
        wmtest::TempFolder folder;
        auto first = startProgram(folder.path(), folder.path());
        QVERIFY(first);

        wmtest::KadenzorStart second;
        SetProgramFolderForTesting(folder.path());
        TfrmKadenzor *f = second.start();
        QCOMPARE(second.boxes.count(), 2);
        QCOMPARE(second.boxes.boxes()[0].Text, LogRepair);
        QVERIFY2(second.boxes.boxes()[1].Text.startsWith(QStringLiteral("DBISAM Engine Error # ")),
                 qPrintable(second.boxes.boxes()[1].Text));
        QCOMPARE(second.boxes.boxes()[1].Icon, vcl::TMsgBoxIcon::Stop);
        QVERIFY(f->tblTimer->Active());
        QVERIFY(f->tblTimer2->Active());
        QVERIFY(!f->tblLog->Active());
        QVERIFY(folder.exists(QStringLiteral("log.DAT.bak")));
        // Its scheduler follows the settings: off.
        QCOMPARE(f->btnAktiv->Caption(), QStringLiteral("In&aktiv"));
        // The first copy runs on and still holds its log.
        QCOMPARE(first->state(), QProcess::Running);
        QVERIFY(wmtest::LogHeldElsewhere(folder.path()));
        first->kill();
        first->waitForFinished();
    }
};

QTEST_MAIN(TestProgram)
#include "test_program.moc"
