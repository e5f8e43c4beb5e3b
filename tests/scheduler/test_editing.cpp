// Editing the schedule in the main window's grid, with real tables in a temporary program folder
// and a fixed clock: the defaults of a new row however it is begun, a new row left incomplete,
// the check and the start-time recomputation before every post, and a scheduler tick that runs
// while the interval message of a post is open. The grid is driven with keys and mouse clicks on
// its cells and on the navigator's buttons; message boxes are recorded and answered.
#include "KadenzorFixture.h"
#include "ScheduleFixture.h"

#include "db/DBISAM.h"
#include "rtl/Clock.h"

#include <QApplication>
#include <QtTest>

namespace {

using wmtest::Entry;
using wmtest::gridTo;
using wmtest::stored;
using wmtest::storeEntries;

constexpr double Second = 1.0 / 86400;
// Wednesday 13 March 2024, 13:00: the clock of every test.
constexpr rtl::TDateTime Now0 = 45364.0 + 13.0 / 24;
// Where "Jeden Tag" at 12:00 moves on to from Now0: Thursday 14 March 2024, 12:00.
constexpr rtl::TDateTime NextNoon = 45365.5;

const QString IntervalMessage = QStringLiteral("Bitte geben Sie ein Intervall ein");

// Starts the main form, shown, with the grid focused. Its timer never fires by itself here: the
// tests run each tick themselves.
TfrmKadenzor *startForm(wmtest::KadenzorStart &s)
{
    TfrmKadenzor *f = s.start();
    f->Timer->SetInterval(24 * 3600 * 1000);
    f->Show();
    if (!QTest::qWaitForWindowExposed(f))
        return nullptr;
    f->dxDBGrid1->setFocus();
    return f;
}

// One tick, called as the timer calls it: an error goes to the default error handler.
void tick(TfrmKadenzor *f)
{
    vcl::Fire(f->Timer, f->Timer->OnTimer, f->Timer);
}

void clickNavigator(TfrmKadenzor *f, vcl::TNavigateBtn button)
{
    QTest::mouseClick(f->DBNavigator1->Button(button), Qt::LeftButton);
}

// The grid's row of the entry with that ID; -1 when the grid does not show it.
int gridRowOf(TfrmKadenzor *f, int id)
{
    QAbstractItemModel *model = f->dxDBGrid1->model();
    const int idColumn = f->dxDBGrid1ID->Index();
    for (int row = 0; row < model->rowCount(); ++row)
        if (model->index(row, idColumn).data(Qt::UserRole).toInt() == id)
            return row;
    return -1;
}

QVariant gridValue(TfrmKadenzor *f, int row, vcl::TdxDBGridColumn *column)
{
    return f->dxDBGrid1->model()->index(row, column->Index()).data(Qt::UserRole);
}

// Types text into the focused row's cell of column, as the user does: the first key opens the
// cell's editor, the rest go to the editor.
void typeInto(TfrmKadenzor *f, vcl::TdxDBGridColumn *column, const QString &text)
{
    f->dxDBGrid1->SetFocusedColumn(column->Index());
    QTest::keyClicks(f->dxDBGrid1, text.left(1));
    QTest::keyClicks(f->dxDBGrid1->InplaceEditor(), text.mid(1));
}

// A click near the left end of a cell of the grid.
void clickCell(TfrmKadenzor *f, int row, vcl::TdxDBGridColumn *column)
{
    const QRect r = f->dxDBGrid1->visualRect(f->dxDBGrid1->model()->index(row, column->Index()));
    QTest::mouseClick(f->dxDBGrid1->viewport(), Qt::LeftButton, {}, QPoint(r.left() + 10, r.top() + 6));
}

} // namespace

class TestEditing : public QObject {
    Q_OBJECT

private slots:
    // ---- new rows ----

    // However a row is begun, it holds exactly the three defaults and counts as changed.
    void everyNewRowHoldsTheDefaults_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("emptySchedule");
        QTest::newRow("Insert key") << "insert key" << false;
        QTest::newRow("Insert key on an empty schedule") << "insert key" << true;
        QTest::newRow("navigator's insert button") << "navigator insert" << false;
        QTest::newRow("navigator's edit button on an empty schedule") << "navigator edit" << true;
    }
    void everyNewRowHoldsTheDefaults()
    {
        QFETCH(QString, how);
        QFETCH(bool, emptySchedule);
        wmtest::FixedClock clock(Now0);
        wmtest::KadenzorStart s;
        if (!emptySchedule)
            storeEntries(s.folder.withSeparator(), {Entry("/bin/true", Now0 + 1), Entry("/bin/false", Now0 + 1)});
        TfrmKadenzor *f = startForm(s);
        QVERIFY(f);

        if (how == "insert key")
            QTest::keyClick(f->dxDBGrid1, Qt::Key_Insert);
        else if (how == "navigator insert")
            clickNavigator(f, vcl::nbInsert);
        else
            clickNavigator(f, vcl::nbEdit);

        QCOMPARE(f->tblTimer->State(), db::dsInsert);
        QVERIFY(f->tblTimer->Modified());
        QStringList filled;
        for (int i = 0; i < f->tblTimer->FieldCount(); ++i)
            if (!f->tblTimer->Fields(i)->IsNull())
                filled << f->tblTimer->Fields(i)->FieldName() + "=" + f->tblTimer->Fields(i)->AsString();
        QCOMPARE(filled, QStringList({"Aktiv=Y", "Intervall=N", "WindowState=Standard"}));
        QCOMPARE(f->tblTimerIntervall->DefaultExpression, QString("'Y'")); // described, not applied
        QCOMPARE(s.boxes.count(), 0);
    }

    // A new row left before its required fields are filled is posted, not dropped: the post
    // fails on Wochentag, the first empty required field, and the new row stays current.
    void anIncompleteNewRowIsKept_data()
    {
        QTest::addColumn<QString>("leave");
        QTest::newRow("Down key") << "down";
        QTest::newRow("click on another row") << "click";
        QTest::newRow("navigator's next button") << "navigator next";
        QTest::newRow("focus to the bottom panel") << "panel";
    }
    void anIncompleteNewRowIsKept()
    {
        QFETCH(QString, leave);
        wmtest::FixedClock clock(Now0);
        wmtest::KadenzorStart s;
        const QList<int> ids =
            storeEntries(s.folder.withSeparator(), {Entry("/bin/true", Now0 + 1), Entry("/bin/false", Now0 + 1)});
        TfrmKadenzor *f = startForm(s);
        QVERIFY(f);
        QTest::keyClick(f->dxDBGrid1, Qt::Key_Insert); // before the first row
        QCOMPARE(f->dxDBGrid1->FocusedNumber(), 0);

        if (leave == "down")
            QTest::keyClick(f->dxDBGrid1, Qt::Key_Down);
        else if (leave == "click")
            clickCell(f, 2, f->dxDBGrid1Parameter);
        else if (leave == "navigator next")
            clickNavigator(f, vcl::nbNext);
        else
            f->edMail->setFocus();

        if (leave == "panel") {
            QCOMPARE(s.boxes.count(), 0); // the grid does not drop a row that holds the defaults
        } else {
            QCOMPARE(s.boxes.texts(), QStringList{"Feld 'Wochentag' muß einen Wert haben"});
        }
        QCOMPARE(f->tblTimer->State(), db::dsInsert);
        QCOMPARE(f->dxDBGrid1->FocusedNumber(), 0);
        QCOMPARE(f->tblTimerAktiv->AsString(), QString("Y"));
        QCOMPARE(f->tblTimer->RecordCount(), 2);
        for (int id : ids)
            QCOMPARE(stored(s.folder.withSeparator(), id, "Pfad").isNull(), false);
    }

    // ---- before every post ----

    // A start time that has passed is recomputed by the tick's rule; an "Intervall" row without
    // its length gets the message and keeps its start time. Each row is a "Jeden Tag" 12:00 entry
    // unless it says otherwise, posted with the navigator's post button.
    void beforePostRecomputesAPastStart_data()
    {
        QTest::addColumn<QString>("wochentag");
        QTest::addColumn<double>("uhrzeit");
        QTest::addColumn<QVariant>("intervall");
        QTest::addColumn<QVariant>("startzeit");
        QTest::addColumn<QVariant>("nacholen");
        QTest::addColumn<QVariant>("startzeitAfter");
        QTest::addColumn<bool>("message");
        const QString day = QStringLiteral("Jeden Tag");
        const QVariant N("N");
        const double noon = 0.5;
        QTest::newRow("future: stays") << day << noon << N << QVariant(Now0 + Second) << QVariant() << QVariant(Now0 + Second) << false;
        QTest::newRow("equal to now: stays") << day << noon << N << QVariant(Now0) << QVariant() << QVariant(Now0) << false;
        QTest::newRow("past, nacholen empty: from now") << day << noon << N << QVariant(Now0 - 1) << QVariant() << QVariant(NextNoon) << false;
        QTest::newRow("past, nacholen N: from now") << day << noon << N << QVariant(Now0 - 1) << QVariant("N") << QVariant(NextNoon) << false;
        QTest::newRow("past, nacholen y: from now") << day << noon << N << QVariant(Now0 - 1) << QVariant("y") << QVariant(NextNoon) << false;
        QTest::newRow("past, nacholen Y: from the old start") << day << noon << N << QVariant(Now0 - 1) << QVariant("Y") << QVariant(45364.5) << false;
        QTest::newRow("empty, nacholen empty: from now") << day << noon << N << QVariant() << QVariant() << QVariant(NextNoon) << false;
        QTest::newRow("empty, nacholen Y: from 0") << day << noon << N << QVariant() << QVariant("Y") << QVariant(0.5) << false;
        QTest::newRow("Intervall 00:00:00, past: message, stays") << "Intervall" << 0.0 << N << QVariant(Now0 - 1) << QVariant() << QVariant(Now0 - 1) << true;
        QTest::newRow("Intervall 00:00:00, empty: message, stays") << "Intervall" << 0.0 << N << QVariant() << QVariant("Y") << QVariant() << true;
        QTest::newRow("Intervall 00:01, past: no day named, so now") << "Intervall" << 60 * Second << N << QVariant(Now0 - 1) << QVariant() << QVariant(Now0) << false;
        QTest::newRow("intervall in small letters: no message") << "intervall" << 0.0 << N << QVariant(Now0 - 1) << QVariant() << QVariant(Now0) << false;
        QTest::newRow("XIntervall: no message") << "XIntervall" << 0.0 << N << QVariant(Now0 - 1) << QVariant() << QVariant(Now0) << false;
        QTest::newRow("Intervall2: no message") << "Intervall2" << 0.0 << N << QVariant(Now0 - 1) << QVariant() << QVariant(Now0) << false;
        QTest::newRow("interval row with 00:00:00: no message") << day << 0.0 << QVariant("Y") << QVariant(Now0 - 1) << QVariant() << QVariant(Now0) << false;
    }
    void beforePostRecomputesAPastStart()
    {
        QFETCH(QString, wochentag);
        QFETCH(double, uhrzeit);
        QFETCH(QVariant, intervall);
        QFETCH(QVariant, startzeit);
        QFETCH(QVariant, nacholen);
        QFETCH(QVariant, startzeitAfter);
        QFETCH(bool, message);
        wmtest::FixedClock clock(Now0);
        wmtest::KadenzorStart s;
        const int id = storeEntries(s.folder.withSeparator(), {Entry("/bin/true", startzeit)
                                                                   .withWochentag(wochentag)
                                                                   .withUhrzeit(uhrzeit)
                                                                   .withIntervall(intervall)
                                                                   .withNacholen(nacholen)})[0];
        TfrmKadenzor *f = startForm(s);
        QVERIFY(f);
        QVERIFY(gridTo(f, id));
        typeInto(f, f->dxDBGrid1Parameter, QStringLiteral("neu"));
        QCOMPARE(f->tblTimer->State(), db::dsEdit);

        clickNavigator(f, vcl::nbPost);
        QCOMPARE(s.boxes.texts(), message ? QStringList{IntervalMessage} : QStringList());
        if (message)
            QCOMPARE(s.boxes.last().Buttons.size(), 1);
        QCOMPARE(f->tblTimer->State(), db::dsBrowse);
        QCOMPARE(stored(s.folder.withSeparator(), id, "Paramter"), QVariant("neu"));
        QCOMPARE(stored(s.folder.withSeparator(), id, "Startzeit"), startzeitAfter);
    }

    // The interval message is shown from inside the post, and the scheduler's tick runs while it
    // is open. The tick's refresh of the grid's view meets the row being posted: the row is left
    // to that post and written once, and the grid shows what the tick did once it is written.
    void aTickInsideTheIntervalMessageLeavesTheRowToItsPost_data()
    {
        QTest::addColumn<bool>("newRow");
        QTest::newRow("an edit, posted with the navigator") << false;
        QTest::newRow("a new row, posted by moving down") << true;
    }
    void aTickInsideTheIntervalMessageLeavesTheRowToItsPost()
    {
        QFETCH(bool, newRow);
        wmtest::FixedClock clock(Now0);
        wmtest::KadenzorStart s;
        s.folder.write(QStringLiteral("Wendelmark.ini"), "[App]\naktiviert=1\n");
        const QString marker = s.folder.file(QStringLiteral("marker"));
        const QString script = s.folder.write(QStringLiteral("due.sh"), "#!/bin/sh\necho run >> '" +
                                                                            QFile::encodeName(marker) + "'\n");
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QList<int> ids = storeEntries(s.folder.withSeparator(),
                                            {Entry(script, Now0 - Second),
                                             Entry("/bin/true", Now0 + 1).withWochentag("Intervall").withUhrzeit(0)});
        TfrmKadenzor *f = startForm(s);
        QVERIFY(f);
        int ticks = 0;
        s.boxes.setHandler([&](const vcl::MessageBoxInfo &info) -> std::optional<int> {
            if (info.Text == IntervalMessage) {
                tick(f);
                ++ticks;
            }
            return std::nullopt;
        });

        int posts = 0;
        const auto counted = f->tblTimer->AfterPost;
        f->tblTimer->AfterPost = [&](db::TDataSet *ds) {
            ++posts;
            if (counted)
                counted(ds);
        };
        if (newRow) {
            QVERIFY(gridTo(f, ids[0]));
            QTest::keyClick(f->dxDBGrid1, Qt::Key_Insert);
            f->tblTimerWochentag->SetAsString("Intervall");
            f->tblTimerUhrzeit->SetAsDateTime(0);
            f->tblTimerPfad->SetAsString("/bin/neu");
            QTest::keyClick(f->dxDBGrid1, Qt::Key_Down);
        } else {
            QVERIFY(gridTo(f, ids[1]));
            typeInto(f, f->dxDBGrid1Parameter, QStringLiteral("neu"));
            clickNavigator(f, vcl::nbPost);
        }

        QCOMPARE(ticks, 1);
        QCOMPARE(s.boxes.texts(), QStringList{IntervalMessage});
        QCOMPARE(posts, 1);
        QCOMPARE(f->tblTimer->State(), db::dsBrowse);
        // The due entry ran once and moved on; the posted row is stored once, as it was entered.
        QCOMPARE(QString::fromUtf8(s.folder.read(QStringLiteral("marker"))), QString("run\n"));
        QCOMPARE(stored(s.folder.withSeparator(), ids[0], "Startzeit").toDouble(), NextNoon);
        db::TDBISAMTable check;
        check.TableName = s.folder.file(QStringLiteral("timer.dat"));
        check.SessionName = QStringLiteral("ses");
        check.Open();
        QCOMPARE(check.RecordCount(), newRow ? 3 : 2);
        if (!newRow) {
            QCOMPARE(stored(s.folder.withSeparator(), ids[1], "Paramter"), QVariant("neu"));
            QCOMPARE(stored(s.folder.withSeparator(), ids[1], "Startzeit").toDouble(), Now0 + 1);
        }
        // The grid shows the tick's new start.
        QCOMPARE(gridValue(f, gridRowOf(f, ids[0]), f->dxDBGrid1Startzeit).toDouble(), NextNoon);
    }

    // Moving to another row hides the keyword list; so do beginning, deleting and cancelling a
    // row (every change of the current row). A refresh does not.
    void everyChangeOfTheCurrentRowHidesTheKeywordList_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("hidden");
        QTest::newRow("Down key") << "down" << true;
        QTest::newRow("click on another row") << "click" << true;
        QTest::newRow("Insert key") << "insert" << true;
        QTest::newRow("Ctrl+Del") << "delete" << true;
        QTest::newRow("navigator's refresh") << "refresh" << false;
        QTest::newRow("a tick's refresh") << "tick" << false;
    }
    void everyChangeOfTheCurrentRowHidesTheKeywordList()
    {
        QFETCH(QString, operation);
        QFETCH(bool, hidden);
        wmtest::FixedClock clock(Now0);
        wmtest::KadenzorStart s;
        s.folder.write(QStringLiteral("Wendelmark.ini"), "[App]\naktiviert=1\n");
        storeEntries(s.folder.withSeparator(), {Entry("/bin/true", Now0 - 1), Entry("/bin/false", Now0 + 1),
                                                Entry("/bin/true", Now0 + 1)});
        TfrmKadenzor *f = startForm(s);
        QVERIFY(f);
        f->ListBox->SetVisible(true);

        if (operation == "down")
            QTest::keyClick(f->dxDBGrid1, Qt::Key_Down);
        else if (operation == "click")
            clickCell(f, 2, f->dxDBGrid1Parameter);
        else if (operation == "insert")
            QTest::keyClick(f->dxDBGrid1, Qt::Key_Insert);
        else if (operation == "delete")
            QTest::keyClick(f->dxDBGrid1, Qt::Key_Delete, Qt::ControlModifier);
        else if (operation == "refresh")
            clickNavigator(f, vcl::nbRefresh);
        else
            tick(f);
        QCOMPARE(f->ListBox->Visible(), !hidden);
    }
};

int main(int argc, char **argv)
{
    if (argc == 3 && qstrcmp(argv[1], "--peer") == 0)
        return wmtest::runPeer(QString::fromLocal8Bit(argv[2]));
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestEditing test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_editing.moc"
