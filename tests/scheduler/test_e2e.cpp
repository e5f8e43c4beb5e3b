// The built program from end to end: copied into a fresh folder with a schedule and the scheduler
// switched on in its settings, its own timer runs the due entries: a script is started, a
// missing file leaves one log record, and both entries move on to their next start.
#include "db/DBISAM.h"
#include "rtl/Clock.h"
#include "support/Folders.h"
#include "tables/UtblTimer.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QtTest>

#include <cmath>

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

} // namespace

class TestEndToEnd : public QObject {
    Q_OBJECT

private slots:
    void theProgramRunsItsSchedule()
    {
        wmtest::TempFolder folder, cwd, xdg;
        for (const char *name : {"Wendelmark", "Wendelmark.chm"})
            QVERIFY(QFile::copy(QStringLiteral(WM_BIN_DIR "/") + QLatin1String(name), folder.file(QLatin1String(name))));
        const QString marker = folder.file(QStringLiteral("marker"));
        const QString script = folder.write(
            QStringLiteral("marker.sh"), "#!/bin/sh\nprintf '%s\\n' \"$*\" > '" + QFile::encodeName(marker) + ".part'\n"
                                         "mv '" + QFile::encodeName(marker) + ".part' '" + QFile::encodeName(marker) + "'\n");
        QVERIFY(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const QString missing = folder.file(QStringLiteral("fehlt.sh"));
        // The missing file comes first, so its record is written before the script starts.
        const int missingId = storeDueEntry(folder.withSeparator(), missing, QString());
        const int scriptId = storeDueEntry(folder.withSeparator(), script, QStringLiteral("gestartet"));
        folder.write(QStringLiteral("Wendelmark.ini"), "[App]\naktiviert=1\n");

        const double before = rtl::Now();
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("WENDELMARK_POWER_BACKEND"), QStringLiteral("refuse"));
        env.insert(QStringLiteral("XDG_CONFIG_DIRS"), xdg.path()); // never the machine's autostart
        program.setProcessEnvironment(env);
        program.setProgram(folder.file(QStringLiteral("Wendelmark")));
        program.setWorkingDirectory(cwd.path());
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start();
        QVERIFY(program.waitForStarted());

        QDeadlineTimer deadline(30000);
        while (!QFile::exists(marker) && !deadline.hasExpired() && program.state() == QProcess::Running)
            QTest::qWait(20);
        const bool started = QFile::exists(marker);
        QCOMPARE(program.state(), QProcess::Running);
        program.terminate();
        QVERIFY(program.waitForFinished(10000));
        QVERIFY(started);
        QCOMPARE(folder.read(QStringLiteral("marker")), QByteArray("gestartet\n"));

        // Both entries moved on to their next start, the next noon.
        const double after = rtl::Now();
        for (const int id : {scriptId, missingId}) {
            const double next = startzeitOf(folder.withSeparator(), id);
            QVERIFY2(next > before && next <= after + 1, qPrintable(QString::number(next, 'f', 6)));
            QCOMPARE(next - std::floor(next), 0.5);
        }

        // One record for the missing file.
        db::TDBISAMTable log;
        log.TableName = folder.file(QStringLiteral("log.dat"));
        log.Open();
        QCOMPARE(log.RecordCount(), 1);
        log.First();
        QCOMPARE(log.FieldByName(QStringLiteral("Pfad"))->AsString(), missing);
        QCOMPARE(log.FieldByName(QStringLiteral("Fehler"))->AsString(), QString("Datei nicht gefunden"));
        const double zeit = log.FieldByName(QStringLiteral("Zeit"))->AsDateTime();
        QVERIFY(zeit >= before && zeit <= after);
    }
};

QTEST_GUILESS_MAIN(TestEndToEnd)
#include "test_e2e.moc"
