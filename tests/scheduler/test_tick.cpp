// The scheduler tick on the main form, with real tables in a temporary program folder and a fixed
// clock: which entries are due and where they move, entries whose rule never moves them on or
// whose start is empty, the actions (real child processes, the real countdown driven tick by
// tick, shutdowns through a recording power backend), failure records, mails through a recording
// sendmail, the error mark, the heartbeat and the "Aktiv" switch, a log held by another copy of
// the program, a tick that stops at an error, and entries that the grid or a second process
// changes while a tick is under way. The test program doubles as that second process (--peer),
// and as another program that holds the schedule's file (--hold).
#include "KadenzorFixture.h"
#include "ScheduleFixture.h"

#include "scheduler/Actions.h"
#include "scheduler/UfrmCountdown.h"
#include "support/Modal.h"
#include "support/PowerRecorder.h"
#include "support/Sendmail.h"

#include "db/DBISAM.h"
#include "db/Engine.h"
#include "db/PackedRow.h"
#include "mapi/Mapi.h"
#include "rtl/Clock.h"
#include "tables/UtblTimer.h"
#include "tables/utbllog.h"
#include "win32/Power.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QtTest>

#include <sqlite3.h>
#include <unistd.h>

#include <iostream>
#include <string>

namespace {

using wmtest::Entry;
using wmtest::gridTo;
using wmtest::NextNoon;
using wmtest::Now0;
using wmtest::Peer;
using wmtest::Second;
using wmtest::stored;
using wmtest::storeEntries;
using wmtest::tick;
using wmtest::writeProgram;

const QString MissingWochentag = QStringLiteral("Feld 'Wochentag' muß einen Wert haben");

// ---- the schedule ----

// An entry without Aktiv, which the table itself refuses to store: as a file from elsewhere
// might hold it, whole (with its checksum). The file is written anew by the engine's bulk
// writer, which leaves the values as they are given (field 4 is Aktiv, field 10 the ID).
bool clearAktiv(const QString &folder, int id)
{
    const QString path = folder + QStringLiteral("timer.dat");
    db::engine::Definition definition;
    db::engine::RowList rows;
    qint64 lastAutoInc = 0;
    bool found = false;
    {
        const auto file = db::engine::TableFile::Open(path, false);
        definition = file->Def();
        lastAutoInc = file->LastAutoInc();
        db::PackedRows stored;
        qint64 dataVersion = 0;
        if (!file->ReadAll(stored, dataVersion).empty())
            return false;
        for (const db::PackedRow &row : stored) {
            std::vector<QVariant> values;
            for (size_t i = 0; i < definition.fields.size(); ++i)
                values.push_back(row.Value(i, definition.fields[i].type));
            if (values[9].toInt() == id) {
                values[3] = QVariant();
                found = true;
            }
            rows.emplace_back(row.Bookmark(), std::move(values));
        }
    }
    db::engine::WriteTableFile(path, true, definition, lastAutoInc, rows);
    return found;
}

struct LogRow {
    QString pfad, fehler;
    double zeit;
};

QList<LogRow> logRows(TfrmKadenzor *f)
{
    QList<LogRow> rows;
    for (f->tblLog->First(); !f->tblLog->Eof(); f->tblLog->Next())
        rows << LogRow{f->tblLogPfad->AsString(), f->tblLogFehler->AsString(), f->tblLogZeit->AsDateTime()};
    return rows;
}

QStringList logTexts(TfrmKadenzor *f)
{
    QStringList texts;
    for (const LogRow &row : logRows(f))
        texts << row.fehler;
    return texts;
}

// ---- the main form ----

QByteArray settings(bool mailOnlyFirst = true, const QByteArray &address = "ops@example.org")
{
    return "[App]\naktiviert=1\nmail=" + QByteArray(mailOnlyFirst ? "1" : "0") + "\nmailadresse=" + address + '\n';
}

// Starts the main form with the scheduler on. Its timer never fires by itself here: the tests
// run each tick themselves.
TfrmKadenzor *startScheduler(wmtest::KadenzorStart &s)
{
    if (!s.folder.exists(QStringLiteral("Wendelmark.ini")))
        s.folder.write(QStringLiteral("Wendelmark.ini"), settings());
    TfrmKadenzor *f = s.start();
    f->Timer->SetInterval(24 * 3600 * 1000);
    return f;
}

// ---- started programs ----

const QString MarkerScript = QStringLiteral("marker.sh");

// A script that appends its parameters as one line to the file "marker" beside it.
QString markerScript(const wmtest::TempFolder &folder)
{
    return writeProgram(folder.file(MarkerScript),
                        "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + QFile::encodeName(folder.file("marker")) + "'\n");
}

// Waits until no started copy of the marker script runs or waits to be reaped any more, so that
// every start has written its line.
bool waitForStarts()
{
    const QByteArray self = QByteArray::number(::getpid());
    QDeadlineTimer deadline(20000);
    for (;;) {
        bool running = false;
        for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            QFile file(QStringLiteral("/proc/") + pid + QStringLiteral("/stat"));
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QByteArray stat = file.readAll();
            const qsizetype open = stat.indexOf('('), close = stat.lastIndexOf(')');
            if (open < 0 || close < open)
                continue;
            const QByteArrayList rest = stat.mid(close + 2).split(' ');
            if (rest.size() > 1 && rest[1] == self && stat.mid(open + 1, close - open - 1) == MarkerScript.toUtf8())
                running = true;
        }
        if (!running)
            return true;
        if (deadline.hasExpired())
            return false;
        QTest::qWait(10);
    }
}

// The lines that the marker script wrote, once every start has ended.
QStringList markerLines(const wmtest::TempFolder &folder)
{
    if (!waitForStarts())
        return {QStringLiteral("<a start still runs>")};
    QStringList lines = QString::fromUtf8(folder.read(QStringLiteral("marker"))).split(u'\n');
    lines.removeLast();
    return lines;
}

// Acts on every countdown that a tick shows, from inside its modal loop: stops the dialog's own
// timer, runs meanwhile (what happens elsewhere while the dialog is up), then drives the count to
// its end or presses "Abbrechen".
class CountdownDriver : public QObject {
public:
    enum Outcome { RunOut, Cancel };
    explicit CountdownDriver(Outcome outcome, std::function<void()> meanwhile = {})
        : outcome_(outcome), meanwhile_(std::move(meanwhile))
    {
        timer_.setInterval(5);
        connect(&timer_, &QTimer::timeout, this, [this] { poll(); });
        timer_.start();
    }
    int shown() const { return shown_; }

private:
    void poll()
    {
        TfrmCountdown *form = frmCountdown;
        if (!form || !form->IsModal() || form == handled_)
            return;
        handled_ = form;
        ++shown_;
        form->Timer1->SetEnabled(false);
        if (meanwhile_)
            meanwhile_();
        if (outcome_ == RunOut) {
            for (int i = 0; i < 11; ++i)
                form->Timer1->OnTimer(form->Timer1);
        } else {
            wmtest::clickButton(form, QStringLiteral("Abbrechen"));
        }
    }
    Outcome outcome_;
    std::function<void()> meanwhile_;
    QTimer timer_;
    QPointer<TfrmCountdown> handled_;
    int shown_ = 0;
};

// ---- mail ----

// A sendmail that keeps what it is given: arguments in mailN.args (each ended by a zero byte),
// the message in mailN.eml.
QByteArray sendmailRecorder(const QString &folder)
{
    const QByteArray dir = QFile::encodeName(folder);
    return "#!/bin/sh\nn=$(ls '" + dir + "' | grep -c '\\.args$')\n"
           "printf '%s\\0' \"$@\" > '" + dir + "'/mail$n.args\n"
           "cat > '" + dir + "'/mail$n.eml\n";
}

struct Mail {
    QStringList args;
    QString subject;
    QString body;
};

QList<Mail> mails(const QString &folder)
{
    QList<Mail> result;
    for (int n = 0;; ++n) {
        QFile args(folder + QStringLiteral("/mail%1.args").arg(n)), eml(folder + QStringLiteral("/mail%1.eml").arg(n));
        if (!args.open(QIODevice::ReadOnly) || !eml.open(QIODevice::ReadOnly))
            return result;
        Mail mail;
        QByteArrayList parts = args.readAll().split('\0');
        parts.removeLast();
        for (const QByteArray &a : parts)
            mail.args << QString::fromUtf8(a);
        const QByteArray message = eml.readAll();
        const qsizetype split = message.indexOf("\n\n");
        for (const QByteArray &line : message.left(split).split('\n'))
            if (line.startsWith("Subject: "))
                mail.subject = QString::fromUtf8(line.mid(9));
        mail.body = QString::fromUtf8(QByteArray::fromBase64(message.mid(split + 2).replace('\n', "")));
        result << mail;
    }
}

QString mailBody(const QString &computer, const QString &pfad, const QString &result)
{
    return QStringLiteral("Computer : ") + computer + QStringLiteral("\n\rFehlerpfad : ") + pfad
           + QStringLiteral("\n\rFehlermeldung : ") + result;
}


// Another program that holds a table file the way SQLite writers do: an exclusive transaction,
// taken when started ("held" on standard output) and given up at the next input line.
int holdFile(const char *path)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open(path, &db) != SQLITE_OK)
        return 1;
    sqlite3_busy_timeout(db, 10000);
    if (sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return 1;
    std::cout << "held" << std::endl;
    std::string line;
    std::getline(std::cin, line);
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return 0;
}

} // namespace

class TestTick : public QObject {
    Q_OBJECT

    wmtest::TempFolder xdg;
    std::unique_ptr<wmtest::TempFolder> mailFolder;
    QStringList powerRequests;

    void usePower(bool may) { win32::SetPowerBackend(std::make_unique<wmtest::PowerRecorder>(&powerRequests, may)); }
    // The mails sent so far, once every mail handed to the outbox has gone out.
    QList<Mail> sentMails() const
    {
        QDeadlineTimer deadline(20000);
        while (mapi::MailsUnderWay() > 0 && !deadline.hasExpired())
            QTest::qWait(5);
        return mails(mailFolder->file(QStringLiteral("sent")));
    }

private slots:
    void initTestCase()
    {
        // Before anything could reach the machine's own backend.
        usePower(false);
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(xdg.file(QStringLiteral("config"))));
    }
    void init()
    {
        powerRequests.clear();
        usePower(true);
        mailFolder = std::make_unique<wmtest::TempFolder>();
        QDir().mkpath(mailFolder->file(QStringLiteral("sent")));
        mapi::SetSendmailPathForTesting(writeProgram(mailFolder->file(QStringLiteral("sendmail")),
                                                     sendmailRecorder(mailFolder->file(QStringLiteral("sent")))));
    }
    void cleanup() { usePower(false); }
    void cleanupTestCase() { mapi::SetSendmailPathForTesting(QStringLiteral("/usr/sbin/sendmail")); }

    // ---- what is due ----

    void whichEntriesAreDue_data()
    {
        QTest::addColumn<QVariant>("startzeit");
        QTest::addColumn<QString>("aktiv");
        QTest::addColumn<bool>("due");
        QTest::newRow("start a second ago") << QVariant(Now0 - Second) << "Y" << true;
        QTest::newRow("start equal to now") << QVariant(Now0) << "Y" << false;
        QTest::newRow("start a second ahead") << QVariant(Now0 + Second) << "Y" << false;
        QTest::newRow("empty start") << QVariant() << "Y" << true;
        QTest::newRow("start long ago") << QVariant(2.5) << "Y" << true;
        QTest::newRow("Aktiv N") << QVariant(Now0 - 1) << "N" << false;
        QTest::newRow("Aktiv y") << QVariant(Now0 - 1) << "y" << false;
        QTest::newRow("Aktiv empty") << QVariant(Now0 - 1) << "" << false;
    }
    void whichEntriesAreDue()
    {
        QFETCH(QVariant, startzeit);
        QFETCH(QString, aktiv);
        QFETCH(bool, due);
        wmtest::FixedClock clock(Now0);
        wmtest::KadenzorStart s;
        const QString missing = s.folder.file(QStringLiteral("fehlt.sh"));
        const int id = storeEntries(s.folder.withSeparator(),
                                    {Entry(missing, startzeit).withAktiv(aktiv.isEmpty() ? QStringLiteral("Y") : aktiv)})[0];
        if (aktiv.isEmpty())
            QVERIFY(clearAktiv(s.folder.withSeparator(), id));
        TfrmKadenzor *f = startScheduler(s);

        tick(f);
        QCOMPARE(s.boxes.count(), 0);
        QVERIFY(f->Timer->Enabled());
        QVERIFY(f->btnAktiv->Flat()); // the walk ended
        if (due) {
            // Moved on from now, stored, shown in the grid, then run (and failed).
            QCOMPARE(stored(s.folder.withSeparator(), id, "Startzeit").toDouble(), NextNoon);
            QVERIFY(gridTo(f, id));
            QCOMPARE(f->tblTimerStartzeit->AsDateTime(), NextNoon);
            const QList<LogRow> log = logRows(f);
            QCOMPARE(log.size(), 1);
            QCOMPARE(log[0].pfad, missing);
            QCOMPARE(log[0].fehler, QString("Datei nicht gefunden"));
            QCOMPARE(log[0].zeit, Now0);
            QCOMPARE(TfrmKadenzorTestAccess::ErrorFlag(*f), std::uint8_t(1));
        } else {
            QCOMPARE(stored(s.folder.withSeparator(), id, "Startzeit"), startzeit);
            QCOMPARE(f->tblLog->RecordCount(), 0);
            QCOMPARE(TfrmKadenzorTestAccess::ErrorFlag(*f), std::uint8_t(0));
        }
    }

    // The keywords are compared exactly: anything else is a file, opened with no countdown.
    void aKeywordInOtherCapitalsIsAFile_data()
    {
        QTest::addColumn<QString>("pfad");
        QTest::newRow("lower case") << "neustart";
        QTest::newRow("capital first letter") << "Herunterfahren";
        QTest::newRow("upper case") << "NEUSTART HART";
        QTest::newRow("leading blank") << " herunterfahren hart";
        QTest::newRow("two blanks") << "Neustart  hart";
    }
    void aKeywordInOtherCapitalsIsAFile()
    {
        QFETCH(QString, pfad);
        wmtest::FixedClock clock(Now0);
        wmtest::KadenzorStart s;
        storeEntries(s.folder.withSeparator(), {Entry(pfad, Now0 - Second)});
        TfrmKadenzor *f = startScheduler(s);
        CountdownDriver countdown(CountdownDriver::RunOut);

        tick(f);
        QCOMPARE(countdown.shown(), 0);
        QCOMPARE(powerRequests, QStringList());
        const QList<LogRow> log = logRows(f);
        QCOMPARE(log.size(), 1);
        QCOMPARE(log[0].pfad, pfad);
        QCOMPARE(log[0].fehler, QString("Datei nicht gefunden"));
    }

    // ---- shutdown keywords ----

    // Each keyword runs the shutdown with its switches (restart, forced; power off with every
    // shutdown): the tick's request is the one that the shutdown makes of those switches.
    void shutdownKeywords_data()
    {
        QTest::addColumn<QString>("pfad");
        QTest::addColumn<bool>("restart");
        QTest::addColumn<bool>("forced");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<bool>("mayPowerOff");
        QTest::addColumn<QString>("result"); // "OK": nothing logged
        struct Keyword {
            const char *pfad;
            bool restart, forced;
        };
        for (const Keyword &k : {Keyword{"herunterfahren", false, false}, Keyword{"herunterfahren hart", false, true},
                                 Keyword{"Neustart", true, false}, Keyword{"Neustart hart", true, true}}) {
            QTest::addRow("%s", k.pfad) << k.pfad << k.restart << k.forced << false << true << "OK";
            QTest::addRow("%s cancelled", k.pfad) << k.pfad << k.restart << k.forced << true << true << "abgebrochen";
        }
        // 35 characters: the log keeps 30, the mail carries them all.
        QTest::newRow("privilege not held")
            << "Neustart" << true << false << false << false << "Error adjusting process privileges.";
    }
    void shutdownKeywords()
    {
        QFETCH(QString, pfad);
        QFETCH(bool, restart);
        QFETCH(bool, forced);
        QFETCH(bool, cancel);
        QFETCH(bool, mayPowerOff);
        QFETCH(QString, result);
        QStringList requests; // what the shutdown asks for with these switches
        if (!cancel) {
            win32::SetPowerBackend(std::make_unique<wmtest::PowerRecorder>(&requests, mayPowerOff));
            actions::ShutdownComputer(restart, forced, !restart);
        }
        wmtest::FixedClock clock(Now0);
        wmtest::KadenzorStart s;
        const int id = storeEntries(s.folder.withSeparator(), {Entry(pfad, Now0 - Second)})[0];
        TfrmKadenzor *f = startScheduler(s);
        usePower(mayPowerOff);
        bool timerOffMeanwhile = false;
        bool alreadyMoved = false;
        CountdownDriver countdown(cancel ? CountdownDriver::Cancel : CountdownDriver::RunOut, [&] {
            timerOffMeanwhile = !f->Timer->Enabled();
            alreadyMoved = stored(s.folder.withSeparator(), id, "Startzeit").toDouble() == NextNoon;
        });

        tick(f);
        QCOMPARE(countdown.shown(), 1);
        QVERIFY(timerOffMeanwhile);
        QVERIFY(alreadyMoved); // stored before the countdown
        QVERIFY(frmCountdown == nullptr);
        QCOMPARE(powerRequests, requests);
        QVERIFY(f->Timer->Enabled());
        if (result == "OK") {
            QCOMPARE(f->tblLog->RecordCount(), 0);
            QCOMPARE(sentMails().size(), 0);
            QCOMPARE(TfrmKadenzorTestAccess::ErrorFlag(*f), std::uint8_t(0));
            QCOMPARE(f->Tray->IconIndex(), 1);
        } else {
            QCOMPARE(logTexts(f), QStringList{result.left(30)});
            const QList<Mail> sent = sentMails();
            QCOMPARE(sent.size(), 1);
            QCOMPARE(sent[0].body, mailBody(TfrmKadenzorTestAccess::ComputerName(*f), pfad, result));
            QCOMPARE(TfrmKadenzorTestAccess::ErrorFlag(*f), std::uint8_t(1));
            QVERIFY(f->Image1->isVisibleTo(f));
            QCOMPARE(f->Tray->IconIndex(), 2);
        }
    }

    // The system refuses the request (a program holds the shutdown up): the computer stays on, so
    // the run is recorded as every failure is: log, mail, mark.
    void aRefusedShutdownIsAFailure_data()
    {
        QTest::addColumn<QString>("pfad");
        QTest::addColumn<QString>("result");
        QTest::newRow("herunterfahren") << "herunterfahren" << "System lehnt Herunterfahren ab";
        QTest::newRow("Neustart hart") << "Neustart hart" << "System lehnt Neustart ab";
    }
    void aRefusedShutdownIsAFailure()
    {
        QFETCH(QString, pfad);
        QFETCH(QString, result);
        wmtest::FixedClock clock(Now0);
        wmtest::KadenzorStart s;
        storeEntries(s.folder.withSeparator(), {Entry(pfad, Now0 - Second)});
        TfrmKadenzor *f = startScheduler(s);
        win32::SetPowerBackend(std::make_unique<wmtest::PowerRecorder>(&powerRequests, true, false));
        CountdownDriver countdown(CountdownDriver::RunOut);

        tick(f);
        QCOMPARE(countdown.shown(), 1);
        QCOMPARE(powerRequests.size(), 1); // asked for, and refused
        const QList<LogRow> log = logRows(f);
        QCOMPARE(log.size(), 1);
        QCOMPARE(log[0].pfad, pfad);
        QCOMPARE(log[0].fehler, result);
        QCOMPARE(log[0].zeit, Now0);
        const QList<Mail> sent = sentMails();
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].body, mailBody(TfrmKadenzorTestAccess::ComputerName(*f), pfad, result));
        QCOMPARE(TfrmKadenzorTestAccess::ErrorFlag(*f), std::uint8_t(1));
        QVERIFY(f->Image1->isVisibleTo(f));
        QCOMPARE(f->Tray->IconIndex(), 2);
        QCOMPARE(s.boxes.count(), 0);
    }

    // ---- failures: log, mail, mark ----

    // Entry A fails at every tick (it catches up a month of missed starts, one per tick), entry B
    // only at the first. Walk 1: two failures; walk 2: one, the mark still standing; then the
    // mark is cleared; walk 3: one.
    void mailForFailures_data()
    {
        QTest::addColumn<bool>("mailOnlyFirst");
        QTest::addColumn<QByteArray>("address");
        QTest::addColumn<QList<int>>("mailsAfterWalk");
        QTest::newRow("first failure only") << true << QByteArray("ops@example.org") << QList<int>{1, 1, 2};
        QTest::newRow("every failure") << false << QByteArray("ops@example.org") << QList<int>{2, 3, 4};
        QTest::newRow("an address typed with blanks around it") << true << QByteArray(" ops@example.org ")
                                                                 << QList<int>{1, 1, 2};
        QTest::newRow("no address") << true << QByteArray() << QList<int>{0, 0, 0};
        QTest::newRow("no address, every failure") << false << QByteArray() << QList<int>{0, 0, 0};
    }
    void mailForFailures()
    {
        QFETCH(bool, mailOnlyFirst);
        QFETCH(QByteArray, address);
        QFETCH(QList<int>, mailsAfterWalk);
        wmtest::FixedClock clock(Now0);
        wmtest::KadenzorStart s;
        const QString a = s.folder.file(QStringLiteral("fehlt-a.sh")), b = s.folder.file(QStringLiteral("fehlt-b.sh"));
        storeEntries(s.folder.withSeparator(), {Entry(a, Now0 - 30).withNacholen("Y"),
                                                Entry(b, Now0 - Second)});
        s.folder.write(QStringLiteral("Wendelmark.ini"), settings(mailOnlyFirst, address));
        TfrmKadenzor *f = startScheduler(s);
        f->edMail->SetText(QString::fromUtf8(address)); // as typed: the settings file drops blanks

        tick(f);
        QCOMPARE(sentMails().size(), mailsAfterWalk[0]);
        clock.advanceSeconds(1);
        tick(f);
        QCOMPARE(sentMails().size(), mailsAfterWalk[1]);
        f->Image1->Click();
        clock.advanceSeconds(1);
        tick(f);
        QCOMPARE(sentMails().size(), mailsAfterWalk[2]);

        // Every failure is logged, mailed or not.
        QCOMPARE(logRows(f).size(), 4);
        QCOMPARE(TfrmKadenzorTestAccess::ErrorFlag(*f), std::uint8_t(1));
        if (address.isEmpty())
            return;
        const QString computer = TfrmKadenzorTestAccess::ComputerName(*f);
        QVERIFY(!computer.isEmpty());
        const Mail first = sentMails()[0];
        QCOMPARE(first.subject, QString("Fehler in Wendelmark"));
        QCOMPARE(first.body, mailBody(computer, a, QStringLiteral("Datei nicht gefunden")));
        // The computer is the sender's name; the recipient is the address as entered.
        QCOMPARE(first.args.mid(first.args.indexOf("--")), QStringList({"--", "ops@example.org"}));
        QVERIFY(first.args.indexOf("-F") >= 0);
        QCOMPARE(first.args.value(first.args.indexOf("-F") + 1), computer);
    }

    // ---- a slow mail server ----

    // A failure's mail waits for the mail server (the stand-in holds it at its gate); nothing
    // else does: the window takes a click and a key as the event loop delivers them, and the next
    // tick runs its countdown and shutdown, all while the mail is still under way. Then it goes
    // out, once.
    void theWindowAnswersWhileAMailIsUnderWay()
    {
        wmtest::FixedClock clock(Now0);
        wmtest::KadenzorStart s;
        wmtest::GatedSendmail sendmail;
        mapi::SetSendmailPathForTesting(sendmail.program());
        const QString missing = s.folder.file(QStringLiteral("fehlt.sh"));
        storeEntries(s.folder.withSeparator(), {Entry(missing, Now0 - Second), Entry("Neustart", Now0 + Second)});
        TfrmKadenzor *f = startScheduler(s);
        f->Show();

        tick(f);
        QCOMPARE(TfrmKadenzorTestAccess::ErrorFlag(*f), std::uint8_t(1));
        QVERIFY(sendmail.waitStarted(1));
        const QPoint centre = f->Image1->rect().center();
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
            QCoreApplication::postEvent(f->Image1, new QMouseEvent(type, centre, f->Image1->mapToGlobal(centre),
                                                                   Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
        f->edMail->setCursorPosition(0);
        QCoreApplication::postEvent(f->edMail, new QKeyEvent(QEvent::KeyPress, Qt::Key_End, Qt::NoModifier));
        QTRY_COMPARE(TfrmKadenzorTestAccess::ErrorFlag(*f), std::uint8_t(0));
        QVERIFY(!f->Image1->isVisibleTo(f));
        QTRY_COMPARE(f->edMail->cursorPosition(), f->edMail->Text().size());
        QCOMPARE(sendmail.passed().size(), 0);

        clock.advanceSeconds(2);
        CountdownDriver countdown(CountdownDriver::RunOut);
        tick(f);
        QCOMPARE(countdown.shown(), 1);
        QCOMPARE(powerRequests.size(), 1);
        QCOMPARE(sendmail.passed().size(), 0);

        QVERIFY(sendmail.letPass(1));
        const QList<wmtest::GatedSendmail::Mail> sent = sendmail.passed();
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].body(), mailBody(TfrmKadenzorTestAccess::ComputerName(*f), missing,
                                          QStringLiteral("Datei nicht gefunden")));
        QCOMPARE(sendmail.started(), 1);
    }

    // Failures one after the other while the mail server is slow, every failure mailed: none
    // waits for another's mail, and each is mailed once, in the order of the failures.
    void everyFailureIsMailedOnceWhileTheServerIsSlow()
    {
        wmtest::FixedClock clock(Now0);
        wmtest::KadenzorStart s;
        wmtest::GatedSendmail sendmail;
        mapi::SetSendmailPathForTesting(sendmail.program());
        QStringList pfade;
        for (const char *name : {"a", "b", "c", "d"})
            pfade << s.folder.file(QStringLiteral("fehlt-%1.sh").arg(QLatin1String(name)));
        storeEntries(s.folder.withSeparator(), {Entry(pfade[0], Now0 - Second), Entry(pfade[1], Now0 - Second),
                                                Entry(pfade[2], Now0 + Second), Entry(pfade[3], Now0 + Second)});
        s.folder.write(QStringLiteral("Wendelmark.ini"), settings(false));
        TfrmKadenzor *f = startScheduler(s);

        tick(f);
        clock.advanceSeconds(2);
        tick(f);
        QCOMPARE(logRows(f).size(), 4);
        QVERIFY(sendmail.waitStarted(1));
        QCOMPARE(sendmail.passed().size(), 0);

        QVERIFY(sendmail.letPass(4));
        QStringList bodies;
        for (const wmtest::GatedSendmail::Mail &mail : sendmail.passed())
            bodies << mail.body();
        QStringList expected;
        for (const QString &pfad : pfade)
            expected << mailBody(TfrmKadenzorTestAccess::ComputerName(*f), pfad, QStringLiteral("Datei nicht gefunden"));
        QCOMPARE(bodies, expected);
        QCOMPARE(sendmail.started(), 4);
    }

    // The program ends (its main form goes) while one mail is under way and another waits: the
    // end does not wait for the mail server, the waiting mail is handed to sendmail before the
    // end is over, and each goes out once.
    void theEndHandsOverTheMailsUnderWay()
    {
        wmtest::FixedClock clock(Now0);
        wmtest::KadenzorStart s;
        wmtest::GatedSendmail sendmail;
        mapi::SetSendmailPathForTesting(sendmail.program());
        const QString a = s.folder.file(QStringLiteral("fehlt-a.sh")), b = s.folder.file(QStringLiteral("fehlt-b.sh"));
        storeEntries(s.folder.withSeparator(), {Entry(a, Now0 - Second), Entry(b, Now0 - Second)});
        s.folder.write(QStringLiteral("Wendelmark.ini"), settings(false));
        TfrmKadenzor *f = startScheduler(s);
        tick(f);
        const QString computer = TfrmKadenzorTestAccess::ComputerName(*f);
        QVERIFY(sendmail.waitStarted(1));

        s.free();
        QVERIFY(sendmail.waitStarted(2)); // the first still waits for the server
        QCOMPARE(sendmail.passed().size(), 0);
        QVERIFY(sendmail.letPass(2));
        QStringList bodies;
        for (const wmtest::GatedSendmail::Mail &mail : sendmail.passed())
            bodies << mail.body();
        bodies.sort();
        QCOMPARE(bodies, (QStringList{mailBody(computer, a, QStringLiteral("Datei nicht gefunden")),
                                      mailBody(computer, b, QStringLiteral("Datei nicht gefunden"))}));
        QCOMPARE(sendmail.started(), 2);
    }

    // A result of 33 characters (a start that fails for want of resources: an environment too
    // large to pass on). The log keeps its first 30, the mail the whole text.
    void aLongResultIsCutInTheLogOnly()
    {
        wmtest::FixedClock clock(Now0);
        wmtest::KadenzorStart s;
        const QString program = markerScript(s.folder);
        storeEntries(s.folder.withSeparator(), {Entry(program, Now0 - Second)});
        TfrmKadenzor *f = startScheduler(s);
        qputenv("WM_TICK_TEST_PADDING", QByteArray(200 * 1024, 'x'));
        f->tblLog->AfterPost = [](db::TDataSet *) { qunsetenv("WM_TICK_TEST_PADDING"); }; // before the mail
        tick(f);
        f->tblLog->AfterPost = nullptr;
        qunsetenv("WM_TICK_TEST_PADDING");

        const QString result = QStringLiteral("Kein Speicher oder Resourcen mehr");
        QCOMPARE(result.size(), 33);
        QCOMPARE(logTexts(f), QStringList{"Kein Speicher oder Resourcen m"});
        const QList<Mail> sent = sentMails();
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].body, mailBody(TfrmKadenzorTestAccess::ComputerName(*f), program, result));
    }

    // The mark in the window and the tray, the heartbeat with and without it, and the switch.
    void heartbeatMarkAndSwitch()
    {
        wmtest::FixedClock clock(Now0);
        wmtest::KadenzorStart s;
        storeEntries(s.folder.withSeparator(), {});
        TfrmKadenzor *f = startScheduler(s);
        QCOMPARE(f->btnAktiv->Caption(), QString("&Aktiv"));
        QVERIFY(f->btnAktiv->Down());
        QVERIFY(!f->btnAktiv->Flat());
        QCOMPARE(f->Tray->IconIndex(), 0);

        // A click on the mark before any failure: shown, but without a picture.
        QVERIFY(f->Image1->isVisibleTo(f));
        f->Image1->Click();
        QVERIFY(!f->Image1->isVisibleTo(f));
        QVERIFY(!f->Image1->HasPicture());
        QCOMPARE(TfrmKadenzorTestAccess::ErrorFlag(*f), std::uint8_t(0));

        auto beat = [&] {
            tick(f);
            return QStringLiteral("%1/%2").arg(f->btnAktiv->Flat() ? "flat" : "raised").arg(f->Tray->IconIndex());
        };
        QStringList beats;
        QList<QImage> shots;
        for (int i = 0; i < 3; ++i) {
            beats << beat();
            shots << f->btnAktiv->grab().toImage();
        }
        QCOMPARE(beats, QStringList({"flat/1", "raised/0", "flat/1"}));
        // The beat is seen on the pressed button.
        QVERIFY(shots[0] != shots[1]);
        QCOMPARE(shots[2], shots[0]);

        // A failure: logged, marked in the window, the tray alternates with the cross.
        storeEntries(s.folder.withSeparator(), {Entry(s.folder.file("fehlt.sh"), Now0 - Second)});
        beats = {beat(), beat(), beat()};
        QCOMPARE(beats, QStringList({"raised/0", "flat/2", "raised/0"}));
        QCOMPARE(TfrmKadenzorTestAccess::ErrorFlag(*f), std::uint8_t(1));
        QVERIFY(f->Image1->isVisibleTo(f));
        const QImage cross = f->ImageList1->Image(2).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QCOMPARE(f->Image1->Picture().convertToFormat(QImage::Format_ARGB32_Premultiplied), cross);
        beats = {beat()};
        QCOMPARE(beats, QStringList({"flat/2"}));

        // Clearing the mark leaves the picture and the tray; the next beats show image 1.
        f->Image1->Click();
        QCOMPARE(TfrmKadenzorTestAccess::ErrorFlag(*f), std::uint8_t(0));
        QVERIFY(!f->Image1->isVisibleTo(f));
        QCOMPARE(f->Image1->Picture().convertToFormat(QImage::Format_ARGB32_Premultiplied), cross);
        QCOMPARE(f->Tray->IconIndex(), 2);
        beats = {beat(), beat()};
        QCOMPARE(beats, QStringList({"raised/0", "flat/1"}));

        // Switching off while a failure is marked: image 0, not pressed, not flat, timer off.
        TfrmKadenzorTestAccess::ErrorFlag(*f) = 1;
        f->btnAktiv->Click();
        QCOMPARE(f->btnAktiv->Caption(), QString("In&aktiv"));
        QVERIFY(!f->btnAktiv->Down());
        QVERIFY(!f->btnAktiv->Flat());
        QCOMPARE(f->Tray->IconIndex(), 0);
        QVERIFY(!f->Timer->Enabled());
        // On again (as by its accelerator key, which does not press the button): pressed, timer
        // on; flat and tray stay until the next beat.
        f->btnAktivClick(f->btnAktiv);
        QCOMPARE(f->btnAktiv->Caption(), QString("&Aktiv"));
        QVERIFY(f->btnAktiv->Down());
        QVERIFY(f->Timer->Enabled());
        QVERIFY(!f->btnAktiv->Flat());
        QCOMPARE(f->Tray->IconIndex(), 0);
        beats = {beat()};
        QCOMPARE(beats, QStringList({"flat/2"}));
        QCOMPARE(s.boxes.count(), 0);
    }

    // ---- the tick's own view ----

    // Not in browse state: the tick only switches its timer on again; no walk, no heartbeat.
    void onlyABrowsingViewIsWalked_data()
    {
        QTest::addColumn<QString>("state");
        QTest::newRow("editing") << "edit";
        QTest::newRow("inserting") << "insert";
        QTest::newRow("closed") << "closed";
    }
    void onlyABrowsingViewIsWalked()
    {
        QFETCH(QString, state);
        wmtest::FixedClock clock(Now0);
        wmtest::KadenzorStart s;
        const QList<int> ids =
            storeEntries(s.folder.withSeparator(), {Entry("fehlt.sh", Now0 - 1),
                                                    Entry("fehlt.sh", Now0 - 1)});
        TfrmKadenzor *f = startScheduler(s);
        f->tblTimer2->Last();
        if (state == "edit")
            f->tblTimer2->Edit();
        else if (state == "insert")
            f->tblTimer2->Insert();
        else
            f->tblTimer2->Close();

        for (int i = 0; i < 2; ++i) {
            tick(f);
            QVERIFY(f->Timer->Enabled());
            QVERIFY(!f->btnAktiv->Flat());
            QCOMPARE(f->Tray->IconIndex(), 0);
        }
        QCOMPARE(s.boxes.count(), 0);
        QCOMPARE(f->tblLog->RecordCount(), 0);
        for (int id : ids)
            QCOMPARE(stored(s.folder.withSeparator(), id, "Startzeit").toDouble(), Now0 - 1);
        if (state != "closed")
            f->tblTimer2->Cancel();
    }

    // A row that the grid (the other session) or another program is editing is left alone while
    // it is locked, and run at the first tick after its holder has posted or cancelled it.
    void aLockedEntryWaitsForItsHolder_data()
    {
        QTest::addColumn<QString>("holder");
        QTest::addColumn<bool>("post");
        QTest::newRow("grid posts") << "grid" << true;
        QTest::newRow("grid cancels") << "grid" << false;
        QTest::newRow("other program posts") << "process" << true;
        QTest::newRow("other program cancels") << "process" << false;
    }
    void aLockedEntryWaitsForItsHolder()
    {
        QFETCH(QString, holder);
        QFETCH(bool, post);
        wmtest::FixedClock clock(Now0);
        wmtest::KadenzorStart s;
        const int id = storeEntries(s.folder.withSeparator(),
                                    {Entry(markerScript(s.folder), Now0 - 1).withParamter("alt")})[0];
        TfrmKadenzor *f = startScheduler(s);
        std::unique_ptr<Peer> peer;
        if (holder == "grid") {
            QVERIFY(gridTo(f, id));
            f->tblTimer->Edit();
            f->tblTimerParamter->SetValue("neu");
            f->tblTimerStartzeit->SetAsDateTime(Now0); // not past when posted: stays
        } else {
            peer = std::make_unique<Peer>(s.folder.withSeparator());
            QCOMPARE(peer->run(QStringLiteral("edit %1").arg(id)), QString("ok"));
            QCOMPARE(peer->run("settext Paramter neu"), QString("ok"));
        }

        tick(f);
        tick(f);
        QCOMPARE(s.boxes.count(), 0); // skipped, not waited for
        QVERIFY(f->Timer->Enabled());
        QCOMPARE(stored(s.folder.withSeparator(), id, "Startzeit").toDouble(), Now0 - 1);
        QCOMPARE(markerLines(s.folder), QStringList());
        if (holder == "grid")
            QCOMPARE(f->tblTimer->State(), db::dsEdit); // nothing ran, so the grid's row stays

        if (holder == "grid")
            post ? f->tblTimer->Post() : f->tblTimer->Cancel();
        else
            QCOMPARE(peer->run(post ? "post" : "cancel"), QString("ok"));
        clock.advanceSeconds(1);
        tick(f);
        QCOMPARE(stored(s.folder.withSeparator(), id, "Startzeit").toDouble(), NextNoon);
        QCOMPARE(markerLines(s.folder), QStringList{post ? "neu" : "alt"});
        QCOMPARE(f->tblLog->RecordCount(), 0);
    }

    // nacholen "Y" steps through every missed start, one per tick; otherwise one run from now.
    void missedStartsAreCaughtUpOnePerTick_data()
    {
        QTest::addColumn<QVariant>("nacholen");
        QTest::addColumn<QList<double>>("startzeitAfterTick");
        // From Monday 11 March 12:00: Tuesday, Wednesday (both past), Thursday (ahead).
        const QList<double> catchUp{45363.5, 45364.5, NextNoon, NextNoon};
        const QList<double> fromNow{NextNoon, NextNoon, NextNoon, NextNoon};
        QTest::newRow("Y") << QVariant("Y") << catchUp;
        QTest::newRow("N") << QVariant("N") << fromNow;
        QTest::newRow("lower-case y") << QVariant("y") << fromNow;
        QTest::newRow("empty") << QVariant() << fromNow;
    }
    void missedStartsAreCaughtUpOnePerTick()
    {
        QFETCH(QVariant, nacholen);
        QFETCH(QList<double>, startzeitAfterTick);
        wmtest::FixedClock clock(Now0);
        wmtest::KadenzorStart s;
        const int id = storeEntries(s.folder.withSeparator(),
                                    {Entry(markerScript(s.folder), 45362.5).withNacholen(nacholen)})[0];
        TfrmKadenzor *f = startScheduler(s);

        QList<double> seen;
        for (int i = 0; i < startzeitAfterTick.size(); ++i) {
            tick(f);
            seen << stored(s.folder.withSeparator(), id, "Startzeit").toDouble();
        }
        QCOMPARE(seen, startzeitAfterTick);
        const int runs = nacholen == QVariant("Y") ? 3 : 1;
        QCOMPARE(markerLines(s.folder), QStringList(runs, QString()));
    }

    // The tick's refresh of the grid's view ends the grid's pending row on another entry.
    void theGridsPendingRowIsEndedByARun_data()
    {
        QTest::addColumn<bool>("changed");
        QTest::newRow("changed: posted") << true;
        QTest::newRow("unchanged: cancelled") << false;
    }
    void theGridsPendingRowIsEndedByARun()
    {
        QFETCH(bool, changed);
        wmtest::FixedClock clock(Now0);
        wmtest::KadenzorStart s;
        const QList<int> ids = storeEntries(s.folder.withSeparator(), {Entry(s.folder.file("fehlt.sh"), Now0 - 1),
                                                                       Entry("x", Now0 + 1)});
        TfrmKadenzor *f = startScheduler(s);
        QVERIFY(gridTo(f, ids[1]));
        f->tblTimer->Edit();
        if (changed)
            f->tblTimerParamter->SetValue("neu");

        tick(f);
        QCOMPARE(f->tblTimer->State(), db::dsBrowse);
        QCOMPARE(stored(s.folder.withSeparator(), ids[1], "Paramter"), changed ? QVariant("neu") : QVariant());
        QCOMPARE(f->tblTimer2->RecordIsLocked(), false);
        QCOMPARE(logRows(f).size(), 1);
    }

    // ---- never twice for one start ----

    // The walk decides "due" on what it read at its refresh; while it waits in a countdown, the
    // grid or another copy of the program may move a later entry on. That entry must not be moved
    // on and run a second time for the same start.
    void noEntryRunsTwiceForOneStart_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<int>("runs");
        QTest::addColumn<QVariant>("startzeitAfter");
        QTest::newRow("nothing changes") << "nothing" << 1 << QVariant(NextNoon);
        QTest::newRow("the grid moves it on") << "grid" << 0 << QVariant(NextNoon + 1);
        QTest::newRow("another program moves it on") << "process" << 0 << QVariant(NextNoon + 1);
        QTest::newRow("another program switches it off") << "process: Aktiv N" << 0 << QVariant(Now0 - 1);
        QTest::newRow("another program deletes it") << "process: delete" << 0 << QVariant("<no entry 2>");
    }
    void noEntryRunsTwiceForOneStart()
    {
        QFETCH(QString, meanwhile);
        QFETCH(int, runs);
        QFETCH(QVariant, startzeitAfter);
        wmtest::FixedClock clock(Now0);
        wmtest::KadenzorStart s;
        const QList<int> ids = storeEntries(s.folder.withSeparator(), {Entry("Neustart", Now0 - 1),
                                                                       Entry(markerScript(s.folder), Now0 - 1)});
        TfrmKadenzor *f = startScheduler(s);
        Peer peer(s.folder.withSeparator());
        QStringList peerAnswers;
        CountdownDriver countdown(CountdownDriver::Cancel, [&] {
            if (meanwhile == "grid") {
                if (gridTo(f, ids[1])) {
                    f->tblTimer->Edit();
                    f->tblTimerStartzeit->SetAsDateTime(NextNoon + 1);
                    f->tblTimer->Post();
                }
            } else if (meanwhile == "process: delete") {
                peerAnswers << peer.run(QStringLiteral("edit %1").arg(ids[1]));
                peerAnswers << peer.run("delete");
            } else if (meanwhile.startsWith("process")) {
                peerAnswers << peer.run(QStringLiteral("edit %1").arg(ids[1]));
                peerAnswers << peer.run(meanwhile.endsWith("Aktiv N") ? QStringLiteral("settext Aktiv N")
                                                                      : QStringLiteral("setnum Startzeit %1").arg(NextNoon + 1));
                peerAnswers << peer.run("post");
            }
        });

        tick(f);
        QCOMPARE(countdown.shown(), 1);
        for (const QString &answer : peerAnswers)
            QCOMPARE(answer, QString("ok"));
        QCOMPARE(logTexts(f), QStringList{"abgebrochen"});
        QCOMPARE(stored(s.folder.withSeparator(), ids[1], "Startzeit"), startzeitAfter);
        QCOMPARE(f->tblTimer2->State(), db::dsBrowse);
        QCOMPARE(f->tblTimer2->RecordIsLocked(), false); // the lock of the reread went with it
        QVERIFY(f->btnAktiv->Flat());                    // the walk went on to its end

        // Nothing is due any more at the same moment.
        tick(f);
        QCOMPARE(countdown.shown(), 1);
        QCOMPARE(markerLines(s.folder), QStringList(runs, QString()));
    }

    // Another program deletes rows while the tick waits in a countdown. The walk finds its next
    // record gone and goes on after that record's place: never back onto a row it has handled (a
    // catching-up entry would run and move on twice), never past a row it has not reached.
    void aWalkGoesOnAfterADeletedRecord_data()
    {
        QTest::addColumn<QList<int>>("deleted"); // positions among the four entries
        QTest::addColumn<QStringList>("runs");
        QTest::newRow("the last rows") << QList<int>{2, 3} << QStringList{"catch-up"};
        QTest::newRow("the row handled and the next one") << QList<int>{0, 1} << QStringList{"C", "D"};
    }
    void aWalkGoesOnAfterADeletedRecord()
    {
        QFETCH(QList<int>, deleted);
        QFETCH(QStringList, runs);
        wmtest::FixedClock clock(Now0);
        wmtest::KadenzorStart s;
        const QString marker = markerScript(s.folder);
        // The catching-up entry stays due after one step: from Sunday 13:00 to Monday 12:00.
        const QList<int> ids = storeEntries(
            s.folder.withSeparator(), {Entry("Neustart", Now0 - 1),
                                       Entry(marker, Now0 - 3).withNacholen("Y").withParamter("catch-up"),
                                       Entry(marker, Now0 - 1).withParamter("C"),
                                       Entry(marker, Now0 - 1).withParamter("D")});
        TfrmKadenzor *f = startScheduler(s);
        Peer peer(s.folder.withSeparator());
        QStringList peerAnswers;
        CountdownDriver countdown(CountdownDriver::Cancel, [&] {
            for (int at : deleted) {
                peerAnswers << peer.run(QStringLiteral("edit %1").arg(ids[at]));
                peerAnswers << peer.run("delete");
            }
        });

        tick(f);
        QCOMPARE(countdown.shown(), 1);
        QCOMPARE(peerAnswers, QStringList(2 * deleted.size(), QStringLiteral("ok")));
        QCOMPARE(markerLines(s.folder), runs);
        if (!deleted.contains(1))
            QCOMPARE(stored(s.folder.withSeparator(), ids[1], "Startzeit"), QVariant(45362.5));
        QCOMPARE(f->tblTimer2->State(), db::dsBrowse);
        QVERIFY(f->btnAktiv->Flat()); // the walk went on to its end
    }

    // ---- rules that never move an entry on ----

    // An entry stored with a rule that never moves it on (from a file written before the post
    // refused such rules) is not run: the first tick records one failure, logged, mailed and
    // marked, and switches the entry off, everything else left as it was. Later ticks leave it
    // alone. Switched on again in the grid, it is refused until its rule is corrected; then it
    // runs as any other entry.
    void anEntryWhoseRuleGivesNoNextStartIsSwitchedOff_data()
    {
        QTest::addColumn<QString>("wochentag");
        QTest::addColumn<QString>("intervall");
        QTest::addColumn<double>("uhrzeit");
        QTest::addColumn<bool>("keyword"); // "Neustart" in place of a file
        QTest::newRow("a typo") << "xyz" << "N" << 0.5 << false;
        QTest::newRow("a day name in small letters") << "montag" << "N" << 0.5 << false;
        QTest::newRow("monatlich in small letters, interval") << "monatlich" << "Y" << 0.5 << false;
        QTest::newRow("Intervall with 00:01") << "Intervall" << "N" << 60 * Second << false;
        QTest::newRow("an interval of 00:00:00 every day") << "Jeden Tag" << "Y" << 0.0 << false;
        QTest::newRow("an interval of 00:00:00 on Wednesdays, today") << "Mi" << "Y" << 0.0 << false;
        QTest::newRow("an interval of 00:00:00 on Mondays") << "Mo" << "Y" << 0.0 << false;
        QTest::newRow("a restart with a weekday that names no day") << "xyz" << "N" << 0.5 << true;
    }
    void anEntryWhoseRuleGivesNoNextStartIsSwitchedOff()
    {
        QFETCH(QString, wochentag);
        QFETCH(QString, intervall);
        QFETCH(double, uhrzeit);
        QFETCH(bool, keyword);
        wmtest::FixedClock clock(Now0);
        wmtest::KadenzorStart s;
        const QString pfad = keyword ? QStringLiteral("Neustart") : markerScript(s.folder);
        const int id = storeEntries(s.folder.withSeparator(), {Entry(pfad, Now0 - Second)
                                                                   .withWochentag(wochentag)
                                                                   .withIntervall(intervall)
                                                                   .withUhrzeit(uhrzeit)
                                                                   .withParamter("p")})[0];
        TfrmKadenzor *f = startScheduler(s);
        CountdownDriver countdown(CountdownDriver::RunOut);

        for (int i = 0; i < 3; ++i) {
            tick(f);
            clock.advanceSeconds(2);
        }
        QCOMPARE(countdown.shown(), 0);
        QCOMPARE(powerRequests, QStringList());
        QCOMPARE(markerLines(s.folder), QStringList());
        QCOMPARE(s.boxes.count(), 0);
        QVERIFY(f->Timer->Enabled());
        const QString result = QStringLiteral("Regel ergibt keine Startzeit");
        QCOMPARE(logTexts(f), QStringList{result});
        const QList<Mail> sent = sentMails();
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].body, mailBody(TfrmKadenzorTestAccess::ComputerName(*f), pfad, result));
        QCOMPARE(TfrmKadenzorTestAccess::ErrorFlag(*f), std::uint8_t(1));
        QVERIFY(f->Image1->isVisibleTo(f));
        const QString folder = s.folder.withSeparator();
        QCOMPARE(stored(folder, id, "Aktiv"), QVariant("N"));
        QCOMPARE(stored(folder, id, "Startzeit"), QVariant(Now0 - Second));
        QCOMPARE(stored(folder, id, "Wochentag"), QVariant(wochentag));
        QCOMPARE(stored(folder, id, "Intervall"), QVariant(intervall));
        QCOMPARE(stored(folder, id, "Uhrzeit"), QVariant(uhrzeit));
        QCOMPARE(stored(folder, id, "Pfad"), QVariant(pfad));
        QCOMPARE(stored(folder, id, "Paramter"), QVariant("p"));
        QVERIFY(gridTo(f, id));
        QCOMPARE(f->tblTimerAktiv->AsString(), QString("N")); // the grid shows it switched off
        if (keyword)
            return;

        // Switched on again as it is: refused, the row left open.
        f->tblTimer->Edit();
        f->tblTimerAktiv->SetAsString("Y");
        QVERIFY_THROWS_EXCEPTION(rtl::EDatabaseError, f->tblTimer->Post());
        QCOMPARE(f->tblTimer->State(), db::dsEdit);
        QCOMPARE(stored(folder, id, "Aktiv"), QVariant("N"));
        // Corrected: posted, moved on from now, and run when due.
        f->tblTimerWochentag->SetAsString("Jeden Tag");
        f->tblTimerUhrzeit->SetAsDateTime(0.5);
        f->tblTimerIntervall->SetAsString("N");
        f->tblTimer->Post();
        QCOMPARE(stored(folder, id, "Startzeit").toDouble(), NextNoon);
        clock.set(NextNoon + Second);
        tick(f);
        QCOMPARE(markerLines(s.folder), QStringList{"p"});
        QCOMPARE(logTexts(f), QStringList{result});
    }

    // An empty start is no missed start: the entry runs once and moves on from now, whether or
    // not it catches up missed starts.
    void anEmptyStartIsNoMissedStart_data()
    {
        QTest::addColumn<QString>("wochentag");
        QTest::addColumn<QVariant>("nacholen");
        QTest::addColumn<double>("startzeitAfter");
        QTest::newRow("every day, nacholen Y") << "Jeden Tag" << QVariant("Y") << NextNoon;
        QTest::newRow("every day, nacholen N") << "Jeden Tag" << QVariant("N") << NextNoon;
        QTest::newRow("monthly, nacholen Y") << "Monatlich" << QVariant("Y") << 45395.5; // 13 April 2024, 12:00
    }
    void anEmptyStartIsNoMissedStart()
    {
        QFETCH(QString, wochentag);
        QFETCH(QVariant, nacholen);
        QFETCH(double, startzeitAfter);
        wmtest::FixedClock clock(Now0);
        wmtest::KadenzorStart s;
        const int id = storeEntries(s.folder.withSeparator(), {Entry(markerScript(s.folder), QVariant())
                                                                   .withWochentag(wochentag)
                                                                   .withNacholen(nacholen)})[0];
        TfrmKadenzor *f = startScheduler(s);
        for (int i = 0; i < 3; ++i) {
            tick(f);
            clock.advanceSeconds(2);
        }
        QCOMPARE(stored(s.folder.withSeparator(), id, "Startzeit").toDouble(), startzeitAfter);
        QCOMPARE(markerLines(s.folder), QStringList{QString()});
        QCOMPARE(f->tblLog->RecordCount(), 0);
    }

    // ---- the log ----

    // Another copy of the program runs in the same folder and holds the log (opened exclusively),
    // so this copy's start-up could not open its own. Failures are still mailed and marked, the
    // walk goes on to the entries after them, and that they cannot be logged is said once.
    void aFailureWithoutTheLogIsStillMailedAndMarked()
    {
        wmtest::FixedClock clock(Now0);
        wmtest::KadenzorStart s;
        const QString a = s.folder.file(QStringLiteral("fehlt-a.sh")), b = s.folder.file(QStringLiteral("fehlt-b.sh"));
        storeEntries(s.folder.withSeparator(), {Entry(a, Now0 - Second), Entry(b, Now0 - Second),
                                                Entry(markerScript(s.folder), Now0 - Second).withParamter("C")});
        s.folder.write(QStringLiteral("Wendelmark.ini"), settings(false));
        CreateLogTable(s.folder.withSeparator());
        db::TDBISAMSession otherSession(QStringLiteral("other copy"));
        otherSession.LockWaitTime = 1;
        db::TDBISAMTable otherLog;
        otherLog.TableName = s.folder.file(QStringLiteral("log.dat"));
        otherLog.SessionName = QStringLiteral("other copy");
        otherLog.Exclusive = true;
        otherLog.Open();
        TfrmKadenzor *f = startScheduler(s);
        QVERIFY(!f->tblLog->Active());
        QVERIFY(f->Timer->Enabled());
        s.boxes.clear(); // the start-up's own words about the log

        tick(f);
        QVERIFY(f->Timer->Enabled());
        QVERIFY(f->btnAktiv->Flat()); // the walk went on to its end
        QCOMPARE(markerLines(s.folder), QStringList{"C"});
        const QString computer = TfrmKadenzorTestAccess::ComputerName(*f);
        QList<Mail> sent = sentMails();
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent[0].body, mailBody(computer, a, QStringLiteral("Datei nicht gefunden")));
        QCOMPARE(sent[1].body, mailBody(computer, b, QStringLiteral("Datei nicht gefunden")));
        QCOMPARE(TfrmKadenzorTestAccess::ErrorFlag(*f), std::uint8_t(1));
        QVERIFY(f->Image1->isVisibleTo(f));
        QCOMPARE(f->Tray->IconIndex(), 2);
        QCOMPARE(s.boxes.count(), 1);
        QCOMPARE(s.boxes.last().Text,
                 QString("Fehler können nicht in die Logtabelle geschrieben werden:\n\r"
                         "Operation bei geschlossener Datenmenge nicht möglich\n\r"
                         "Sie werden weiter angezeigt und, wenn eine Mailadresse eingetragen ist, gemailt."));

        // The next failures: mailed, not said again.
        clock.set(NextNoon + Second);
        tick(f);
        QCOMPARE(sentMails().size(), 4);
        QCOMPARE(s.boxes.count(), 1);
        QVERIFY(f->Timer->Enabled());
        QCOMPARE(otherLog.RecordCount(), 0);
    }

    // ---- an error inside a tick ----

    // An error between the tick's edit of an entry and its post: the next start lies beyond the
    // calendar, or another program holds the schedule's file past the engine's wait. The error
    // is shown once; the tick's view is left browsing, its record free, and the scheduler is shown
    // switched off, so that one click on "Aktiv" resumes it (a second click switches it off again,
    // as the button then says). Once the cause is gone the due entries run.
    void anErrorInATickLeavesTheSchedulerSwitchedOff_data()
    {
        QTest::addColumn<QString>("cause");
        QTest::addColumn<int>("clicks");
        QTest::newRow("beyond the calendar, one click") << "calendar" << 1;
        QTest::newRow("beyond the calendar, two clicks") << "calendar" << 2;
        QTest::newRow("another program holds the file, one click") << "lock" << 1;
    }
    void anErrorInATickLeavesTheSchedulerSwitchedOff()
    {
        QFETCH(QString, cause);
        QFETCH(int, clicks);
        // 15 December 9999, 10:00: a monthly step from here leaves the calendar.
        const rtl::TDateTime now = rtl::EncodeDate(9999, 12, 15) + 10.0 / 24;
        const rtl::TDateTime noon = rtl::EncodeDate(9999, 12, 15) + 0.5;
        wmtest::FixedClock clock(now);
        wmtest::KadenzorStart s;
        const QString marker = markerScript(s.folder);
        const QList<int> ids = storeEntries(
            s.folder.withSeparator(),
            {Entry(marker, now - Second).withParamter("A").withWochentag(cause == "calendar" ? "Monatlich" : "Jeden Tag"),
             Entry(marker, now - Second).withParamter("B")});
        TfrmKadenzor *f = startScheduler(s);
        QProcess holder;
        if (cause == "lock") {
            f->tblTimer2->BeforePost = [&](db::TDataSet *) {
                if (!holder.program().isEmpty())
                    return; // taken once, at the first post
                holder.setProgram(QCoreApplication::applicationFilePath());
                holder.setArguments({QStringLiteral("--hold"), s.folder.file(QStringLiteral("timer.dat"))});
                holder.start();
                QVERIFY(holder.waitForReadyRead(10000));
                QCOMPARE(holder.readLine().trimmed(), QByteArray("held"));
            };
        }

        tick(f);
        QCOMPARE(s.boxes.count(), 1);
        QCOMPARE(s.boxes.last().Icon, vcl::TMsgBoxIcon::Stop);
        if (cause == "calendar")
            QCOMPARE(s.boxes.last().Text, QString("Ungültiges Argument zum Codieren des Datums"));
        else
            QVERIFY2(s.boxes.last().Text.startsWith(QStringLiteral("DBISAM Engine Error # ")), qPrintable(s.boxes.last().Text));
        QCOMPARE(f->tblTimer2->State(), db::dsBrowse);
        QVERIFY(!f->tblTimer2->RecordIsLocked());
        QVERIFY(!f->Timer->Enabled());
        QCOMPARE(f->btnAktiv->Caption(), QString("In&aktiv"));
        QVERIFY(!f->btnAktiv->Down());
        QVERIFY(!f->btnAktiv->Flat());
        QCOMPARE(f->Tray->IconIndex(), 0);
        if (cause == "lock") {
            holder.write("release\n");
            QVERIFY(holder.waitForFinished(10000));
        }
        QCOMPARE(stored(s.folder.withSeparator(), ids[0], "Startzeit").toDouble(), now - Second);
        QCOMPARE(markerLines(s.folder), QStringList());

        // The cause has gone (the other program let go), or the user deletes the monthly entry.
        if (cause == "calendar") {
            QVERIFY(wmtest::gridTo(f, ids[0]));
            f->tblTimer->Delete();
        }
        for (int i = 0; i < clicks; ++i)
            f->btnAktiv->Click();
        QCOMPARE(f->btnAktiv->Caption(), clicks == 1 ? QString("&Aktiv") : QString("In&aktiv"));
        QCOMPARE(f->btnAktiv->Down(), clicks == 1);
        QCOMPARE(f->Timer->Enabled(), clicks == 1);
        if (clicks == 2)
            f->btnAktiv->Click();
        tick(f);
        QVERIFY(f->Timer->Enabled());
        QCOMPARE(s.boxes.count(), 1);
        QVERIFY(f->btnAktiv->Flat()); // the walk went on to its end
        QCOMPARE(markerLines(s.folder), cause == "lock" ? QStringList({"A", "B"}) : QStringList{"B"});
        QCOMPARE(stored(s.folder.withSeparator(), ids[1], "Startzeit").toDouble(), noon);
    }

    // An entry written damaged after the start (another program's write gone wrong: its Aktiv
    // turned to "Y" straight in the file, with a new change number and the old checksum). The
    // tick's refresh leaves it out and switches the scheduler off with the engine's error, once;
    // switched on again, the scheduler runs the other entry when it is due and never the damaged
    // one, which the grid no longer shows.
    void aRecordWrittenDamagedIsNeverRun()
    {
        wmtest::FixedClock clock(Now0);
        wmtest::KadenzorStart s;
        const QString marker = markerScript(s.folder);
        const QList<int> ids = storeEntries(s.folder.withSeparator(),
                                            {Entry(marker, Now0 - 1).withParamter(QStringLiteral("eins")),
                                             Entry(marker, Now0 - 1).withAktiv(QStringLiteral("N")).withParamter(QStringLiteral("zwei"))});
        TfrmKadenzor *f = startScheduler(s);
        tick(f);
        QVERIFY(waitForStarts());
        QCOMPARE(markerLines(s.folder), QStringList{"eins"});

        sqlite3 *db = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(s.folder.file(QStringLiteral("timer.dat"))).constData(), &db), SQLITE_OK);
        const QByteArray damage = "UPDATE wm_meta SET value = value + 1 WHERE key = 'change'; "
                                  "UPDATE wm_records SET c4 = 'Y', chg = (SELECT value FROM wm_meta WHERE key = 'change') "
                                  "WHERE c10 = " + QByteArray::number(ids[1]);
        QCOMPARE(sqlite3_exec(db, damage.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);

        tick(f);
        QCOMPARE(s.boxes.count(), 1);
        QVERIFY2(s.boxes.last().Text.startsWith(QStringLiteral("DBISAM Engine Error # 8961 ")), qPrintable(s.boxes.last().Text));
        QVERIFY(!f->Timer->Enabled());
        QCOMPARE(f->btnAktiv->Caption(), QString("In&aktiv"));
        f->btnAktiv->Click();
        QVERIFY(f->Timer->Enabled());
        clock.set(NextNoon + Second);
        tick(f);
        tick(f);
        QVERIFY(waitForStarts());
        QCOMPARE(s.boxes.count(), 1); // the error came once
        QVERIFY(f->Timer->Enabled());
        QCOMPARE(markerLines(s.folder), (QStringList{"eins", "eins"}));
        QCOMPARE(f->tblTimer2->RecordCount(), 1);
        f->tblTimer->Refresh();
        QCOMPARE(f->dxDBGrid1->model()->rowCount(), 1);
        QCOMPARE(f->tblTimerID->AsInteger(), ids[0]);
    }
};

int main(int argc, char **argv)
{
    if (argc == 3 && qstrcmp(argv[1], "--peer") == 0)
        return wmtest::runPeer(QString::fromLocal8Bit(argv[2]));
    if (argc == 3 && qstrcmp(argv[1], "--hold") == 0)
        return holdFile(argv[2]);
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestTick test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_tick.moc"
