// Editing the schedule in the main window's grid, with real tables in a temporary program folder
// and a fixed clock: the defaults of a new row however it is begun, a new row left incomplete,
// the check and the start-time recomputation before every post, times typed into the time cell,
// the file dialog and the keyword list of the "Aktion" column (also while the rows are rebuilt:
// sorted by a header click, added by another program, moved by a tick), the red forced
// keywords, and "Startzeit berechnen" with its wait.
// The grid is driven with keys and mouse clicks on its cells, its buttons, the keyword list and
// the navigator; message boxes and the file dialog are recorded and answered; a tick runs while
// the interval message, the file dialog or the wait is open, and a second process (this program
// with --peer) holds a row's lock during the wait or adds a row while the keyword list is open.
#include "ScheduleFixture.h"

#include "db/DBISAM.h"
#include "rtl/Clock.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLineEdit>
#include <QtTest>

#include <algorithm>

namespace {

using namespace wmtest;

const QString IntervalMessage = QStringLiteral("Bitte geben Sie ein Intervall ein");

// The background of a row's "Aktion" cell, left of its buttons and right of its text, as drawn.
QColor cellBackground(TfrmKadenzor *f, int row)
{
    const QImage shot = f->dxDBGrid1->viewport()->grab().toImage();
    const QRect r = cellRect(f, row, f->dxDBGrid1Pfad);
    return shot.pixelColor(r.right() - 40, r.top() + 3);
}

// White text: smoothed glyphs may reach pure white nowhere, only nearly.
bool cellHasWhiteInk(TfrmKadenzor *f, int row)
{
    const QImage shot = f->dxDBGrid1->viewport()->grab().toImage();
    const QRect r = cellRect(f, row, f->dxDBGrid1Pfad);
    for (int x = r.left() + 2; x < r.left() + 90; ++x)
        for (int y = r.top() + 2; y < r.top() + 16; ++y)
            if (const QColor c = shot.pixelColor(x, y); std::min({c.red(), c.green(), c.blue()}) >= 240)
                return true;
    return false;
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
        FixedClock clock(Now0);
        KadenzorStart s;
        if (!emptySchedule)
            storeEntries(s.folder.withSeparator(), {Entry("/bin/true", Now0 + 1), Entry("/bin/false", Now0 + 1)});
        TfrmKadenzor *f = startShownForm(s);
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
        QCOMPARE(f->tblTimerIntervall->DefaultExpression, QString("'Y'")); // set on the field, never applied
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
        FixedClock clock(Now0);
        KadenzorStart s;
        const QList<int> ids =
            storeEntries(s.folder.withSeparator(), {Entry("/bin/true", Now0 + 1), Entry("/bin/false", Now0 + 1)});
        TfrmKadenzor *f = startShownForm(s);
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

    // A start time that has passed is recomputed by the tick's rule: from now, or from the old
    // start when the row catches up missed starts and has one. Each row is a "Jeden Tag" 12:00
    // entry unless it says otherwise, posted with the navigator's post button.
    void beforePostRecomputesAPastStart_data()
    {
        QTest::addColumn<QString>("wochentag");
        QTest::addColumn<double>("uhrzeit");
        QTest::addColumn<QVariant>("intervall");
        QTest::addColumn<QVariant>("startzeit");
        QTest::addColumn<QVariant>("nacholen");
        QTest::addColumn<QVariant>("startzeitAfter");
        const QString day = QStringLiteral("Jeden Tag");
        const QVariant N("N");
        const double noon = 0.5;
        QTest::newRow("future: stays") << day << noon << N << QVariant(Now0 + Second) << QVariant() << QVariant(Now0 + Second);
        QTest::newRow("equal to now: stays") << day << noon << N << QVariant(Now0) << QVariant() << QVariant(Now0);
        QTest::newRow("past, nacholen empty: from now") << day << noon << N << QVariant(Now0 - 1) << QVariant() << QVariant(NextNoon);
        QTest::newRow("past, nacholen N: from now") << day << noon << N << QVariant(Now0 - 1) << QVariant("N") << QVariant(NextNoon);
        QTest::newRow("past, nacholen y: from now") << day << noon << N << QVariant(Now0 - 1) << QVariant("y") << QVariant(NextNoon);
        QTest::newRow("past, nacholen Y: from the old start") << day << noon << N << QVariant(Now0 - 1) << QVariant("Y") << QVariant(45364.5);
        QTest::newRow("empty, nacholen empty: from now") << day << noon << N << QVariant() << QVariant() << QVariant(NextNoon);
        // An empty start is no missed start: nothing to catch up since 30 December 1899.
        QTest::newRow("empty, nacholen Y: from now") << day << noon << N << QVariant() << QVariant("Y") << QVariant(NextNoon);
        QTest::newRow("empty, monthly, nacholen Y: from now") << "Monatlich" << noon << N << QVariant() << QVariant("Y") << QVariant(45395.5);
    }
    void beforePostRecomputesAPastStart()
    {
        QFETCH(QString, wochentag);
        QFETCH(double, uhrzeit);
        QFETCH(QVariant, intervall);
        QFETCH(QVariant, startzeit);
        QFETCH(QVariant, nacholen);
        QFETCH(QVariant, startzeitAfter);
        FixedClock clock(Now0);
        KadenzorStart s;
        const int id = storeEntries(s.folder.withSeparator(), {Entry("/bin/true", startzeit)
                                                                   .withWochentag(wochentag)
                                                                   .withUhrzeit(uhrzeit)
                                                                   .withIntervall(intervall)
                                                                   .withNacholen(nacholen)})[0];
        TfrmKadenzor *f = startShownForm(s);
        QVERIFY(f);
        QVERIFY(gridTo(f, id));
        typeInto(f, f->dxDBGrid1Parameter, QStringLiteral("neu"));
        QCOMPARE(f->tblTimer->State(), db::dsEdit);

        clickNavigator(f, vcl::nbPost);
        QCOMPARE(s.boxes.texts(), QStringList());
        QCOMPARE(f->tblTimer->State(), db::dsBrowse);
        QCOMPARE(stored(s.folder.withSeparator(), id, "Paramter"), QVariant("neu"));
        QCOMPARE(stored(s.folder.withSeparator(), id, "Startzeit"), startzeitAfter);
    }

    // A rule that would never move its entry on (a weekday text that names no day, an interval
    // of 00:00:00) is refused by the post as an empty required field is: the message says what is
    // wrong, and the row stays open with what was typed, nothing stored. The user types into the
    // weekday or the time cell of a stored row and posts with the navigator's post button.
    void aRuleWithoutANextStartIsRefused_data()
    {
        QTest::addColumn<QString>("wochentag"); // as stored
        QTest::addColumn<QString>("intervall");
        QTest::addColumn<double>("uhrzeit"); // as stored
        QTest::addColumn<QString>("cell");   // the cell typed into
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message"); // empty: posted
        const QString day = QStringLiteral("Jeden Tag");
        const double minute = 60 * Second;
        auto noDay = [](const QString &text) {
            return QStringLiteral("Der Wochentag \"%1\" nennt keinen Tag, daher gibt es keine nächste Startzeit.\n\r"
                                  "Bitte wählen Sie in der Liste die Tage, \"Jeden Tag\" oder \"Monatlich\".")
                .arg(text);
        };
        QTest::newRow("a typo") << day << "N" << 0.5 << "Wochentag" << "xyz" << noDay("xyz");
        QTest::newRow("a day name in small letters") << day << "N" << 0.5 << "Wochentag" << "montag" << noDay("montag");
        QTest::newRow("monatlich in small letters") << day << "N" << 0.5 << "Wochentag" << "monatlich" << noDay("monatlich");
        QTest::newRow("an interval entry without a day") << day << "Y" << minute << "Wochentag" << "alle" << noDay("alle");
        QTest::newRow("Intervall with 00:01") << day << "N" << minute << "Wochentag" << "Intervall" << noDay("Intervall");
        QTest::newRow("Intervall with 00:00:00") << day << "N" << 0.0 << "Wochentag" << "Intervall" << IntervalMessage;
        QTest::newRow("intervall in small letters with 00:00:00") << day << "N" << 0.0 << "Wochentag" << "intervall" << noDay("intervall");
        QTest::newRow("an interval of 00:00:00 every day") << day << "Y" << minute << "Uhrzeit" << "000000" << IntervalMessage;
        QTest::newRow("an interval of 00:00:00 on Mondays") << "Mo" << "Y" << minute << "Uhrzeit" << "000000" << IntervalMessage;
        QTest::newRow("Montag") << day << "N" << 0.5 << "Wochentag" << "Montag" << "";
        QTest::newRow("codes joined by a plus") << day << "N" << 0.5 << "Wochentag" << "Di+Do" << "";
        QTest::newRow("a fixed time of 00:00:00") << day << "N" << 0.5 << "Uhrzeit" << "000000" << "";
        QTest::newRow("monthly with an interval of 00:00:00") << "Monatlich" << "Y" << minute << "Uhrzeit" << "000000" << "";
    }
    void aRuleWithoutANextStartIsRefused()
    {
        QFETCH(QString, wochentag);
        QFETCH(QString, intervall);
        QFETCH(double, uhrzeit);
        QFETCH(QString, cell);
        QFETCH(QString, typed);
        QFETCH(QString, message);
        FixedClock clock(Now0);
        KadenzorStart s;
        const int id = storeEntries(s.folder.withSeparator(), {Entry("/bin/true", Now0 - 1)
                                                                   .withWochentag(wochentag)
                                                                   .withIntervall(intervall)
                                                                   .withUhrzeit(uhrzeit)})[0];
        TfrmKadenzor *f = startShownForm(s);
        QVERIFY(f);
        QVERIFY(gridTo(f, id));
        const bool weekday = cell == "Wochentag";
        typeInto(f, weekday ? static_cast<vcl::TdxDBGridColumn *>(f->dxDBGrid1Wochentag) : f->dxDBGrid1Uhrzeit, typed);

        clickNavigator(f, vcl::nbPost);
        QVariant typedValue = weekday ? QVariant(typed) : QVariant(0.0);
        db::TField *typedField = weekday ? f->tblTimerWochentag : f->tblTimerUhrzeit;
        if (message.isEmpty()) {
            QCOMPARE(s.boxes.count(), 0);
            QCOMPARE(f->tblTimer->State(), db::dsBrowse);
            QCOMPARE(stored(s.folder.withSeparator(), id, cell), typedValue);
            QVERIFY(stored(s.folder.withSeparator(), id, "Startzeit").toDouble() > Now0);
            return;
        }
        QCOMPARE(s.boxes.texts(), QStringList{message});
        QCOMPARE(s.boxes.last().Icon, vcl::TMsgBoxIcon::Stop);
        QCOMPARE(f->tblTimer->State(), db::dsEdit);
        QCOMPARE(typedField->Value(), typedValue);
        QCOMPARE(f->tblTimerStartzeit->AsDateTime(), Now0 - 1); // not recomputed
        QCOMPARE(stored(s.folder.withSeparator(), id, "Wochentag"), QVariant(wochentag));
        QCOMPARE(stored(s.folder.withSeparator(), id, "Uhrzeit"), QVariant(uhrzeit));
        QCOMPARE(stored(s.folder.withSeparator(), id, "Startzeit"), QVariant(Now0 - 1));
    }

    // The refusal of an interval of 00:00:00 is shown while the scheduler goes on ticking. A tick
    // inside the message meets the refused row still open: it leaves it so, adds no message of
    // its own, and runs the due entry once. The corrected row is written once, and the next tick
    // shows the run in the grid.
    void aTickInsideTheIntervalMessageLeavesTheRowOpen_data()
    {
        QTest::addColumn<bool>("newRow");
        QTest::newRow("an edit, posted with the navigator") << false;
        QTest::newRow("a new row, posted by moving down") << true;
    }
    void aTickInsideTheIntervalMessageLeavesTheRowOpen()
    {
        QFETCH(bool, newRow);
        FixedClock clock(Now0);
        KadenzorStart s;
        s.folder.write(QStringLiteral("Wendelmark.ini"), "[App]\naktiviert=1\n");
        const QString marker = s.folder.file(QStringLiteral("marker"));
        const QString script = s.folder.write(QStringLiteral("due.sh"), "#!/bin/sh\necho run >> '" +
                                                                            QFile::encodeName(marker) + "'\n");
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QList<int> ids = storeEntries(s.folder.withSeparator(),
                                            {Entry(script, Now0 - Second),
                                             Entry("/bin/true", Now0 + 1).withIntervall("Y").withUhrzeit(0)});
        TfrmKadenzor *f = startShownForm(s);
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
            f->tblTimerWochentag->SetAsString("Jeden Tag");
            f->tblTimerIntervall->SetAsString("Y");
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
        QCOMPARE(posts, 0);
        QCOMPARE(f->tblTimer->State(), newRow ? db::dsInsert : db::dsEdit);
        QCOMPARE(f->tblTimerPfad->AsString(), newRow ? QString("/bin/neu") : QString("/bin/true"));
        // The due entry ran once and moved on.
        QTRY_COMPARE_WITH_TIMEOUT(QString::fromUtf8(s.folder.read(QStringLiteral("marker"))), QString("run\n"), 20000);
        QCOMPARE(stored(s.folder.withSeparator(), ids[0], "Startzeit").toDouble(), NextNoon);

        // The user gives the interval and posts: the row is stored once, as it was entered.
        typeInto(f, f->dxDBGrid1Uhrzeit, QStringLiteral("003000"));
        clickNavigator(f, vcl::nbPost);
        QCOMPARE(s.boxes.count(), 1);
        QCOMPARE(posts, 1);
        QCOMPARE(f->tblTimer->State(), db::dsBrowse);
        db::TDBISAMTable check;
        check.TableName = s.folder.file(QStringLiteral("timer.dat"));
        check.SessionName = QStringLiteral("ses");
        check.Open();
        QCOMPARE(check.RecordCount(), newRow ? 3 : 2);
        const int posted = newRow ? f->tblTimerID->AsInteger() : ids[1];
        QCOMPARE(rtl::TimeToStr(stored(s.folder.withSeparator(), posted, "Uhrzeit").toDouble()), QString("00:30:00"));
        if (!newRow) {
            QCOMPARE(stored(s.folder.withSeparator(), ids[1], "Paramter"), QVariant("neu"));
            QCOMPARE(stored(s.folder.withSeparator(), ids[1], "Startzeit").toDouble(), Now0 + 1);
        }
        // The next tick shows the run that the open row kept from the grid.
        tick(f);
        QCOMPARE(gridValue(f, gridRowOf(f, ids[0]), f->dxDBGrid1Startzeit).toDouble(), NextNoon);
        QCOMPARE(s.boxes.count(), 1);
    }

    // A row the user is still filling in when entries fall due: it cannot be posted yet (a
    // required field empty, a rule the post refuses), so the ticks leave it as it is, open, with
    // what was typed and the focus where it was, and say nothing about it; the due entries run,
    // the later one too. Once the row has ended, a tick shows the runs in the grid.
    void anUnfinishedRowStaysOpenWhileEntriesRun_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("editorText"); // empty: no editor left open
        QTest::newRow("a new row, nothing typed") << "new" << "";
        QTest::newRow("a new row, the weekday half typed") << "new, weekday typed" << "Jeden";
        QTest::newRow("a new row whose weekday names no day") << "new, no day" << "ab";
        QTest::newRow("a new row with an interval of 00:00:00") << "new, interval 0" << "ab";
        QTest::newRow("an entry typed over with a weekday that names no day") << "entry, no day" << "xyz";
    }
    void anUnfinishedRowStaysOpenWhileEntriesRun()
    {
        QFETCH(QString, row);
        QFETCH(QString, editorText);
        FixedClock clock(Now0);
        KadenzorStart s;
        s.folder.write(QStringLiteral("Wendelmark.ini"), "[App]\naktiviert=1\n");
        const QString marker = s.folder.file(QStringLiteral("marker"));
        const QString script = s.folder.write(QStringLiteral("due.sh"), "#!/bin/sh\necho \"$1\" >> '" +
                                                                            QFile::encodeName(marker) + "'\n");
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QList<int> ids = storeEntries(s.folder.withSeparator(),
                                            {Entry(script, Now0 - Second).withParamter("A"),
                                             Entry(script, Now0 + 10 * Second).withParamter("B"),
                                             Entry("/bin/true", Now0 + 1)});
        TfrmKadenzor *f = startShownForm(s);
        QVERIFY(f);
        QVERIFY(gridTo(f, ids[2]));
        if (row.startsWith("new")) {
            QTest::keyClick(f->dxDBGrid1, Qt::Key_Insert);
            if (row.endsWith("no day"))
                f->tblTimerWochentag->SetAsString("xyz");
            if (row.endsWith("interval 0")) {
                f->tblTimerWochentag->SetAsString("Jeden Tag");
                f->tblTimerIntervall->SetAsString("Y");
            }
            if (row.endsWith("no day") || row.endsWith("interval 0")) {
                f->tblTimerUhrzeit->SetAsDateTime(0);
                f->tblTimerPfad->SetAsString("/bin/neu");
            }
        }
        if (row.endsWith("weekday typed") || row.startsWith("entry"))
            typeInto(f, f->dxDBGrid1Wochentag, editorText);
        else if (!editorText.isEmpty())
            typeInto(f, f->dxDBGrid1Parameter, editorText);
        const db::TDataSetState state = f->tblTimer->State();
        QCOMPARE(state, row.startsWith("new") ? db::dsInsert : db::dsEdit);
        const int focusedRow = f->dxDBGrid1->FocusedNumber();
        const int focusedColumn = f->dxDBGrid1->FocusedColumn();
        QWidget *focus = QApplication::focusWidget();

        tick(f);
        clock.set(Now0 + 11 * Second);
        tick(f);
        QCOMPARE(s.boxes.texts(), QStringList());
        QCOMPARE(f->tblTimer->State(), state);
        QCOMPARE(f->dxDBGrid1->FocusedNumber(), focusedRow);
        QCOMPARE(f->dxDBGrid1->FocusedColumn(), focusedColumn);
        QCOMPARE(QApplication::focusWidget(), focus);
        if (!editorText.isEmpty()) {
            auto *editor = qobject_cast<QLineEdit *>(f->dxDBGrid1->InplaceEditor());
            QVERIFY(editor);
            QCOMPARE(editor->text(), editorText);
            QCOMPARE(editor->cursorPosition(), editorText.size());
        }
        QCOMPARE(f->tblTimerAktiv->AsString(), QString("Y"));
        if (row.endsWith("no day"))
            QCOMPARE(f->tblTimerWochentag->AsString(), QString("xyz"));
        QVERIFY(f->Timer->Enabled());
        QCOMPARE(f->tblLog->RecordCount(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(QString::fromUtf8(s.folder.read(QStringLiteral("marker"))), QString("A\nB\n"), 20000);
        QCOMPARE(stored(s.folder.withSeparator(), ids[0], "Startzeit").toDouble(), NextNoon);
        QCOMPARE(stored(s.folder.withSeparator(), ids[2], "Wochentag"), QVariant("Jeden Tag"));

        // Typing goes on where it stopped.
        if (row.endsWith("weekday typed")) {
            QTest::keyClicks(f->dxDBGrid1->InplaceEditor(), QStringLiteral(" Tag"));
            QCOMPARE(qobject_cast<QLineEdit *>(f->dxDBGrid1->InplaceEditor())->text(), QString("Jeden Tag"));
        }
        // Once the row has ended (cancelled here), the next tick shows both runs.
        clickNavigator(f, vcl::nbCancel);
        QCOMPARE(f->tblTimer->State(), db::dsBrowse);
        tick(f);
        QCOMPARE(gridValue(f, gridRowOf(f, ids[0]), f->dxDBGrid1Startzeit).toDouble(), NextNoon);
        QCOMPARE(gridValue(f, gridRowOf(f, ids[1]), f->dxDBGrid1Startzeit).toDouble(), NextNoon);
        QCOMPARE(s.boxes.count(), 0);
    }

    // ---- the time cell ----

    // Typing into the "Zeit/Intervall" cell gives the time typed, as in a masked time field:
    // digits overwrite from the caret on and step over the colons, a colon typed where the caret
    // already stands at a colon (or right behind one) moves on only that far, a colon after a
    // single digit makes it the whole part. The arrow keys move the caret and step the part
    // under it. Keys: "" opens the editor with the first typed key, "enter" opens it without one.
    void typingATimeGivesTheTimeTyped_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("time");
        QTest::newRow("typed into the closed cell") << "" << "16:45:00" << "16:45:00";
        QTest::newRow("16:40:00") << "" << "16:40:00" << "16:40:00";
        QTest::newRow("without colons") << "" << "164500" << "16:45:00";
        QTest::newRow("after Enter opened the editor") << "enter" << "16:45:00" << "16:45:00";
        QTest::newRow("after Home") << "enter,home" << "16:45:00" << "16:45:00";
        QTest::newRow("from the minutes") << "enter,home,right,right,right" << "45:30" << "12:45:30";
        QTest::newRow("from the hours' second digit") << "enter,home,right" << "6:45" << "16:45:00";
        QTest::newRow("from the colon") << "enter,home,right,right" << ":30:15" << "12:30:15";
        QTest::newRow("single digits before colons") << "" << "9:5:7" << "09:05:07";
        QTest::newRow("a first digit too high for two") << "" << "745" << "07:45:00";
        QTest::newRow("digits past the end change nothing") << "" << "16450099" << "16:45:00";
        QTest::newRow("the arrows step the part at the caret") << "enter,home,right,right,right,up,up,down" << ""
                                                                << "12:01:00";
        QTest::newRow("End, then the arrows") << "enter,end,up" << "" << "12:00:01";
        QTest::newRow("typed after stepping") << "enter,up" << "08" << "08:00:00";
    }
    void typingATimeGivesTheTimeTyped()
    {
        QFETCH(QString, keys);
        QFETCH(QString, typed);
        QFETCH(QString, time);
        FixedClock clock(Now0);
        KadenzorStart s;
        const int id = storeEntries(s.folder.withSeparator(), {Entry("/bin/a", Now0 + 1)})[0]; // 12:00:00
        TfrmKadenzor *f = startShownForm(s);
        QVERIFY(f);
        f->dxDBGrid1->SetFocusedColumn(f->dxDBGrid1Uhrzeit->Index());
        const QMap<QString, Qt::Key> named{{"enter", Qt::Key_Return}, {"home", Qt::Key_Home}, {"end", Qt::Key_End},
                                           {"right", Qt::Key_Right}, {"up", Qt::Key_Up}, {"down", Qt::Key_Down}};
        for (const QString &key : keys.split(u',', Qt::SkipEmptyParts)) {
            QWidget *to = f->dxDBGrid1->InplaceEditor() ? f->dxDBGrid1->InplaceEditor() : f->dxDBGrid1;
            QTest::keyClick(to, named.value(key));
        }
        if (!typed.isEmpty()) {
            QWidget *to = f->dxDBGrid1->InplaceEditor() ? f->dxDBGrid1->InplaceEditor() : f->dxDBGrid1;
            QTest::keyClicks(to, typed.left(1));
            QTest::keyClicks(f->dxDBGrid1->InplaceEditor(), typed.mid(1));
        }
        QCOMPARE(f->tblTimer->State(), db::dsEdit);
        clickNavigator(f, vcl::nbPost);
        QCOMPARE(s.boxes.count(), 0);
        QCOMPARE(rtl::TimeToStr(stored(s.folder.withSeparator(), id, "Uhrzeit").toDouble()), time);
    }

    // An empty time cell shows 00:00:00; once the user typed or stepped in it, that is its time,
    // so midnight can be entered: an "Intervall" row is refused with its message, the time taken.
    // Only opening and leaving the cell leaves it empty, and the post refuses the empty field.
    void midnightCanBeEnteredInANewRow_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("taken");
        QTest::newRow("typed 000000") << "000000" << true;
        QTest::newRow("typed 00:00:00") << "00:00:00" << true;
        QTest::newRow("stepped up and down") << "up,down" << true;
        QTest::newRow("opened only") << "" << false;
    }
    void midnightCanBeEnteredInANewRow()
    {
        QFETCH(QString, how);
        QFETCH(bool, taken);
        FixedClock clock(Now0);
        KadenzorStart s;
        storeEntries(s.folder.withSeparator(), {Entry("/bin/a", Now0 + 1)});
        TfrmKadenzor *f = startShownForm(s);
        QVERIFY(f);
        QTest::keyClick(f->dxDBGrid1, Qt::Key_Insert);
        f->tblTimerWochentag->SetAsString("Intervall");
        f->tblTimerPfad->SetAsString("/bin/neu");
        f->dxDBGrid1->SetFocusedColumn(f->dxDBGrid1Uhrzeit->Index());
        QTest::keyClick(f->dxDBGrid1, Qt::Key_Return);
        auto *editor = f->dxDBGrid1->InplaceEditor();
        QVERIFY(editor);
        if (how.startsWith("up")) {
            QTest::keyClick(editor, Qt::Key_Up);
            QTest::keyClick(editor, Qt::Key_Down);
        } else {
            QTest::keyClicks(editor, how);
        }
        clickNavigator(f, vcl::nbPost);
        QCOMPARE(f->tblTimer->State(), db::dsInsert);
        if (taken) {
            QCOMPARE(s.boxes.texts(), QStringList{IntervalMessage});
            QCOMPARE(f->tblTimerUhrzeit->Value(), QVariant(0.0));
        } else {
            QCOMPARE(s.boxes.texts(), QStringList{"Feld 'Uhrzeit' muß einen Wert haben"});
            QVERIFY(f->tblTimerUhrzeit->IsNull());
        }
    }

    // A delete question waits while the scheduler's tick runs a due entry and refreshes the grid's
    // view. OK deletes the row the user chose: when another program deleted it meanwhile (the
    // refresh moves the grid to the next row), nothing is deleted; a new row that the refresh
    // posted is deleted as stored. Ctrl+Del is pressed in the cell editor that a click opened.
    void aTickWhileTheDeleteQuestionWaits_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<QStringList>("left");
        const QStringList all{"/bin/true", "/bin/b", "/bin/c"};
        QTest::newRow("navigator, the tick only") << "navigator" << "" << QStringList{"/bin/true", "/bin/c"};
        QTest::newRow("Ctrl+Del, the tick only") << "Ctrl+Del" << "" << QStringList{"/bin/true", "/bin/c"};
        QTest::newRow("navigator, the row deleted elsewhere") << "navigator" << "deleted" << QStringList{"/bin/true", "/bin/c"};
        QTest::newRow("Ctrl+Del, the row deleted elsewhere") << "Ctrl+Del" << "deleted" << QStringList{"/bin/true", "/bin/c"};
        QTest::newRow("navigator, a new row posted by the tick") << "navigator" << "new row" << all;
        QTest::newRow("Ctrl+Del, a new row posted by the tick") << "Ctrl+Del" << "new row" << all;
        QTest::newRow("Ctrl+Del in a sorted grid") << "sorted" << "" << QStringList{"/bin/true", "/bin/c"};
    }
    void aTickWhileTheDeleteQuestionWaits()
    {
        QFETCH(QString, how);
        QFETCH(QString, meanwhile);
        QFETCH(QStringList, left);
        FixedClock clock(Now0);
        KadenzorStart s;
        const QList<int> ids = storeEntries(
            s.folder.withSeparator(),
            {Entry("/bin/true", Now0 - Second), Entry("/bin/b", Now0 + 1), Entry("/bin/c", Now0 + 1)});
        TfrmKadenzor *f = startShownForm(s);
        QVERIFY(f);
        if (how == "sorted") { // by "Aktion": /bin/b, /bin/c, /bin/true
            QHeaderView *header = f->dxDBGrid1->horizontalHeader();
            const int column = f->dxDBGrid1Pfad->Index();
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                              QPoint(header->sectionViewportPosition(column) + 20, header->height() / 2));
            QCOMPARE(gridRowOf(f, ids[0]), 2);
        }
        Peer peer(s.folder.withSeparator());
        QStringList peerAnswers;
        int ticks = 0;
        s.boxes.setHandler([&](const vcl::MessageBoxInfo &box) -> std::optional<int> {
            if (box.Text != QLatin1String("Delete record?") && box.Text != QStringLiteral("Datensatz löschen?"))
                return std::nullopt;
            if (meanwhile == "deleted")
                peerAnswers << peer.run(QStringLiteral("edit %1").arg(ids[1])) << peer.run("delete");
            tick(f);
            ++ticks;
            return std::nullopt;
        });
        s.boxes.setDefaultAnswer(QStringLiteral("OK"));

        if (meanwhile == "new row") {
            QVERIFY(gridTo(f, ids[1]));
            QTest::keyClick(f->dxDBGrid1, Qt::Key_Insert);
            f->tblTimerWochentag->SetAsString("Jeden Tag");
            f->tblTimerUhrzeit->SetAsDateTime(0.5);
            f->tblTimerPfad->SetAsString("/bin/neu");
        } else {
            QVERIFY(gridTo(f, ids[1]));
        }
        const int row = f->dxDBGrid1->FocusedNumber();
        if (how == "navigator") {
            clickNavigator(f, vcl::nbDelete);
        } else {
            clickCell(f, row, f->dxDBGrid1Parameter); // one click opens the cell's editor
            QVERIFY(f->dxDBGrid1->Editing());
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete, Qt::ControlModifier);
        }

        QCOMPARE(ticks, 1);
        QCOMPARE(s.boxes.count(), 1);
        if (meanwhile == "deleted")
            QCOMPARE(peerAnswers, QStringList({"ok", "ok"}));
        QCOMPARE(stored(s.folder.withSeparator(), ids[0], "Startzeit").toDouble(), NextNoon); // the tick ran it
        QCOMPARE(f->tblTimer->State(), db::dsBrowse);
        QStringList pfade;
        for (const int id : {ids[0], ids[1], ids[2], ids[2] + 1})
            if (const QVariant p = stored(s.folder.withSeparator(), id, "Pfad"); !p.toString().startsWith("<no entry"))
                pfade << p.toString();
        QCOMPARE(pfade, left);
        QCOMPARE(f->dxDBGrid1->model()->rowCount(), left.size());
    }

    // ---- the "Aktion" column ----

    // The ellipsis button begins an edit and runs the file dialog; a chosen file is written into
    // Pfad, a cancel leaves Pfad and the edit (and its lock) as they are.
    // The row is not posted. A tick that runs while the dialog is open ends the unchanged edit;
    // the chosen file is still written, in a new edit.
    void theFileDialogWritesPfad_data()
    {
        QTest::addColumn<QString>("chosen"); // empty: cancelled
        QTest::addColumn<QString>("pfadAfter");
        QTest::addColumn<bool>("tickMeanwhile");
        QTest::newRow("chosen") << "/usr/bin/env" << "/usr/bin/env" << false;
        QTest::newRow("cancelled") << "" << "/bin/alt" << false;
        QTest::newRow("chosen while a tick runs") << "/usr/bin/env" << "/usr/bin/env" << true;
        QTest::newRow("cancelled while a tick runs") << "" << "/bin/alt" << true;
    }
    void theFileDialogWritesPfad()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, pfadAfter);
        QFETCH(bool, tickMeanwhile);
        FixedClock clock(Now0);
        KadenzorStart s;
        OpenDialogRecorder dialogs;
        chosen.isEmpty() ? dialogs.cancel() : dialogs.choose(chosen);
        const QList<int> ids = storeEntries(s.folder.withSeparator(),
                                            {Entry("/bin/alt", Now0 + 1), Entry("/bin/true", Now0 - Second)});
        TfrmKadenzor *f = startShownForm(s);
        QVERIFY(f);
        QVERIFY(gridTo(f, ids[0]));
        QList<db::TDataSetState> statesInside;
        dialogs.whileOpen = [&](const vcl::OpenDialogInfo &) {
            statesInside << f->tblTimer->State();
            if (tickMeanwhile)
                tick(f);
            statesInside << f->tblTimer->State();
        };

        clickCellButton(f, 0, f->dxDBGrid1Pfad, 0);
        QCOMPARE(dialogs.count(), 1);
        QCOMPARE(dialogs.dialogs()[0].Filter, QString("Ausführbar|*.exe;*.bat;*.com;*.cmd|Alle|*.*"));
        QCOMPARE(statesInside, (QList<db::TDataSetState>{db::dsEdit, tickMeanwhile ? db::dsBrowse : db::dsEdit}));
        const bool editing = !chosen.isEmpty() || !tickMeanwhile;
        QCOMPARE(f->tblTimer->State(), editing ? db::dsEdit : db::dsBrowse);
        QCOMPARE(f->tblTimer->RecordIsLocked(), editing);
        QCOMPARE(f->tblTimerPfad->AsString(), pfadAfter);
        QCOMPARE(stored(s.folder.withSeparator(), ids[0], "Pfad"), QVariant("/bin/alt")); // not posted
        QCOMPARE(s.boxes.count(), 0);
        clickNavigator(f, vcl::nbPost);
        QCOMPARE(stored(s.folder.withSeparator(), ids[0], "Pfad"), QVariant(pfadAfter));
        QCOMPARE(stored(s.folder.withSeparator(), ids[1], "Startzeit").toDouble(), tickMeanwhile ? NextNoon : Now0 - Second);
    }

    // A chosen file whose path is longer than the field is refused with a message that names it
    // and the limit: nothing is written, nothing is stored cut, and the row stays in the edit the
    // button began, as after a cancel. A path of exactly 200 characters (one of them outside the
    // BMP) is taken whole.
    void aChosenPathLongerThanTheFieldIsRefused_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<bool>("taken");
        const QString full = QStringLiteral("/tmp/") + QString(194, QChar(u'ä')) + QStringLiteral("\U0001F600");
        QTest::newRow("201 characters") << QStringLiteral("/tmp/") + QString(196, u'x') << false;
        QTest::newRow("200 and one outside the BMP") << full + QStringLiteral("x") << false;
        QTest::newRow("exactly 200") << full << true;
    }
    void aChosenPathLongerThanTheFieldIsRefused()
    {
        QFETCH(QString, chosen);
        QFETCH(bool, taken);
        FixedClock clock(Now0);
        KadenzorStart s;
        OpenDialogRecorder dialogs;
        dialogs.choose(chosen);
        const int id = storeEntries(s.folder.withSeparator(), {Entry("/bin/alt", Now0 + 1)})[0];
        TfrmKadenzor *f = startShownForm(s);
        QVERIFY(f);
        clickCellButton(f, 0, f->dxDBGrid1Pfad, 0);
        QCOMPARE(dialogs.count(), 1);
        QCOMPARE(f->tblTimer->State(), db::dsEdit);
        QCOMPARE(f->tblTimerPfad->AsString(), taken ? chosen : QStringLiteral("/bin/alt"));
        if (taken) {
            QCOMPARE(s.boxes.count(), 0);
        } else {
            QCOMPARE(s.boxes.texts(), QStringList{"Der Pfad ist länger als die erlaubten 200 Zeichen und wird nicht "
                                                  "übernommen:\n\r" + chosen});
            QCOMPARE(s.boxes.boxes()[0].Icon, vcl::TMsgBoxIcon::Warning);
        }
        clickNavigator(f, vcl::nbPost);
        QCOMPARE(stored(s.folder.withSeparator(), id, "Pfad"), QVariant(taken ? chosen : QStringLiteral("/bin/alt")));
    }

    // Typing into a text cell stops at its field's length, counted as the field counts it (a
    // character outside the BMP counts once); the editor shows a stored text whole, so typing at
    // its end never leaves half a character. Keys are typed after End; "<bs>" is Backspace.
    void typingStopsAtTheFieldsLength_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("after");
        const QString full = QString(199, u'a') + QStringLiteral("\U0001F600");
        QTest::newRow("Aktion, typed past 200")
            << "Pfad" << "/bin/a" << QString(250, u'x') << "/bin/a" + QString(194, u'x');
        QTest::newRow("Parameter, typed past 50") << "Paramter" << "-v" << QString(60, u'x') << "-v" + QString(48, u'x');
        QTest::newRow("a full text ending outside the BMP") << "Pfad" << full << "x" << full;
        QTest::newRow("its last character replaced") << "Pfad" << full << "<bs>bc" << QString(199, u'a') + "b";
    }
    void typingStopsAtTheFieldsLength()
    {
        QFETCH(QString, column);
        QFETCH(QString, before);
        QFETCH(QString, keys);
        QFETCH(QString, after);
        FixedClock clock(Now0);
        KadenzorStart s;
        const bool pfad = column == "Pfad";
        Entry entry(pfad ? before : QStringLiteral("/bin/a"), Now0 + 1);
        entry.withParamter(pfad ? QVariant() : before);
        const int id = storeEntries(s.folder.withSeparator(), {entry})[0];
        TfrmKadenzor *f = startShownForm(s);
        QVERIFY(f);
        f->dxDBGrid1->SetFocusedColumn((pfad ? f->dxDBGrid1Pfad : f->dxDBGrid1Parameter)->Index());
        QTest::keyClick(f->dxDBGrid1, Qt::Key_Return);
        auto *editor = qobject_cast<QLineEdit *>(f->dxDBGrid1->InplaceEditor());
        QVERIFY(editor);
        QCOMPARE(editor->text(), before);
        QTest::keyClick(editor, Qt::Key_End);
        if (keys.startsWith("<bs>")) {
            QTest::keyClick(editor, Qt::Key_Backspace);
            keys = keys.mid(4);
        }
        QTest::keyClicks(editor, keys);
        QCOMPARE(editor->text(), after);
        clickNavigator(f, vcl::nbPost);
        QCOMPARE(s.boxes.count(), 0);
        QCOMPARE(stored(s.folder.withSeparator(), id, pfad ? "Pfad" : "Paramter"), QVariant(after));
    }

    // On a schedule without rows the dialog's edit begins a new row, which a cancel leaves open.
    void aCancelledDialogOnAnEmptyScheduleLeavesTheNewRowOpen()
    {
        FixedClock clock(Now0);
        KadenzorStart s;
        OpenDialogRecorder dialogs;
        dialogs.cancel();
        TfrmKadenzor *f = startShownForm(s);
        QVERIFY(f);
        f->dxDBGrid1PfadButtonClick(f->dxDBGrid1Pfad, 0); // no cell to click on
        QCOMPARE(dialogs.count(), 1);
        QCOMPARE(f->tblTimer->State(), db::dsInsert);
        QCOMPARE(f->tblTimerWindowState->AsString(), QString("Standard"));
        QVERIFY(f->tblTimerPfad->IsNull());
    }

    // The down-arrow button shows the keyword list directly under the focused row's "Aktion"
    // cell, as wide as the cell, and hides it again. A pick writes the keyword (not posted),
    // hides the list, and the forced keyword is then drawn on red.
    void theKeywordListDropsUnderTheCellAndAPickWritesPfad_data()
    {
        QTest::addColumn<QString>("open");
        QTest::newRow("mouse on the down-arrow button") << "mouse";
        QTest::newRow("Alt+Down in the cell") << "alt+down";
    }
    void theKeywordListDropsUnderTheCellAndAPickWritesPfad()
    {
        QFETCH(QString, open);
        FixedClock clock(Now0);
        KadenzorStart s;
        const QList<int> ids = storeEntries(s.folder.withSeparator(),
                                            {Entry("/bin/a", Now0 + 1), Entry("/bin/b", Now0 + 1), Entry("/bin/c", Now0 + 1)});
        TfrmKadenzor *f = startShownForm(s);
        QVERIFY(f);
        auto press = [&] {
            if (open == "mouse") {
                clickCellButton(f, 1, f->dxDBGrid1Pfad, 1);
            } else {
                f->dxDBGrid1->SetFocusedColumn(f->dxDBGrid1Pfad->Index());
                QTest::keyClick(f->dxDBGrid1, Qt::Key_Down, Qt::AltModifier);
            }
        };
        if (open != "mouse")
            QVERIFY(gridTo(f, ids[1]));
        press();
        QVERIFY(f->ListBox->Visible());
        QCOMPARE(f->dxDBGrid1->FocusedNumber(), 1);
        // Placed by the cell's rectangle inside the grid; on the screen that is right under the
        // cell, shifted by the grid's border only.
        const QRect cell = f->dxDBGrid1->CellRect(f->dxDBGrid1->FocusedNode(), 2);
        QCOMPARE(f->ListBox->geometry(), QRect(cell.left(), cell.top() + cell.height(), cell.width(), 57));
        const QRect onScreen(f->dxDBGrid1->viewport()->mapTo(f, cell.topLeft() - f->dxDBGrid1->viewport()->pos()),
                             cell.size());
        const int border = f->dxDBGrid1->frameWidth();
        QVERIFY(qAbs(f->ListBox->mapTo(f, QPoint(0, 0)).y() - (onScreen.top() + onScreen.height())) <= border);
        QVERIFY(qAbs(f->ListBox->mapTo(f, QPoint(0, 0)).x() - onScreen.left()) <= border);
        QVERIFY(f->ListBox->isVisible() && f->ListBox->parentWidget() == f);
        press();
        QVERIFY(!f->ListBox->Visible());
        press();
        QVERIFY(f->ListBox->Visible());

        // A click on "Neustart hart" (item 3).
        const QRect item = f->ListBox->visualItemRect(f->ListBox->item(3));
        QTest::mouseClick(f->ListBox->viewport(), Qt::LeftButton, {}, item.center());
        QVERIFY(!f->ListBox->Visible());
        QCOMPARE(f->tblTimer->State(), db::dsEdit);
        QCOMPARE(f->tblTimerPfad->AsString(), QString("Neustart hart"));
        QCOMPARE(stored(s.folder.withSeparator(), ids[1], "Pfad"), QVariant("/bin/b"));
        QCOMPARE(cellBackground(f, 1), QColor(255, 51, 51));
        QCOMPARE(s.boxes.count(), 0);
    }

    // A change of the focused column hides the list; the grid losing the focus does not.
    void aChangeOfColumnHidesTheKeywordList()
    {
        FixedClock clock(Now0);
        KadenzorStart s;
        storeEntries(s.folder.withSeparator(), {Entry("/bin/a", Now0 + 1), Entry("/bin/b", Now0 + 1)});
        TfrmKadenzor *f = startShownForm(s);
        QVERIFY(f);
        clickCellButton(f, 0, f->dxDBGrid1Pfad, 1);
        QVERIFY(f->ListBox->Visible());
        f->edMail->setFocus();
        QVERIFY(f->ListBox->Visible());
        clickCell(f, 0, f->dxDBGrid1Parameter);
        QVERIFY(!f->ListBox->Visible());
        clickCellButton(f, 0, f->dxDBGrid1Pfad, 1);
        QVERIFY(f->ListBox->Visible());
        QTest::keyClick(f->dxDBGrid1, Qt::Key_Tab);
        QVERIFY(!f->ListBox->Visible());
    }

    // The rows went while the list stayed open (another program deleted them, then a refresh):
    // the grid has no focused column, and a pick writes the keyword into Pfad of a new row.
    void aPickWithoutAFocusedColumnWritesPfad()
    {
        FixedClock clock(Now0);
        KadenzorStart s;
        const int id = storeEntries(s.folder.withSeparator(), {Entry("/bin/a", Now0 + 1)})[0];
        TfrmKadenzor *f = startShownForm(s);
        QVERIFY(f);
        clickCellButton(f, 0, f->dxDBGrid1Pfad, 1);
        QVERIFY(f->ListBox->Visible());
        Peer peer(s.folder.withSeparator());
        QCOMPARE(peer.run(QStringLiteral("edit %1").arg(id)), QString("ok"));
        QCOMPARE(peer.run("delete"), QString("ok"));
        clickNavigator(f, vcl::nbRefresh);
        QVERIFY(f->ListBox->Visible());
        QCOMPARE(f->dxDBGrid1->FocusedColumn(), -1);

        QTest::mouseClick(f->ListBox->viewport(), Qt::LeftButton, {},
                          f->ListBox->visualItemRect(f->ListBox->item(2)).center());
        QVERIFY(!f->ListBox->Visible());
        QCOMPARE(f->tblTimer->State(), db::dsInsert);
        QCOMPARE(f->tblTimerPfad->AsString(), QString("Neustart"));
        QVERIFY(f->tblTimerWochentag->IsNull());
        QCOMPARE(f->tblTimerAktiv->AsString(), QString("Y"));
    }

    // A rebuild of the grid's rows keeps the focused entry and column: a header click that
    // sorts, a row another program added (seen at the navigator's refresh or a tick's), a tick
    // that moves the rows of a sorted grid. The column does not change, so the keyword list stays
    // open, and a pick writes the keyword into Pfad of the focused entry, never into Wochentag.
    void aRebuildOfTheRowsKeepsTheFocusedCell_data()
    {
        QTest::addColumn<QString>("rebuild");
        QTest::addColumn<bool>("sorted");
        QTest::newRow("a header click sorts") << "header" << false;
        QTest::newRow("a header click turns the order") << "header" << true;
        QTest::newRow("another program adds a row; the navigator's refresh") << "peer refresh" << false;
        QTest::newRow("another program adds a row; a tick") << "peer tick" << false;
        QTest::newRow("sorted: another program adds a row; a tick") << "peer tick" << true;
        QTest::newRow("sorted: a tick moves the rows") << "tick" << true;
    }
    void aRebuildOfTheRowsKeepsTheFocusedCell()
    {
        QFETCH(QString, rebuild);
        QFETCH(bool, sorted);
        FixedClock clock(Now0);
        KadenzorStart s;
        // Sorted by Startzeit: the due entry first; the tick moves it behind the focused one.
        const QList<int> ids = storeEntries(s.folder.withSeparator(),
                                            {Entry("/bin/true", Now0 - Second).withParamter("c"),
                                             Entry("/bin/b", Now0 + 0.5).withParamter("a"),
                                             Entry("/bin/c", Now0 + 2).withParamter("b")});
        TfrmKadenzor *f = startShownForm(s);
        QVERIFY(f);
        if (sorted)
            clickHeader(f, rebuild == "header" ? f->dxDBGrid1Parameter : f->dxDBGrid1Startzeit);
        clickCellButton(f, gridRowOf(f, ids[1]), f->dxDBGrid1Pfad, 1);
        QVERIFY(f->ListBox->Visible());
        QCOMPARE(f->tblTimerID->AsInteger(), ids[1]);
        const int rowBefore = f->dxDBGrid1->FocusedNumber();
        int columnChanges = 0;
        const vcl::TChangeColumnEvent bound = f->dxDBGrid1->OnChangeColumn;
        f->dxDBGrid1->OnChangeColumn = [&](QObject *sender, vcl::TdxTreeListNode *node, int column) {
            ++columnChanges;
            bound(sender, node, column);
        };

        std::unique_ptr<Peer> peer;
        if (rebuild.startsWith("peer")) {
            peer = std::make_unique<Peer>(s.folder.withSeparator());
            QCOMPARE(peer->append("/bin/neu", Now0 - 1, "N"), QString("ok")); // inactive; sorted first
        }
        if (rebuild == "header")
            clickHeader(f, f->dxDBGrid1Parameter);
        else if (rebuild.endsWith("refresh"))
            clickNavigator(f, vcl::nbRefresh);
        else
            tick(f);
        QCOMPARE(f->dxDBGrid1->model()->rowCount(), peer ? 4 : 3);
        if (rebuild == "header" || rebuild == "tick")
            QVERIFY(f->dxDBGrid1->FocusedNumber() != rowBefore); // the focused entry moved

        QCOMPARE(columnChanges, 0);
        QVERIFY(f->ListBox->Visible());
        QCOMPARE(f->dxDBGrid1->FocusedColumn(), f->dxDBGrid1Pfad->Index());
        QCOMPARE(gridValue(f, f->dxDBGrid1->FocusedNumber(), f->dxDBGrid1ID).toInt(), ids[1]);
        QCOMPARE(f->tblTimerID->AsInteger(), ids[1]);
        QTest::mouseClick(f->ListBox->viewport(), Qt::LeftButton, {},
                          f->ListBox->visualItemRect(f->ListBox->item(3)).center());
        QCOMPARE(f->tblTimerPfad->AsString(), QString("Neustart hart"));
        QCOMPARE(f->tblTimerWochentag->AsString(), QString("Jeden Tag"));
        clickNavigator(f, vcl::nbPost);
        QCOMPARE(s.boxes.count(), 0);
        QCOMPARE(stored(s.folder.withSeparator(), ids[1], "Pfad"), QVariant("Neustart hart"));
        QCOMPARE(stored(s.folder.withSeparator(), ids[1], "Wochentag"), QVariant("Jeden Tag"));
    }

    // A tick's refresh posts the row while the user types into one of its cells: the editor
    // stays open on that row (a new row is a stored one now) with its caret where it was, so
    // what is typed after the tick goes on from there and reaches the row as well.
    void typingGoesOnThroughATicksRefresh_data()
    {
        QTest::addColumn<bool>("newRow");
        QTest::addColumn<bool>("sorted");
        QTest::newRow("an entry") << false << false;
        QTest::newRow("a new row") << true << false;
        QTest::newRow("a new row, sorted by Aktion") << true << true;
    }
    void typingGoesOnThroughATicksRefresh()
    {
        QFETCH(bool, newRow);
        QFETCH(bool, sorted);
        FixedClock clock(Now0);
        KadenzorStart s;
        const QList<int> ids = storeEntries(s.folder.withSeparator(), {Entry("/bin/true", Now0 - Second),
                                                                       Entry("/bin/b", Now0 + 1)});
        TfrmKadenzor *f = startShownForm(s);
        QVERIFY(f);
        if (sorted)
            clickHeader(f, f->dxDBGrid1Pfad);
        if (newRow) {
            QTest::keyClick(f->dxDBGrid1, Qt::Key_Insert);
            f->tblTimerWochentag->SetAsString("Jeden Tag");
            f->tblTimerUhrzeit->SetAsDateTime(0.5);
            f->tblTimerPfad->SetAsString("/bin/a");
        } else {
            QVERIFY(gridTo(f, ids[1]));
        }
        typeInto(f, f->dxDBGrid1Parameter, QStringLiteral("ab"));
        tick(f);
        QCOMPARE(f->tblTimer->State(), db::dsBrowse);
        QVERIFY(f->dxDBGrid1->Editing());
        const int id = f->tblTimerID->AsInteger();
        QVERIFY(newRow ? id > ids[1] : id == ids[1]);
        QCOMPARE(stored(s.folder.withSeparator(), id, "Paramter"), QVariant("ab"));
        QTest::keyClicks(f->dxDBGrid1->InplaceEditor(), QStringLiteral("cd"));
        clickNavigator(f, vcl::nbPost);
        QCOMPARE(s.boxes.count(), 0);
        QCOMPARE(stored(s.folder.withSeparator(), id, "Paramter"), QVariant("abcd"));
    }

    // A header click sorts and keeps the focused entry and column, in both orders and by
    // another column: it selects no column of its own.
    void aHeaderClickKeepsTheFocusedCell()
    {
        FixedClock clock(Now0);
        KadenzorStart s;
        const QList<int> ids = storeEntries(s.folder.withSeparator(),
                                            {Entry("/bin/a", Now0 + 3).withParamter("b"),
                                             Entry("/bin/b", Now0 + 2).withParamter("c"),
                                             Entry("/bin/c", Now0 + 1).withParamter("a")});
        TfrmKadenzor *f = startShownForm(s);
        QVERIFY(f);
        clickCell(f, 1, f->dxDBGrid1Uhrzeit);
        QTest::keyClick(f->dxDBGrid1, Qt::Key_Escape); // no editor: the plain cell
        QCOMPARE(f->tblTimerID->AsInteger(), ids[1]);
        for (vcl::TdxDBGridColumn *column : std::initializer_list<vcl::TdxDBGridColumn *>{f->dxDBGrid1Startzeit, f->dxDBGrid1Startzeit, f->dxDBGrid1Parameter}) {
            clickHeader(f, column);
            QCOMPARE(f->dxDBGrid1->FocusedColumn(), f->dxDBGrid1Uhrzeit->Index());
            QCOMPARE(f->tblTimerID->AsInteger(), ids[1]);
            QCOMPARE(gridValue(f, f->dxDBGrid1->FocusedNumber(), f->dxDBGrid1ID).toInt(), ids[1]);
        }
        QCOMPARE(gridRowOf(f, ids[1]), 2); // by Parameter: c last
        QCOMPARE(f->tblTimer->State(), db::dsBrowse);
    }

    // Only the two forced keywords, exactly, are drawn white on red, also in the focused cell.
    void theForcedKeywordsAreDrawnOnRed_data()
    {
        QTest::addColumn<QString>("pfad");
        QTest::addColumn<bool>("red");
        QTest::newRow("herunterfahren hart") << "herunterfahren hart" << true;
        QTest::newRow("Neustart hart") << "Neustart hart" << true;
        QTest::newRow("herunterfahren") << "herunterfahren" << false;
        QTest::newRow("Neustart") << "Neustart" << false;
        QTest::newRow("neustart hart") << "neustart hart" << false;
        QTest::newRow("Neustart hart after a blank") << " Neustart hart" << false;
        QTest::newRow("a file") << "/bin/true" << false;
    }
    void theForcedKeywordsAreDrawnOnRed()
    {
        QFETCH(QString, pfad);
        QFETCH(bool, red);
        FixedClock clock(Now0);
        KadenzorStart s;
        storeEntries(s.folder.withSeparator(), {Entry(pfad, Now0 + 1), Entry(pfad, Now0 + 1)});
        TfrmKadenzor *f = startShownForm(s);
        QVERIFY(f);
        f->dxDBGrid1->SetFocusedColumn(f->dxDBGrid1Pfad->Index()); // row 0: focused and selected
        QVERIFY(f->dxDBGrid1->hasFocus());
        for (int row = 0; row < 2; ++row) {
            QCOMPARE(cellBackground(f, row) == QColor(255, 51, 51), red);
            if (red)
                QVERIFY(cellHasWhiteInk(f, row));
        }
    }

    // ---- "Startzeit berechnen" ----

    // On a row that is not being edited: from now, whatever nacholen says, posted at once; the
    // table lock is gone afterwards.
    void startzeitBerechnenCountsFromNowAndPosts_data()
    {
        QTest::addColumn<QVariant>("startzeit");
        QTest::addColumn<QVariant>("nacholen");
        QTest::newRow("past, nacholen Y") << QVariant(45362.5) << QVariant("Y");
        QTest::newRow("future") << QVariant(Now0 + 3) << QVariant();
        QTest::newRow("empty") << QVariant() << QVariant("Y");
    }
    void startzeitBerechnenCountsFromNowAndPosts()
    {
        QFETCH(QVariant, startzeit);
        QFETCH(QVariant, nacholen);
        FixedClock clock(Now0);
        KadenzorStart s;
        const QList<int> ids = storeEntries(s.folder.withSeparator(), {Entry("/bin/a", startzeit).withNacholen(nacholen),
                                                                       Entry("/bin/b", Now0 + 1)});
        TfrmKadenzor *f = startShownForm(s);
        QVERIFY(f);
        QVERIFY(gridTo(f, ids[0]));
        QTest::mouseClick(f->Button1, Qt::LeftButton);
        QCOMPARE(s.boxes.count(), 0);
        QCOMPARE(f->tblTimer->State(), db::dsBrowse);
        QCOMPARE(stored(s.folder.withSeparator(), ids[0], "Startzeit").toDouble(), NextNoon);
        QCOMPARE(gridValue(f, gridRowOf(f, ids[0]), f->dxDBGrid1Startzeit).toDouble(), NextNoon);
        // Unlocked: the tick's view can edit every row again.
        f->tblTimer2->Refresh();
        f->tblTimer2->Last();
        QVERIFY(!f->tblTimer2->RecordIsLocked());
    }

    // A new row with its required fields filled is not waited for: it gets its start and is
    // posted. On a schedule without rows the press begins a new row, whose empty rule fails the
    // computation; the table is unlocked all the same and the new row stays open.
    void startzeitBerechnenOnANewRow_data()
    {
        QTest::addColumn<bool>("filled");
        QTest::newRow("new row, filled in") << true;
        QTest::newRow("schedule without rows") << false;
    }
    void startzeitBerechnenOnANewRow()
    {
        QFETCH(bool, filled);
        FixedClock clock(Now0);
        KadenzorStart s;
        TfrmKadenzor *f = startShownForm(s);
        QVERIFY(f);
        if (filled) {
            clickNavigator(f, vcl::nbInsert);
            f->tblTimerWochentag->SetAsString("Jeden Tag");
            f->tblTimerUhrzeit->SetAsDateTime(0.5);
            f->tblTimerPfad->SetAsString("/bin/neu");
        }
        QTest::mouseClick(f->Button1, Qt::LeftButton);
        if (filled) {
            QCOMPARE(s.boxes.count(), 0);
            QCOMPARE(f->tblTimer->State(), db::dsBrowse);
            QCOMPARE(stored(s.folder.withSeparator(), f->tblTimerID->AsInteger(), "Startzeit").toDouble(), NextNoon);
        } else {
            QCOMPARE(s.boxes.texts(), QStringList{"Ungültige Variant-Typumwandlung"});
            QCOMPARE(f->tblTimer->State(), db::dsInsert);
            QCOMPARE(f->tblTimerAktiv->AsString(), QString("Y"));
            // Unlocked: another table object can lock the whole table.
            f->tblTimer2->LockTable();
            f->tblTimer2->UnlockTable();
        }
    }

    // While the current row holds an edit of its own, the press waits and the window stays
    // usable; the edit's end lets it go on, on the row that is current then: the row moved to,
    // or the row that a tick's refresh posted.
    void startzeitBerechnenWaitsForTheRowsOwnEdit_data()
    {
        QTest::addColumn<QString>("end");
        QTest::newRow("moved to the next row") << "down";
        QTest::newRow("cancelled with Esc") << "esc";
        QTest::newRow("posted by a tick's refresh") << "tick";
    }
    void startzeitBerechnenWaitsForTheRowsOwnEdit()
    {
        QFETCH(QString, end);
        FixedClock clock(Now0);
        KadenzorStart s;
        const QList<int> ids = storeEntries(s.folder.withSeparator(),
                                            {Entry("/bin/a", Now0 + 3), Entry("/bin/b", Now0 + 3),
                                             Entry("/bin/true", Now0 - Second)});
        TfrmKadenzor *f = startShownForm(s);
        QVERIFY(f);
        QVERIFY(gridTo(f, ids[0]));
        typeInto(f, f->dxDBGrid1Parameter, QStringLiteral("neu"));
        QCOMPARE(f->tblTimer->State(), db::dsEdit);

        QTimer::singleShot(20000, f, [&] { s.app.Terminate(); }); // a wait that never ends fails
        bool waited = false;
        QTimer::singleShot(50, f, [&] {
            // Inside the wait: nothing has happened yet, and the grid takes keys.
            waited = f->tblTimer->State() == db::dsEdit
                     && stored(s.folder.withSeparator(), ids[0], "Startzeit").toDouble() == Now0 + 3;
            if (end == "down")
                QTest::keyClick(f->dxDBGrid1, Qt::Key_Down);
            else if (end == "esc")
                QTest::keyClick(f->dxDBGrid1, Qt::Key_Escape), QTest::keyClick(f->dxDBGrid1, Qt::Key_Escape);
            else
                tick(f);
        });
        QTest::mouseClick(f->Button1, Qt::LeftButton);
        QVERIFY(waited);
        QCOMPARE(s.boxes.count(), 0);
        QCOMPARE(f->tblTimer->State(), db::dsBrowse);
        const int computed = end == "down" ? ids[1] : ids[0];
        const int other = end == "down" ? ids[0] : ids[1];
        QCOMPARE(stored(s.folder.withSeparator(), computed, "Startzeit").toDouble(), NextNoon);
        QCOMPARE(stored(s.folder.withSeparator(), other, "Startzeit").toDouble(), Now0 + 3);
        QCOMPARE(stored(s.folder.withSeparator(), ids[0], "Paramter"), end == "esc" ? QVariant() : QVariant("neu"));
        QCOMPARE(stored(s.folder.withSeparator(), ids[2], "Startzeit").toDouble(), end == "tick" ? NextNoon : Now0 - Second);
    }

    // Another program holds the row's lock: the press waits for it, and the other program's
    // change is kept under the new start. A lock held longer than the engine's own lock wait
    // ends the press with the engine's lock error, and nothing changes.
    void startzeitBerechnenWaitsForAnotherProgram_data()
    {
        QTest::addColumn<bool>("released");
        QTest::newRow("released within the wait") << true;
        QTest::newRow("held too long") << false;
    }
    void startzeitBerechnenWaitsForAnotherProgram()
    {
        QFETCH(bool, released);
        FixedClock clock(Now0);
        KadenzorStart s;
        const QList<int> ids = storeEntries(s.folder.withSeparator(), {Entry("/bin/a", Now0 - 1), Entry("/bin/b", Now0 + 1)});
        TfrmKadenzor *f = startShownForm(s);
        QVERIFY(f);
        // The engine's wait: 15 x 20 ms for a lock held too long; 15 x 2 s, which no busy machine
        // uses up, for one released after 100 ms.
        f->DBISAMSession1->LockWaitTime = released ? 2000 : 20;
        QVERIFY(gridTo(f, ids[0]));
        Peer peer(s.folder.withSeparator());
        QCOMPARE(peer.run(QStringLiteral("edit %1").arg(ids[0])), QString("ok"));
        QTimer::singleShot(20000, f, [&] { s.app.Terminate(); }); // a wait that never ends fails
        QStringList answers;
        if (released)
            QTimer::singleShot(100, f, [&] { answers << peer.run("settext Paramter anders") << peer.run("post"); });

        QElapsedTimer waited;
        waited.start();
        QTest::mouseClick(f->Button1, Qt::LeftButton);
        const qint64 ms = waited.elapsed();
        QCOMPARE(f->tblTimer->State(), db::dsBrowse);
        if (released) {
            QCOMPARE(answers, QStringList({"ok", "ok"}));
            QCOMPARE(s.boxes.count(), 0);
            QCOMPARE(stored(s.folder.withSeparator(), ids[0], "Startzeit").toDouble(), NextNoon);
            QCOMPARE(stored(s.folder.withSeparator(), ids[0], "Paramter"), QVariant("anders"));
        } else {
            QVERIFY2(ms >= 300, qPrintable(QString::number(ms)));
            QCOMPARE(s.boxes.count(), 1);
            QVERIFY2(s.boxes.last().Text.contains("10258"), qPrintable(s.boxes.last().Text));
            QCOMPARE(stored(s.folder.withSeparator(), ids[0], "Startzeit").toDouble(), Now0 - 1);
            QCOMPARE(peer.run("post"), QString("ok")); // the other program still holds its edit
            f->tblTimer2->LockTable();                  // and this one holds no table lock
            f->tblTimer2->UnlockTable();
        }
    }

    // Closing the window or the end of the desktop session ends the wait at once; the press then
    // changes nothing, and the row's own edit is left as it is.
    void theEndOfTheProgramEndsTheWait_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("the window closes") << "close";
        QTest::newRow("the session ends") << "session";
    }
    void theEndOfTheProgramEndsTheWait()
    {
        QFETCH(QString, how);
        FixedClock clock(Now0);
        KadenzorStart s;
        const QList<int> ids = storeEntries(s.folder.withSeparator(), {Entry("/bin/a", Now0 - 1), Entry("/bin/b", Now0 + 1)});
        TfrmKadenzor *f = startShownForm(s);
        QVERIFY(f);
        QVERIFY(gridTo(f, ids[0]));
        typeInto(f, f->dxDBGrid1Parameter, QStringLiteral("neu"));
        f->DBISAMSession1->LockWaitTime = 2000; // the longest timed wait of a press: 15 x 2 s
        QElapsedTimer sinceEnd;
        QTimer::singleShot(100, f, [&] {
            sinceEnd.start();
            if (how == "close") {
                f->Close();
            } else {
                QEvent quit(QEvent::Quit);
                QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
            }
        });
        QTest::mouseClick(f->Button1, Qt::LeftButton);
        QVERIFY(sinceEnd.isValid());
        // At once, not after a wait: only waiting out the engine's lock wait could take this long.
        QVERIFY2(sinceEnd.elapsed() < 15000, qPrintable(QString::number(sinceEnd.elapsed())));
        QVERIFY(s.app.Terminated());
        QCOMPARE(f->tblTimer->State(), db::dsEdit);
        QCOMPARE(stored(s.folder.withSeparator(), ids[0], "Startzeit").toDouble(), Now0 - 1);
        QVERIFY(stored(s.folder.withSeparator(), ids[0], "Paramter").isNull());
        f->tblTimer2->Last(); // no table lock was taken
        QVERIFY(!f->tblTimer2->RecordIsLocked());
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
        FixedClock clock(Now0);
        KadenzorStart s;
        s.folder.write(QStringLiteral("Wendelmark.ini"), "[App]\naktiviert=1\n");
        storeEntries(s.folder.withSeparator(), {Entry("/bin/true", Now0 - 1), Entry("/bin/false", Now0 + 1),
                                                Entry("/bin/true", Now0 + 1)});
        TfrmKadenzor *f = startShownForm(s);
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
        return runPeer(QString::fromLocal8Bit(argv[2]));
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestEditing test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_editing.moc"
