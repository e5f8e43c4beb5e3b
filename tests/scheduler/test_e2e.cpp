// The built program from end to end: copied into a fresh folder with a schedule and the scheduler
// switched on in its settings, its own timer runs the due entries: a script is started, a
// missing file leaves one log record, and both entries move on to their next start. The end of
// the session (SIGTERM, SIGHUP) then ends it without a question and without losing anything.
#include "db/DBISAM.h"
#include "rtl/Clock.h"
#include "support/Folders.h"
#include "tables/UtblTimer.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QtTest>

#include <cmath>
#include <csignal>

namespace {

// Appends an active entry for every day at 12:00 whose start has passed; gives its ID.
int storeDueEntry(const QString &folder, const QString &pfad, const QString &paramter)
{
    if (!QFileInfo::exists(folder + QStringLiteral("timer.dat")))
        CreateTimerTable(folder);
    db::TDBISAMTable table;
    table.TableName = folder + QStringLiteral("timer.dat");
    table.Open();
    table.Append();
    table.FieldByName(QStringLiteral("Wochentag"))->SetValue(QStringLiteral("Jeden Tag"));
    table.FieldByName(QStringLiteral("Uhrzeit"))->SetAsDateTime(0.5);
    table.FieldByName(QStringLiteral("Pfad"))->SetValue(pfad);
    table.FieldByName(QStringLiteral("Paramter"))->SetValue(paramter);
    table.FieldByName(QStringLiteral("Aktiv"))->SetValue(QStringLiteral("Y"));
    table.FieldByName(QStringLiteral("Intervall"))->SetValue(QStringLiteral("N"));
    table.FieldByName(QStringLiteral("Startzeit"))->SetAsDateTime(rtl::Now() - 1.0 / 24);
    table.Post();
    return table.FieldByName(QStringLiteral("ID"))->AsInteger();
}

double startzeitOf(const QString &folder, int id)
{
    db::TDBISAMTable table;
    table.TableName = folder + QStringLiteral("timer.dat");
    table.Open();
    for (table.First(); !table.Eof(); table.Next())
        if (table.FieldByName(QStringLiteral("ID"))->AsInteger() == id)
            return table.FieldByName(QStringLiteral("Startzeit"))->AsDateTime();
    return -1;
}

// The built program in a fresh folder with the scheduler switched on and two due entries: a
// missing file first (so that its record is written before the script starts), then a script
// that writes its parameters to the file "marker" in one step.
struct ProgramRun {
    wmtest::TempFolder folder, cwd, xdg;
    QString missing = folder.file(QStringLiteral("fehlt.sh"));
    int missingId = 0, scriptId = 0;
    double before = 0; // just before the start
    QProcess program;

    // Starts the program headless, with the refusing power backend and never the machine's
    // autostart folder; true once the script has run and the program still runs.
    bool start()
    {
        for (const char *name : {"Wendelmark", "Wendelmark.chm"})
            if (!QFile::copy(QStringLiteral(WM_BIN_DIR "/") + QLatin1String(name),
                             folder.file(QLatin1String(name))))
                return false;
        const QByteArray marker = QFile::encodeName(folder.file(QStringLiteral("marker")));
        const QString script = folder.write(QStringLiteral("marker.sh"),
                                            "#!/bin/sh\nprintf '%s\\n' \"$*\" > '" + marker + ".part'\n"
                                            "mv '" + marker + ".part' '" + marker + "'\n");
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        folder.write(QStringLiteral("Wendelmark.ini"), "[App]\naktiviert=1\n");
        missingId = storeDueEntry(folder.withSeparator(), missing, QString());
        scriptId = storeDueEntry(folder.withSeparator(), script, QStringLiteral("gestartet"));

        before = rtl::Now();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("WENDELMARK_POWER_BACKEND"), QStringLiteral("refuse"));
        env.insert(QStringLiteral("XDG_CONFIG_DIRS"), xdg.path());
        program.setProcessEnvironment(env);
        program.setProgram(folder.file(QStringLiteral("Wendelmark")));
        program.setWorkingDirectory(cwd.path());
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start();
        if (!program.waitForStarted())
            return false;
        QDeadlineTimer deadline(30000);
        while (!folder.exists(QStringLiteral("marker")) && !deadline.hasExpired() &&
               program.state() == QProcess::Running)
            QTest::qWait(20);
        return folder.exists(QStringLiteral("marker")) && program.state() == QProcess::Running;
    }
};

} // namespace

class TestEndToEnd : public QObject {
    Q_OBJECT

private slots:
    void theProgramRunsItsSchedule()
    {
        ProgramRun run;
        const bool started = run.start();
        run.program.kill(); // even without an orderly end, every posted change is there
        QVERIFY(run.program.waitForFinished(10000));
        QVERIFY(started);
        QCOMPARE(run.folder.read(QStringLiteral("marker")), QByteArray("gestartet\n"));

        // Both entries moved on to their next start, the next noon.
        const double after = rtl::Now();
        for (const int id : {run.scriptId, run.missingId}) {
            const double next = startzeitOf(run.folder.withSeparator(), id);
            QVERIFY2(next > run.before && next <= after + 1, qPrintable(QString::number(next, 'f', 6)));
            QCOMPARE(next - std::floor(next), 0.5);
        }

        // One record for the missing file.
        db::TDBISAMTable log;
        log.TableName = run.folder.file(QStringLiteral("log.dat"));
        log.Open();
        QCOMPARE(log.RecordCount(), 1);
        log.First();
        QCOMPARE(log.FieldByName(QStringLiteral("Pfad"))->AsString(), run.missing);
        QCOMPARE(log.FieldByName(QStringLiteral("Fehler"))->AsString(), QString("Datei nicht gefunden"));
        const double zeit = log.FieldByName(QStringLiteral("Zeit"))->AsDateTime();
        QVERIFY(zeit >= run.before && zeit <= after);
    }

    // Where no session manager asks, SIGTERM or SIGHUP ends the session: the program ends at
    // once and without its question (which no one could answer here), through the orderly end
    // of its forms: the grid stores its layout, the tables are closed and the log is free for
    // another program to take to itself; every record is there and no journal is left.
    void theSessionEndsOnASignal_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGHUP") << SIGHUP;
    }
    void theSessionEndsOnASignal()
    {
        QFETCH(int, signal);
        ProgramRun run;
        QVERIFY(run.start());

        QElapsedTimer ending;
        ending.start();
        QCOMPARE(::kill(static_cast<pid_t>(run.program.processId()), signal), 0);
        QVERIFY(run.program.waitForFinished(10000));
        qInfo("ended %lld ms after the signal", ending.elapsed());
        QCOMPARE(run.program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(run.program.exitCode(), 0);
        QVERIFY(run.cwd.read(QStringLiteral("wendelmark.ini")).startsWith("[\\Gitter]\n"));

        for (const int id : {run.scriptId, run.missingId})
            QVERIFY(startzeitOf(run.folder.withSeparator(), id) > run.before);
        db::TDBISAMSession probe(QStringLiteral("probe"));
        probe.LockRetryCount = 0; // held by nobody: no waiting
        db::TDBISAMTable log;
        log.TableName = run.folder.file(QStringLiteral("log.dat"));
        log.SessionName = QStringLiteral("probe");
        log.Exclusive = true;
        log.Open();
        QCOMPARE(log.RecordCount(), 1);
        const QDir folder(run.folder.path());
        QCOMPARE(folder.entryList({QStringLiteral("*-journal")}, QDir::Files), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestEndToEnd)
#include "test_e2e.moc"
