// The main window's life around its handlers, on real tables in a temporary program folder with
// the real help file: the question before closing and the closing steps (tray icon off, help
// released and its windows closed), the end of the session, the tray menu, minimising to the
// tray with a row being edited, and help with and without the help library. Message boxes are
// recorded and answered; the tray is declared present.
#include "KadenzorFixture.h"
#include "ScheduleFixture.h"

#include "htmlhelp/HtmlHelp.h"
#include "rtl/Help.h"

#include <QtTest>

using namespace vcl;

namespace {

const QString Question =
    QStringLiteral("Wirklich beenden ?\n\rWenn Sie beenden werden keine Programme mehr gestartet.");
const QString NotInstalled = QStringLiteral("MS Html Help is not installed on this PC.");
// Wednesday 13 March 2024, 13:00, and where "Jeden Tag" at 12:00 moves on to from there.
constexpr rtl::TDateTime Now0 = 45364.0 + 13.0 / 24;
constexpr rtl::TDateTime NextNoon = 45365.5;

// Starts the main form with the program's help file beside it and shows its window.
TfrmKadenzor *startShown(wmtest::KadenzorStart &s)
{
    QFile::copy(QStringLiteral(WM_BIN_DIR "/Wendelmark.chm"),
                s.folder.file(QStringLiteral("Wendelmark.chm")));
    TRzTrayIcon::OverrideSystemTrayAvailable(true);
    TfrmKadenzor *f = s.start();
    f->Show();
    return f;
}

// The Pfad of every stored row, read through a table object of its own.
QStringList storedPfade(const wmtest::KadenzorStart &s)
{
    db::TDBISAMSession session(QStringLiteral("check"));
    db::TDBISAMTable table;
    table.TableName = s.folder.file(QStringLiteral("timer.dat"));
    table.SessionName = QStringLiteral("check");
    table.Open();
    QStringList pfade;
    for (table.First(); !table.Eof(); table.Next())
        pfade << table.FieldByName(QStringLiteral("Pfad"))->AsString();
    return pfade;
}

QString onlyHelpTopic()
{
    const QList<win32::HWND> windows = htmlhelp::HelpWindows();
    return windows.size() == 1 ? htmlhelp::HelpWindowTopic(windows.first())
                               : QStringLiteral("<%1 windows>").arg(windows.size());
}

} // namespace

class TestWindow : public QObject {
    Q_OBJECT

    QTemporaryDir xdg;

private slots:
    void initTestCase()
    {
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(xdg.filePath(QStringLiteral("config"))));
        QVERIFY(QFileInfo::exists(QStringLiteral(WM_BIN_DIR "/Wendelmark.chm")));
    }
    void cleanup()
    {
        htmlhelp::HtmlHelpA(nullptr, nullptr, htmlhelp::HH_CLOSE_ALL, 0);
        htmlhelp::ReloadHelpLibraryForTesting(QString());
    }

    // The close box and the tray menu's "Beenden" both ask; Cancel keeps everything as it was,
    // OK switches the tray icon off, releases help with its windows and ends the application.
    void closingAsksFirst_data()
    {
        QTest::addColumn<bool>("fromTray");
        QTest::addColumn<QString>("answer");
        QTest::newRow("close box, Abbrechen") << false << "Abbrechen";
        QTest::newRow("close box, OK") << false << "OK";
        QTest::newRow("Beenden, Abbrechen") << true << "Abbrechen";
        QTest::newRow("Beenden, OK") << true << "OK";
    }
    void closingAsksFirst()
    {
        QFETCH(bool, fromTray);
        QFETCH(QString, answer);
        wmtest::KadenzorStart s;
        TfrmKadenzor *f = startShown(s);
        f->btnHelp->Click();
        QCOMPARE(htmlhelp::HelpWindows().size(), 1);

        s.boxes.answer(answer);
        if (fromTray)
            f->Beenden1->Click();
        else
            f->close(); // as the window's close box
        QCOMPARE(s.boxes.count(), 1);
        const MessageBoxInfo &box = s.boxes.last();
        QCOMPARE(box.Text, Question);
        QCOMPARE(box.Caption, QStringLiteral("Beenden"));
        QCOMPARE(box.ButtonCaptions(), (QStringList{"OK", "Abbrechen"}));
        QCOMPARE(box.Icon, TMsgBoxIcon::None);

        if (answer == QLatin1String("Abbrechen")) {
            QVERIFY(!s.app.Terminated());
            QVERIFY(f->isVisible());
            QVERIFY(f->Tray->Shown());
            QVERIFY(HelpHook);
            QCOMPARE(htmlhelp::HelpWindows().size(), 1);
            QVERIFY(rtl::InvokeHelp(1001)); // help still works
            QCOMPARE(onlyHelpTopic(), QStringLiteral("/aktiviert-starten.html"));
        } else {
            QVERIFY(s.app.Terminated());
            QVERIFY(!f->Tray->Enabled());
            QVERIFY(!f->Tray->Shown());
            QVERIFY(!HelpHook);
            QCOMPARE(htmlhelp::HelpWindows().size(), 0);
            QVERIFY(!rtl::InvokeHelp(1)); // the application's help has no handler any more
        }
        QCOMPARE(s.boxes.count(), 1);
    }

    // Asked whether the session may end, the program agrees without a question and changes
    // nothing; when the session then ends, the loop stops without the closing steps. If the end
    // was called off instead, a later close asks nothing either.
    void theSessionsEndAsksNothing_data()
    {
        QTest::addColumn<bool>("sessionEnds");
        QTest::newRow("the session ends") << true;
        QTest::newRow("the end is called off, then the window closes") << false;
    }
    void theSessionsEndAsksNothing()
    {
        QFETCH(bool, sessionEnds);
        wmtest::KadenzorStart s;
        TfrmKadenzor *f = startShown(s);
        QVERIFY(!TfrmKadenzorTestAccess::SessionEnding(*f));

        QVERIFY(s.app.QueryEndSession());
        QCOMPARE(s.boxes.count(), 0);
        QVERIFY(TfrmKadenzorTestAccess::SessionEnding(*f));
        QVERIFY(f->isVisible());
        QVERIFY(f->Tray->Shown());
        QVERIFY(!s.app.Terminated());

        if (sessionEnds) {
            QTimer::singleShot(10, &s.app, [] {
                QEvent quit(QEvent::Quit);
                QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
            });
            s.app.Run();
            QVERIFY(f->Tray->Enabled()); // FormClose did not run
            QVERIFY(HelpHook);
        } else {
            QVERIFY(s.app.QueryEndSession()); // asked again: still yes
            f->close();
            QVERIFY(!f->Tray->Enabled());
            QVERIFY(!HelpHook);
        }
        QVERIFY(s.app.Terminated());
        QCOMPARE(s.boxes.count(), 0);
    }

    // Without the help library "Hilfe" shows the warning, and closing still ends without an error.
    void withoutHtmlHelp()
    {
        htmlhelp::ReloadHelpLibraryForTesting(QStringLiteral("libwendelmark-no-help.so.0"));
        wmtest::KadenzorStart s;
        TfrmKadenzor *f = startShown(s);
        f->btnHelp->Click();
        QCOMPARE(s.boxes.texts(), QStringList{NotInstalled});
        QCOMPARE(s.boxes.last().ButtonCaptions(), QStringList{"OK"});
        QCOMPARE(htmlhelp::HelpWindows().size(), 0);

        s.boxes.clear();
        s.boxes.answer(QStringLiteral("OK"));
        f->Beenden1->Click();
        QCOMPARE(s.boxes.texts(), QStringList{Question});
        QVERIFY(s.app.Terminated());
        QVERIFY(!HelpHook);
    }

    // "Hilfe" shows context 1 of the program's help file; F1 shows the topic of the focused
    // control's context, or of the window's.
    void helpShowsTheTopicsOfTheFile()
    {
        wmtest::KadenzorStart s;
        TfrmKadenzor *f = startShown(s);
        f->btnHelp->Click();
        QCOMPARE(onlyHelpTopic(), QStringLiteral("/hauptfenster.html"));
        QCOMPARE(s.boxes.count(), 0);

        htmlhelp::HtmlHelpA(nullptr, nullptr, htmlhelp::HH_CLOSE_ALL, 0);
        f->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f));
        f->chkAktiviert->setFocus();
        QTest::keyClick(f->chkAktiviert, Qt::Key_F1);
        QCOMPARE(onlyHelpTopic(), QStringLiteral("/aktiviert-starten.html"));
        f->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f));
        f->edMail->setFocus();
        QTest::keyClick(f->edMail, Qt::Key_F1);
        QCOMPARE(onlyHelpTopic(), QStringLiteral("/hauptfenster.html"));
    }

    // Minimising hands the window over to the tray; "Wiederherstellen" brings it back at its
    // size, in front.
    void restoredFromTheTray()
    {
        wmtest::KadenzorStart s;
        TfrmKadenzor *f = startShown(s);
        f->SetWindowState(wsMinimized);
        QVERIFY(s.app.Minimized());
        QVERIFY(!f->isVisible());
        QVERIFY(f->Tray->Shown());
        f->Wiederherstellen1->Click();
        QVERIFY(!s.app.Minimized());
        QVERIFY(f->isVisible());
        QCOMPARE(f->WindowState(), wsNormal);
        QCOMPARE(f->size(), QSize(731, 479));
    }

    // Minimising posts a schedule row that is being changed, so its lock goes (a start that has
    // passed is moved on by the post); a new row is left as it is. A post that fails is shown,
    // and the row stays in edit state, minimised.
    void minimisingPostsAnEditedRow_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<double>("start");
        QTest::addColumn<QStringList>("pfade");
        QTest::addColumn<double>("storedStart");
        QTest::addColumn<int>("state");
        QTest::addColumn<QStringList>("boxes");
        const QStringList alt{"/bin/alt"}, neu{"/bin/neu"};
        QTest::newRow("edited row: posted") << "edit" << Now0 + 1 << neu << Now0 + 1 << int(db::dsBrowse)
                                            << QStringList{};
        QTest::newRow("edited row whose start has passed: posted with its next start")
            << "edit" << Now0 - 1 << neu << NextNoon << int(db::dsBrowse) << QStringList{};
        QTest::newRow("new row: left unposted")
            << "insert" << Now0 + 1 << alt << Now0 + 1 << int(db::dsInsert) << QStringList{};
        QTest::newRow("edited row without Wochentag: error, still editing")
            << "clear" << Now0 + 1 << alt << Now0 + 1 << int(db::dsEdit)
            << QStringList{"Feld 'Wochentag' muß einen Wert haben"};
    }
    void minimisingPostsAnEditedRow()
    {
        QFETCH(QString, change);
        QFETCH(double, start);
        QFETCH(QStringList, pfade);
        QFETCH(double, storedStart);
        QFETCH(int, state);
        QFETCH(QStringList, boxes);
        wmtest::FixedClock clock(Now0);
        wmtest::KadenzorStart s;
        const int id =
            wmtest::storeEntries(s.folder.withSeparator(), {wmtest::Entry("/bin/alt", start)}).first();
        TfrmKadenzor *f = startShown(s);
        QVERIFY(wmtest::gridTo(f, id));
        if (change == QLatin1String("insert")) {
            f->tblTimer->Insert();
            f->tblTimerPfad->SetAsString(QStringLiteral("/bin/neu"));
        } else {
            f->tblTimer->Edit();
            f->tblTimerPfad->SetAsString(QStringLiteral("/bin/neu"));
            if (change == QLatin1String("clear"))
                f->tblTimerWochentag->Clear();
        }
        QCOMPARE(f->tblTimer->RecordIsLocked(), change != QLatin1String("insert"));

        f->SetWindowState(wsMinimized);
        QVERIFY(s.app.Minimized());
        QVERIFY(!f->isVisible());
        QCOMPARE(int(f->tblTimer->State()), state);
        QCOMPARE(storedPfade(s), pfade);
        QCOMPARE(wmtest::stored(s.folder.withSeparator(), id, QStringLiteral("Startzeit")).toDouble(),
                 storedStart);
        QCOMPARE(s.boxes.texts(), boxes);
        if (change == QLatin1String("edit"))
            QVERIFY(!f->tblTimer->RecordIsLocked());
    }
};

QTEST_MAIN(TestWindow)
#include "test_window.moc"
