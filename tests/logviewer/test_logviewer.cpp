// The log viewer on the main form's real log table in a temporary program folder: its form,
// opening it once and hiding it on close, the refresh every second (also hidden and minimised),
// a failure of the tick showing within a second (real timers, a fixed clock for what is due),
// emptying the log, single deletes from the navigator and the grid, nothing editable or
// addable, and a log table that the start-up could not open. Message boxes are recorded and
// answered.
#include "KadenzorFixture.h"
#include "ScheduleFixture.h"

#include "logviewer/UfrmLog.h"

#include "db/DBISAM.h"
#include "support/Folders.h"
#include "tables/utbllog.h"

#include <QElapsedTimer>
#include <QScreen>
#include <QWindow>
#include <QtTest>

#include <algorithm>

using namespace vcl;

namespace {

const QString EmptyQuestion = QStringLiteral("Wirklich alle Eintäge löschen?");

void appendLog(TfrmKadenzor *f, const QString &pfad, const QString &fehler)
{
    f->tblLog->Append();
    f->tblLogPfad->SetAsString(pfad);
    f->tblLogFehler->SetAsString(fehler);
    f->tblLogZeit->SetAsDateTime(45364.5);
    f->tblLog->Post();
}

// Starts the main form with three log records and opens the viewer on the second.
TfrmLog *openViewer(wmtest::KadenzorStart &s)
{
    TfrmKadenzor *f = s.start();
    for (const char *pfad : {"/a", "/b", "/c"})
        appendLog(f, QLatin1String(pfad), QStringLiteral("Datei nicht gefunden"));
    f->tblLog->First();
    f->tblLog->Next();
    f->Button2->Click();
    return frmLog;
}

// The Pfad of every stored log record, in stored order.
QStringList logPfade(TfrmKadenzor *f)
{
    f->tblLog->Refresh();
    QStringList pfade;
    for (int row = 0; row < f->tblLog->RowCount(); ++row)
        pfade << f->tblLog->RowValue(row, f->tblLogPfad->Index()).toString();
    return pfade;
}

int gridRows(TfrmLog *log)
{
    return log->dxDBGrid1->model()->rowCount();
}

} // namespace

class TestLogViewer : public QObject {
    Q_OBJECT

    QTemporaryDir xdg;

private slots:
    void initTestCase()
    {
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(xdg.filePath(QStringLiteral("config"))));
    }

    void theForm()
    {
        wmtest::KadenzorStart s;
        TfrmLog *log = openViewer(s);
        QVERIFY(log);
        QCOMPARE(log->Caption(), QStringLiteral("LogDB"));
        // The designed place, moved left just as far as the test screen (800 wide) needs.
        const int right = log->screen()->availableGeometry().right() + 1 - log->windowHandle()->frameMargins().right();
        QCOMPARE(log->geometry(), QRect(std::min(271, right - 556), 203, 556, 480));
        QCOMPARE(log->DataSource1->DataSet(), s.form()->tblLog);
        QVERIFY(log->Timer1->Enabled());
        QCOMPARE(log->Timer1->Interval(), 1000);

        // Navigator above the panel at the bottom, the grid in the rest.
        QCOMPARE(log->DBNavigator1->VisibleButtons(),
                 (TButtonSet{nbFirst, nbPrior, nbNext, nbLast, nbDelete, nbRefresh}));
        QCOMPARE(log->DBNavigator1->Height(), 25);
        QCOMPARE(log->Panel1->Height(), 36);
        QCOMPARE(log->Panel1->y() + log->Panel1->Height(), log->height());
        QCOMPARE(log->DBNavigator1->y() + 25, log->Panel1->y());
        QCOMPARE(log->dxDBGrid1->geometry(), QRect(0, 0, log->width(), log->DBNavigator1->y()));
        QCOMPARE(log->Button1->Caption(), QStringLiteral("Alle löschen"));
        QCOMPARE(log->Button1->geometry(), QRect(8, 4, 75, 25));
        QStringList hints;
        for (const TNavigateBtn b : {nbFirst, nbPrior, nbNext, nbLast, nbDelete, nbRefresh})
            hints << log->DBNavigator1->Button(b)->toolTip();
        QCOMPARE(hints, (QStringList{"Erster Datensatz", "Vorheriger Datensatz", "Nächster Datensatz",
                                     "Letzter Datensatz", "Datensatz löschen", "Daten aktualisieren"}));

        // The columns: ID hidden, the others with their field names as headers.
        QStringList columns;
        for (int i = 0; i < log->dxDBGrid1->ColumnCount(); ++i) {
            const TdxDBGridColumn *c = log->dxDBGrid1->Columns(i);
            columns << QStringLiteral("%1 %2 %3 %4")
                           .arg(c->Name(), c->HeaderText())
                           .arg(c->Width())
                           .arg(c->Visible());
        }
        QCOMPARE(columns, (QStringList{"dxDBGrid1ID ID 49 0", "dxDBGrid1Pfad Pfad 189 1",
                                       "dxDBGrid1Fehler Fehler 226 1", "dxDBGrid1Zeit Zeit 113 1"}));
        QVERIFY(dynamic_cast<TdxDBGridDateColumn *>(log->dxDBGrid1Zeit));
        QCOMPARE(log->dxDBGrid1->PreviewFieldName(), QStringLiteral("Pfad"));
        QCOMPARE(gridRows(log), 3);
        QCOMPARE(log->dxDBGrid1->FocusedNumber(), 1);
    }

    // "&LogDB ansehen" creates the viewer once, owned by the main form; closing only hides it,
    // and the next click shows the same window on the same record. It goes with the main form.
    void openedOnceHiddenOnClose()
    {
        wmtest::KadenzorStart s;
        TfrmLog *log = openViewer(s);
        QVERIFY(log->isVisible());
        QCOMPARE(log->parent(), s.form());
        s.form()->Button2->Click();
        QCOMPARE(frmLog, log);
        int viewers = 0;
        for (QWidget *w : QApplication::topLevelWidgets())
            viewers += dynamic_cast<TfrmLog *>(w) != nullptr;
        QCOMPARE(viewers, 1);

        log->close();
        QVERIFY(!log->isVisible());
        QCOMPARE(frmLog, log);
        s.form()->Button2->Click();
        QCOMPARE(frmLog, log);
        QVERIFY(log->isVisible());
        QCOMPARE(s.form()->tblLogPfad->AsString(), QStringLiteral("/b"));
        QCOMPARE(log->dxDBGrid1->FocusedNumber(), 1);
        QCOMPARE(s.boxes.count(), 0);

        const QPointer<TfrmLog> viewer(log);
        s.free();
        QVERIFY(!viewer);
        QVERIFY(!frmLog);
    }

    // The refresh runs every second whether the viewer shows or not: a pending change of the
    // log table is posted by it.
    void refreshesWhileHiddenOrMinimised_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("shown") << "shown";
        QTest::newRow("hidden") << "hidden";
        QTest::newRow("minimised to the tray") << "minimised";
    }
    void refreshesWhileHiddenOrMinimised()
    {
        QFETCH(QString, how);
        wmtest::KadenzorStart s;
        TRzTrayIcon::OverrideSystemTrayAvailable(true);
        TfrmLog *log = openViewer(s);
        TfrmKadenzor *f = s.form();
        f->Show();
        if (how == QLatin1String("hidden"))
            log->close();
        else if (how == QLatin1String("minimised"))
            f->SetWindowState(wsMinimized);
        QCOMPARE(log->isVisible(), how == QLatin1String("shown"));

        f->tblLog->Edit();
        f->tblLogFehler->SetAsString(QStringLiteral("geändert"));
        // Posted by the viewer's next refresh (it comes once a second), the first after the change.
        int refreshes = 0;
        const TNotifyEvent refresh = log->Timer1->OnTimer;
        log->Timer1->OnTimer = [&](TObject *sender) { refresh(sender); ++refreshes; };
        QTRY_COMPARE_WITH_TIMEOUT(int(f->tblLog->State()), int(db::dsBrowse), 20000);
        QCOMPARE(refreshes, 1);
        QCOMPARE(f->tblLogFehler->AsString(), QStringLiteral("geändert"));
        QCOMPARE(s.boxes.count(), 0);
    }

    // A failure that the scheduler's own timer records while the viewer is open shows in it at
    // the latest with the viewer's next refresh.
    void aFailureOfTheTickShowsWithinASecond()
    {
        const rtl::TDateTime now = 45364.0 + 13.0 / 24, second = 1.0 / 86400;
        wmtest::FixedClock clock(now);
        wmtest::KadenzorStart s;
        s.folder.write(QStringLiteral("Wendelmark.ini"), "[App]\naktiviert=1\nmail=0\n");
        const QString missing = s.folder.file(QStringLiteral("fehlt.sh"));
        wmtest::storeEntries(s.folder.withSeparator(), {wmtest::Entry(missing, now + second)});
        TfrmKadenzor *f = s.start();
        f->Timer->SetEnabled(false);
        f->Button2->Click();
        TfrmLog *log = frmLog;
        QCOMPARE(gridRows(log), 0);
        clock.set(now + 2 * second);

        // The viewer's refreshes since the log record was posted (-1: not yet), as many as there
        // were when the grid first showed it.
        int sincePosted = -1, whenShown = -1;
        f->tblLog->AfterPost = [&](db::TDataSet *) { sincePosted = 0; };
        const TNotifyEvent refresh = log->Timer1->OnTimer;
        log->Timer1->OnTimer = [&](TObject *sender) {
            refresh(sender);
            if (sincePosted >= 0)
                ++sincePosted;
        };
        QTimer watch;
        watch.setInterval(5);
        connect(&watch, &QTimer::timeout, [&] {
            if (whenShown < 0 && gridRows(log) == 1)
                whenShown = sincePosted;
        });
        watch.start();
        f->Timer->SetEnabled(true); // the next tick in 1500 ms
        QTRY_VERIFY_WITH_TIMEOUT(whenShown >= 0, 20000);
        f->tblLog->AfterPost = nullptr;
        qInfo("shown after %d refreshes of the viewer since the log record was posted", whenShown);
        QVERIFY(whenShown <= 1); // at the latest with the next refresh
        QCOMPARE(logPfade(f), QStringList{missing});
        QCOMPARE(log->dxDBGrid1->model()->index(0, log->dxDBGrid1Fehler->Index()).data().toString(),
                 QStringLiteral("Datei nicht gefunden"));
    }

    // "Alle löschen" asks; Yes empties the log and the grid, No keeps every record.
    void emptyingTheLog_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QStringList>("left");
        QTest::newRow("Ja") << "&Ja" << QStringList{};
        QTest::newRow("Nein") << "&Nein" << QStringList{"/a", "/b", "/c"};
    }
    void emptyingTheLog()
    {
        QFETCH(QString, answer);
        QFETCH(QStringList, left);
        wmtest::KadenzorStart s;
        TfrmLog *log = openViewer(s);
        s.boxes.answer(answer);
        log->Button1->Click();
        QCOMPARE(s.boxes.count(), 1);
        const MessageBoxInfo &box = s.boxes.last();
        QCOMPARE(box.Text, EmptyQuestion);
        QCOMPARE(box.Caption, QStringLiteral("Bestätigung"));
        QCOMPARE(box.Icon, TMsgBoxIcon::Question);
        QCOMPARE(box.ButtonCaptions(), (QStringList{"&Ja", "&Nein"}));
        QCOMPARE(logPfade(s.form()), left);
        QCOMPARE(gridRows(log), left.size());
        QCOMPARE(s.boxes.count(), 1);
    }

    // The engine empties only a table opened exclusively: otherwise its error shows and the
    // records stay.
    void emptyingALogNotOpenedExclusively()
    {
        wmtest::KadenzorStart s;
        TfrmLog *log = openViewer(s);
        TfrmKadenzor *f = s.form();
        f->tblLog->Close();
        f->tblLog->Exclusive = false;
        f->tblLog->Open();
        s.boxes.answer(QStringLiteral("&Ja"));
        log->Button1->Click();
        QCOMPARE(s.boxes.count(), 2);
        const MessageBoxInfo &error = s.boxes.last();
        QVERIFY2(error.Text.startsWith(QStringLiteral("DBISAM Engine Error # 10259 ")),
                 qPrintable(error.Text));
        QVERIFY(error.Text.contains(QStringLiteral("must be opened exclusively")));
        QCOMPARE(error.Caption, QStringLiteral("Wendelmark"));
        QCOMPARE(error.Icon, TMsgBoxIcon::Stop);
        QCOMPARE(logPfade(f), (QStringList{"/a", "/b", "/c"}));
        QCOMPARE(gridRows(log), 3);
    }

    // Single deletes ask first: the navigator's question and the grid's own (Ctrl+Del); only
    // "Abbrechen" or Cancel keeps the record.
    void singleDeletes_data()
    {
        QTest::addColumn<bool>("fromGrid");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QStringList>("left");
        QTest::newRow("navigator, OK") << false << "OK" << QStringList{"/a", "/c"};
        QTest::newRow("navigator, Abbrechen") << false << "Abbrechen" << QStringList{"/a", "/b", "/c"};
        QTest::newRow("grid, OK") << true << "OK" << QStringList{"/a", "/c"};
        QTest::newRow("grid, Cancel") << true << "Cancel" << QStringList{"/a", "/b", "/c"};
    }
    void singleDeletes()
    {
        QFETCH(bool, fromGrid);
        QFETCH(QString, answer);
        QFETCH(QStringList, left);
        wmtest::KadenzorStart s;
        TfrmLog *log = openViewer(s);
        s.boxes.answer(answer);
        if (fromGrid)
            QTest::keyClick(log->dxDBGrid1, Qt::Key_Delete, Qt::ControlModifier);
        else
            log->DBNavigator1->Button(nbDelete)->click();
        QCOMPARE(s.boxes.count(), 1);
        const MessageBoxInfo &box = s.boxes.last();
        if (fromGrid) {
            QCOMPARE(box.Text, QStringLiteral("Delete record?"));
            QCOMPARE(box.Caption, QStringLiteral("Confirm"));
            QCOMPARE(box.ButtonCaptions(), (QStringList{"OK", "Cancel"}));
        } else {
            QCOMPARE(box.Text, QStringLiteral("Datensatz löschen?"));
            QCOMPARE(box.Caption, QStringLiteral("Bestätigung"));
            QCOMPARE(box.ButtonCaptions(), (QStringList{"OK", "Abbrechen"}));
        }
        QCOMPARE(logPfade(s.form()), left);
        QCOMPARE(gridRows(log), left.size());
    }

    // While the delete question waits, the scheduler's tick records a failure (the append makes
    // the new record the current one) and the viewer refreshes: OK deletes the record the user
    // chose, and the new failure stays.
    void aFailureRecordedWhileTheQuestionWaits_data()
    {
        QTest::addColumn<bool>("fromGrid");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("chosenGoes");
        QTest::newRow("navigator, OK") << false << "OK" << true;
        QTest::newRow("navigator, Abbrechen") << false << "Abbrechen" << false;
        QTest::newRow("grid, OK") << true << "OK" << true;
        QTest::newRow("grid, Cancel") << true << "Cancel" << false;
    }
    void aFailureRecordedWhileTheQuestionWaits()
    {
        QFETCH(bool, fromGrid);
        QFETCH(QString, answer);
        QFETCH(bool, chosenGoes);
        wmtest::FixedClock clock(wmtest::Now0);
        wmtest::KadenzorStart s;
        const QString missing = s.folder.file(QStringLiteral("fehlt.sh"));
        wmtest::storeEntries(s.folder.withSeparator(), {wmtest::Entry(missing, wmtest::Now0 - wmtest::Second)});
        TfrmLog *log = openViewer(s);
        TfrmKadenzor *f = s.form();
        QCOMPARE(f->tblLogPfad->AsString(), QStringLiteral("/b"));
        s.boxes.setHandler([&](const MessageBoxInfo &box) -> std::optional<int> {
            if (box.Text == QLatin1String("Delete record?") || box.Text == QStringLiteral("Datensatz löschen?")) {
                wmtest::tick(f);
                Fire(log->Timer1, log->Timer1->OnTimer, log->Timer1);
            }
            return std::nullopt;
        });
        s.boxes.answer(answer);
        if (fromGrid) {
            log->activateWindow();
            log->dxDBGrid1->setFocus();
            QTest::keyClick(log->dxDBGrid1, Qt::Key_Delete, Qt::ControlModifier);
        } else {
            QTest::mouseClick(log->DBNavigator1->Button(nbDelete), Qt::LeftButton);
        }
        QCOMPARE(s.boxes.count(), 1);
        const QStringList left = chosenGoes ? QStringList{"/a", "/c", missing} : QStringList{"/a", "/b", "/c", missing};
        QCOMPARE(logPfade(f), left);
        QCOMPARE(gridRows(log), left.size());
    }

    // No key or click opens a cell editor or adds a record, and the navigator offers neither.
    void nothingEditableNothingAddable()
    {
        wmtest::KadenzorStart s;
        TfrmLog *log = openViewer(s);
        TfrmKadenzor *f = s.form();
        for (const TNavigateBtn b : {nbInsert, nbEdit, nbPost, nbCancel})
            QVERIFY(!log->DBNavigator1->Button(b)->isVisibleTo(log));
        TdxDBGrid *grid = log->dxDBGrid1;
        log->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(log));
        grid->setFocus();
        grid->SetFocusedColumn(log->dxDBGrid1Fehler->Index());
        const QRect cell = grid->CellRect(1, log->dxDBGrid1Fehler->VisibleIndex());
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::keyClick(grid, Qt::Key_Return);
        QTest::keyClick(grid, Qt::Key_F2);
        QTest::keyClicks(grid, QStringLiteral("x"));
        QTest::keyClick(grid, Qt::Key_Insert);
        f->tblLog->Last();
        QTest::keyClick(grid, Qt::Key_Down);
        QVERIFY(!grid->Editing());
        QCOMPARE(int(f->tblLog->State()), int(db::dsBrowse));
        QCOMPARE(logPfade(f), (QStringList{"/a", "/b", "/c"}));
        QCOMPARE(gridRows(log), 3);
        QCOMPARE(s.boxes.count(), 0);
    }

    // A log table that another program holds cannot be opened or repaired at the start. The
    // viewer then says so in its caption, offers nothing to do, and shows no error every second.
    void aLogTableThatIsNotOpen()
    {
        wmtest::KadenzorStart s;
        CreateLogTable(s.folder.withSeparator());
        db::TDBISAMSession other(QStringLiteral("other"));
        db::TDBISAMTable held;
        held.TableName = s.folder.file(QStringLiteral("log.dat"));
        held.SessionName = QStringLiteral("other");
        held.Exclusive = true;
        held.Open();
        TfrmKadenzor *f = s.start();
        QVERIFY(!f->tblLog->Active());
        QCOMPARE(s.boxes.count(), 2); // the repair message and the engine's error
        s.boxes.clear();

        f->Button2->Click();
        TfrmLog *log = frmLog;
        QVERIFY(log->isVisible());
        QCOMPARE(log->Caption(), QStringLiteral("LogDB - Logtabelle nicht geöffnet"));
        QVERIFY(!log->Button1->isEnabled());
        for (const TNavigateBtn b : {nbFirst, nbPrior, nbNext, nbLast, nbDelete, nbRefresh})
            QVERIFY(!log->DBNavigator1->ButtonEnabled(b));
        QCOMPARE(gridRows(log), 0);
        int refreshes = 0; // two refreshes
        const TNotifyEvent refresh = log->Timer1->OnTimer;
        log->Timer1->OnTimer = [&](TObject *sender) { refresh(sender); ++refreshes; };
        QTRY_VERIFY_WITH_TIMEOUT(refreshes >= 2, 20000);
        QCOMPARE(s.boxes.count(), 0);
        QCOMPARE(log->Caption(), QStringLiteral("LogDB - Logtabelle nicht geöffnet"));
    }
};

QTEST_MAIN(TestLogViewer)
#include "test_logviewer.moc"
