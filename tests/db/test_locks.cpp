// Locks between two table objects on one table file: the peer is a table object in another session
// of this process, or one in a second process. Record locks, the table lock covering them, the
// record-locked test that never waits, retries that end in the engine's error, exclusive opens.
#include "DbTestSupport.h"
#include "PeerCommands.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace db;
using namespace dbtest;

namespace {

const QString Ok = QStringLiteral("ok");
const QString Yes = QStringLiteral("yes");
const QString No = QStringLiteral("no");

QString errorAnswer(EngineError code) { return QStringLiteral("error %1").arg(static_cast<int>(code)); }

class Peer {
public:
    virtual ~Peer() = default;
    virtual QString run(const QString &command) = 0;
};

class SessionPeer : public Peer {
public:
    QString run(const QString &command) override
    {
        return QString::fromStdString(runPeerCommand(session_, table_, command.toStdString()));
    }

private:
    TDBISAMSession session_{QStringLiteral("peer")};
    TDBISAMTable table_;
};

class ProcessPeer : public Peer {
public:
    ProcessPeer()
    {
        process_.setProgram(QStringLiteral(WM_TEST_BIN_DIR "/db_lock_helper"));
        process_.start();
        process_.waitForStarted();
    }
    ~ProcessPeer() override
    {
        process_.write("quit\n");
        if (!process_.waitForFinished(5000))
            process_.kill();
    }
    QString run(const QString &command) override
    {
        process_.write(command.toUtf8() + '\n');
        QElapsedTimer timer;
        timer.start();
        while (!process_.canReadLine() && timer.elapsed() < 10000)
            process_.waitForReadyRead(100);
        return QString::fromUtf8(process_.readLine()).trimmed();
    }

private:
    QProcess process_;
};

} // namespace

class TestLocks : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString path;
    int number = 0;
    std::unique_ptr<TDBISAMSession> session;

    std::unique_ptr<Peer> makePeer(const QString &kind)
    {
        std::unique_ptr<Peer> peer;
        if (kind == QLatin1String("process"))
            peer = std::make_unique<ProcessPeer>();
        else
            peer = std::make_unique<SessionPeer>();
        // Short retries keep the tests fast; the real settings are measured once below.
        if (peer->run(QStringLiteral("session 3 10")) != Ok)
            return nullptr;
        return peer;
    }

    std::unique_ptr<TDBISAMTable> openOwn(bool exclusive = false) { return openTable(path, QStringLiteral("own"), exclusive); }

    static void addPeerKinds()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("other session") << "session";
        QTest::newRow("other process") << "process";
    }

private slots:
    void init()
    {
        session = std::make_unique<TDBISAMSession>(QStringLiteral("own"));
        session->LockRetryCount = 3;
        session->LockWaitTime = 20;
        path = dir.filePath(QStringLiteral("locks%1.dat").arg(++number));
        createTable(path);
        auto table = openTable(path);
        appendNames(*table, {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    }
    void cleanup() { session.reset(); }

    // Editing takes the record lock; the other side sees the record locked, cannot edit it (after
    // the retries) and can edit every other record; a new row holds no lock.
    void recordLocks_data() { addPeerKinds(); }
    void recordLocks()
    {
        QFETCH(QString, kind);
        auto peer = makePeer(kind);
        QVERIFY(peer);
        QCOMPARE(peer->run(QStringLiteral("open ") + path), Ok);
        auto own = openOwn();
        own->First();

        QCOMPARE(peer->run(QStringLiteral("edit")), Ok); // record "a"
        QCOMPARE(own->RecordIsLocked(), true);
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!engineError([&] { own->Edit(); }, EngineError::RecordLocked).isEmpty());
        const qint64 waited = timer.elapsed();
        QVERIFY2(waited >= 3 * 20 - 5, qPrintable(QString::number(waited))); // it retried before it gave up
        QCOMPARE(own->State(), dsBrowse);
        own->Next();
        QCOMPARE(own->RecordIsLocked(), false);
        own->Edit(); // another record is free
        QCOMPARE(peer->run(QStringLiteral("post")), Ok);
        own->Cancel();

        own->First();
        QCOMPARE(own->RecordIsLocked(), false);
        // The test released its trial lock at once: the peer can lock the record right after it.
        QCOMPARE(peer->run(QStringLiteral("edit")), Ok);
        QCOMPARE(peer->run(QStringLiteral("cancel")), Ok);

        own->Edit();
        QCOMPARE(own->RecordIsLocked(), true); // its own pending edit
        QCOMPARE(peer->run(QStringLiteral("islocked")), Yes);
        QCOMPARE(peer->run(QStringLiteral("edit")), errorAnswer(EngineError::RecordLocked));
        own->Post();
        QCOMPARE(peer->run(QStringLiteral("islocked")), No);

        // An insert holds no lock until its post.
        own->Append();
        QCOMPARE(own->RecordIsLocked(), false);
        QCOMPARE(peer->run(QStringLiteral("islocked")), No);
        QCOMPARE(peer->run(QStringLiteral("edit")), Ok);
        own->Cancel();
        QCOMPARE(peer->run(QStringLiteral("post")), Ok);
    }

    // A table lock covers every record lock, in both directions, and waits for record locks.
    void tableLock_data() { addPeerKinds(); }
    void tableLock()
    {
        QFETCH(QString, kind);
        auto peer = makePeer(kind);
        QVERIFY(peer);
        QCOMPARE(peer->run(QStringLiteral("open ") + path), Ok);
        auto own = openOwn();

        QCOMPARE(peer->run(QStringLiteral("locktable")), Ok);
        for (own->First(); !own->Eof(); own->Next())
            QCOMPARE(own->RecordIsLocked(), true);
        own->First();
        QVERIFY(!engineError([&] { own->Edit(); }, EngineError::TableLocked).isEmpty());
        QVERIFY(!engineError([&] { own->LockTable(); }, EngineError::TableLocked).isEmpty());
        own->Append();
        own->FieldByName(QStringLiteral("Name"))->SetValue(QStringLiteral("neu"));
        QVERIFY(!engineError([&] { own->Post(); }, EngineError::TableLocked).isEmpty());
        QCOMPARE(own->State(), dsInsert);
        QCOMPARE(peer->run(QStringLiteral("unlocktable")), Ok);
        own->Post();
        QCOMPARE(own->RecordIsLocked(), false);

        // Our table lock: the peer sees every record locked; our own test says locked too.
        own->LockTable();
        own->First();
        QCOMPARE(own->RecordIsLocked(), true);
        QCOMPARE(peer->run(QStringLiteral("first")), Ok);
        QCOMPARE(peer->run(QStringLiteral("islocked")), Yes);
        QCOMPARE(peer->run(QStringLiteral("next")), Ok);
        QCOMPARE(peer->run(QStringLiteral("islocked")), Yes);
        QCOMPARE(peer->run(QStringLiteral("edit")), errorAnswer(EngineError::TableLocked));
        QCOMPARE(peer->run(QStringLiteral("append x")), errorAnswer(EngineError::TableLocked));
        QCOMPARE(peer->run(QStringLiteral("cancel")), Ok);
        // Editing under the table lock, then unlocking: the edited record keeps its own lock.
        own->Edit();
        own->UnlockTable();
        QCOMPARE(peer->run(QStringLiteral("first")), Ok);
        QCOMPARE(peer->run(QStringLiteral("islocked")), Yes);
        QCOMPARE(peer->run(QStringLiteral("next")), Ok);
        QCOMPARE(peer->run(QStringLiteral("islocked")), No);
        own->Post();
        QCOMPARE(peer->run(QStringLiteral("first")), Ok);
        QCOMPARE(peer->run(QStringLiteral("islocked")), No);

        // The table lock waits for record locks held elsewhere, then gives up with the error.
        QCOMPARE(peer->run(QStringLiteral("edit")), Ok);
        QVERIFY(!engineError([&] { own->LockTable(); }, EngineError::TableLocked).isEmpty());
        QCOMPARE(peer->run(QStringLiteral("post")), Ok);
        own->LockTable();
        own->LockTable(); // nested: the lock goes with the last unlock
        own->UnlockTable();
        QCOMPARE(peer->run(QStringLiteral("islocked")), Yes);
        own->UnlockTable();
        QCOMPARE(peer->run(QStringLiteral("islocked")), No);
    }

    // An exclusive open fails while anybody else has the table open, and keeps everybody out.
    void exclusiveOpen_data() { addPeerKinds(); }
    void exclusiveOpen()
    {
        QFETCH(QString, kind);
        auto peer = makePeer(kind);
        QVERIFY(peer);
        QCOMPARE(peer->run(QStringLiteral("open ") + path + QStringLiteral(" exclusive")), Ok);
        QVERIFY(!engineError([&] { openOwn(); }, EngineError::TableInUse).isEmpty());
        QVERIFY(!engineError([&] { openOwn(true); }, EngineError::TableInUse).isEmpty());
        QCOMPARE(peer->run(QStringLiteral("close")), Ok);

        auto own = openOwn();
        QCOMPARE(peer->run(QStringLiteral("open ") + path + QStringLiteral(" exclusive")),
                 errorAnswer(EngineError::TableInUse));
        QCOMPARE(peer->run(QStringLiteral("open ") + path), Ok); // sharing is fine
        QCOMPARE(peer->run(QStringLiteral("close")), Ok);
        own->Close();

        own->Exclusive = true;
        own->Open();
        QCOMPARE(peer->run(QStringLiteral("open ") + path), errorAnswer(EngineError::TableInUse));
        // Repair needs the table to itself as well.
        own->Close();
        QCOMPARE(peer->run(QStringLiteral("open ") + path), Ok);
        TDBISAMTable repairer;
        repairer.TableName = path;
        repairer.SessionName = QStringLiteral("own");
        QVERIFY(!engineError([&] { repairer.RepairTable(); }, EngineError::TableInUse).isEmpty());
    }

    // The form's settings, 15 retries 100 ms apart: about 1.5 s before the error; the record-locked
    // test answers at once all the same. Only a fault exceeds the time bounds, however busy the
    // machine: the record-locked test is asked while a single retry would take a minute, and the
    // retries end within ten times their time.
    void defaultRetriesTakeAboutOneAndAHalfSeconds()
    {
        SessionPeer peer;
        QCOMPARE(peer.run(QStringLiteral("open ") + path), Ok);
        QCOMPARE(peer.run(QStringLiteral("edit")), Ok);
        auto own = openOwn();
        session->LockRetryCount = 1;
        session->LockWaitTime = 60000;
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(own->RecordIsLocked(), true);
        QVERIFY2(timer.elapsed() < 30000, qPrintable(QString::number(timer.elapsed())));
        session->LockRetryCount = 15;
        session->LockWaitTime = 100;
        timer.restart();
        QVERIFY(!engineError([&] { own->Edit(); }, EngineError::RecordLocked).isEmpty());
        const qint64 waited = timer.elapsed();
        qInfo("15 retries 100 ms apart gave up after %lld ms", waited);
        QVERIFY2(waited >= 1500 && waited < 15000, qPrintable(QString::number(waited)));
    }
};

QTEST_GUILESS_MAIN(TestLocks)
#include "test_locks.moc"
