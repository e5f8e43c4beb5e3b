// Crash safety: a writer process is killed (SIGKILL) at random moments, many times. After each
// kill the table opens, passes SQLite's full integrity check, and holds every change the writer
// reported done, each once, no half record, and nothing beyond the one change in flight.
#include "DbTestSupport.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>

#include <map>
#include <set>

using namespace db;
using namespace dbtest;

namespace {

QString integrityCheck(const QString &path)
{
    sqlite3 *db = nullptr;
    QString verdict = QStringLiteral("cannot open");
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW)
            verdict = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return verdict;
}

} // namespace

class TestCrash : public QObject {
    Q_OBJECT

private slots:
    void killedWriterLosesNothingAcknowledged()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("crash.dat"));
        createTable(path);
        {
            auto table = openTable(path);
            appendNames(*table, {QStringLiteral("counter")});
        }

        QRandomGenerator random(20240613); // the moments vary with the machine; the checks do not
        std::set<long> appended;           // reported appended and not reported deleted
        std::set<long> deleted;            // reported deleted
        long lastUpdate = -1;              // last reported counter value
        long next = 1;
        int rounds = 0, killedInAppend = 0, inFlightKept = 0, hotJournals = 0;
        long acknowledged = 0;
        const int Rounds = 100;
        for (; rounds < Rounds; ++rounds) {
            QProcess writer;
            writer.setProgram(QStringLiteral(WM_TEST_BIN_DIR "/db_crash_writer"));
            writer.setArguments({path, QString::number(next)});
            writer.start();
            QVERIFY(writer.waitForStarted());
            // Kill after a random number of reported changes and a random few milliseconds more,
            // so that the moment falls anywhere in the writer's cycle, also before its first post.
            const int reportsWanted = static_cast<int>(random.bounded(40));
            const int extraMs = static_cast<int>(random.bounded(4));
            QByteArray output;
            QElapsedTimer timer;
            timer.start();
            while (output.count('\n') < reportsWanted && timer.elapsed() < 20000) {
                writer.waitForReadyRead(50);
                output += writer.readAllStandardOutput();
            }
            timer.restart();
            while (timer.elapsed() < extraMs)
                writer.waitForReadyRead(1);
            writer.kill(); // SIGKILL
            QVERIFY(writer.waitForFinished(5000));
            QCOMPARE(writer.exitStatus(), QProcess::CrashExit);
            output += writer.readAllStandardOutput();
            if (QFile::exists(path + QStringLiteral("-journal")))
                ++hotJournals;

            // What the writer reported, and the one change it may have been inside.
            long started = -1;
            QString lastReport;
            const QList<QByteArray> lines = output.split('\n');
            for (const QByteArray &line : lines) {
                const QList<QByteArray> parts = line.split(' ');
                if (parts.size() != 2)
                    continue;
                const long n = parts[1].toLong();
                lastReport = QString::fromLatin1(line);
                if (parts[0] == "S") {
                    started = n;
                } else if (parts[0] == "A") {
                    appended.insert(n);
                    ++acknowledged;
                } else if (parts[0] == "U") {
                    lastUpdate = n;
                    ++acknowledged;
                } else if (parts[0] == "D") {
                    appended.erase(n);
                    deleted.insert(n);
                    ++acknowledged;
                }
            }
            if (lastReport.startsWith(QLatin1Char('S')))
                ++killedInAppend;

            auto table = openTable(path); // opens only a sound table; rolls back a half-done change
            QCOMPARE(integrityCheck(path), QStringLiteral("ok"));
            table->First();
            QCOMPARE(table->FieldByName(QStringLiteral("Name"))->AsString(), QStringLiteral("counter"));
            const QString counterText = table->FieldByName(QStringLiteral("Wert"))->AsString();
            const long counter = counterText.isEmpty() ? -1 : counterText.toLong();
            QVERIFY2(counter == lastUpdate || (counter == started && started > lastUpdate && started % 3 == 0),
                     qPrintable(QStringLiteral("counter %1, last reported %2").arg(counter).arg(lastUpdate)));
            std::map<long, int> seen;
            for (table->Next(); !table->Eof(); table->Next()) {
                const QString name = table->FieldByName(QStringLiteral("Name"))->AsString();
                QVERIFY(name.startsWith(QLatin1Char('n')));
                const long n = name.mid(1).toLong();
                // A record is whole: every field belongs to the same change.
                QCOMPARE(table->FieldByName(QStringLiteral("Wert"))->AsString(), QStringLiteral("w%1").arg(n));
                QCOMPARE(table->FieldByName(QStringLiteral("Zeit"))->AsDateTime(), static_cast<double>(n));
                ++seen[n];
            }
            // The change in flight may have gone through without its report: its append (then the
            // record is there although unreported) or its delete (then a reported record is gone).
            const bool deleteInFlight = started >= 0 && started % 4 == 0 && deleted.count(started) == 0;
            for (long n : appended) {
                const int count = seen.count(n) ? seen[n] : 0;
                if (count == 0 && n == started && deleteInFlight)
                    continue;
                QVERIFY2(count == 1, qPrintable(QStringLiteral("record %1 seen %2 times").arg(n).arg(count)));
            }
            for (const auto &[n, count] : seen) {
                QCOMPARE(count, 1);
                if (appended.count(n) == 0) {
                    QVERIFY2(n == started && deleted.count(n) == 0, qPrintable(QStringLiteral("record %1").arg(n)));
                    appended.insert(n); // it is there now; later rounds must keep it
                    ++inFlightKept;
                }
            }
            for (long n : deleted)
                QVERIFY2(seen.count(n) == 0, qPrintable(QStringLiteral("deleted record %1 is back").arg(n)));
            if (deleteInFlight && appended.count(started) && seen.count(started) == 0) {
                appended.erase(started);
                deleted.insert(started);
                ++inFlightKept;
            }
            lastUpdate = std::max(lastUpdate, counter);
            next = std::max(next, started + 1);
        }
        qInfo("%d kills, %ld acknowledged changes, %d kills during an append, %d kills left a half-done "
              "transaction (rolled back), %d changes done but unreported",
              rounds, acknowledged, killedInAppend, hotJournals, inFlightKept);
        QVERIFY(acknowledged > Rounds); // the writer really got going
    }
};

QTEST_GUILESS_MAIN(TestCrash)
#include "test_crash.moc"
