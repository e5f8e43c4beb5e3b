// The grid's weekday and start-time pop-ups on the main window, with real tables in a temporary
// program folder and a fixed clock: the checks that every opening sets from the row, clicks that
// keep "Jeden Tag" and "Monatlich" alone, the rule text written at closing, the calendar and time
// editor preset from the row or from now, the time editor's refusal of a past appointment, and
// the start time written at closing with the warning and the proposal for a past one. The
// pop-ups are opened with the cells' drop-down buttons or the keys (F4, Alt+Down) and driven
// through their own controls, by mouse and keys; a tick runs while a pop-up is open, also in a
// grid sorted by a header click and after a second process (this program with --peer) added a
// row. The pop-up's controls keep the form's font under a larger desktop font.
#include "ScheduleFixture.h"

#include "rtl/Clock.h"

#include <QApplication>
#include <QToolButton>
#include <QToolTip>
#include <QScopeGuard>
#include <QtTest>

namespace {

using namespace wmtest;

const QString PastMessage = QStringLiteral("Termin darf nicht in der Vergangenheit liegen");

// The checked items of the weekday list, as their indices joined by commas.
QString checkedItems(TfrmKadenzor *f)
{
    QStringList checked;
    for (int i = 0; i < f->chkWochentag->Count(); ++i)
        if (f->chkWochentag->ItemChecked(i))
            checked << QString::number(i);
    return checked.join(u',');
}

void clickItem(TfrmKadenzor *f, int index)
{
    const QRect r = f->chkWochentag->visualItemRect(f->chkWochentag->item(index));
    QTest::mouseClick(f->chkWochentag->viewport(), Qt::LeftButton, {}, r.center());
}

// Opens the pop-up of a row's cell with the cell's drop-down button.
bool openPopup(TfrmKadenzor *f, int row, vcl::TdxDBGridPopupColumn *column)
{
    clickCellButton(f, row, column, 0);
    return f->dxDBGrid1->PopupOpen() && column->PopupControl()->isVisible();
}

// The open pop-up's window becomes the active one, as the window manager makes it on a display.
QWidget *activatePopup(TfrmKadenzor *f)
{
    QWidget *window = (f->chkWochentag->isVisible() ? static_cast<QWidget *>(f->chkWochentag) : f->pnlZeit)->window();
    QApplication::setActiveWindow(window);
    return QApplication::focusWidget();
}

// Closes the open pop-up with the close button of its bar.
void closePopup(TfrmKadenzor *f)
{
    QWidget *control = f->chkWochentag->isVisible() ? static_cast<QWidget *>(f->chkWochentag) : f->pnlZeit;
    for (QToolButton *b : control->window()->findChildren<QToolButton *>())
        if (b->text() == QStringLiteral("×")) {
            QTest::mouseClick(b, Qt::LeftButton);
            return;
        }
    QFAIL("no pop-up with a close button is open");
}

// The text that the cell's editor holds.
QString cellText(TfrmKadenzor *f)
{
    auto *line = qobject_cast<QLineEdit *>(f->dxDBGrid1->InplaceEditor());
    return line ? line->text() : QStringLiteral("<no editor>");
}

} // namespace

class TestPopups : public QObject {
    Q_OBJECT

private slots:
    // ---- the weekday pop-up ----

    // Every opening sets all nine checks from the row's rule by a case-sensitive search, also
    // after an opening on another row left others checked. Closing without a click writes the
    // rule as the list shows it; a rule already in that form changes nothing and starts no edit.
    void theWeekdayListOpensOnTheRowsRule_data()
    {
        QTest::addColumn<QString>("rule");
        QTest::addColumn<QString>("checked");
        QTest::addColumn<QString>("written");
        QTest::newRow("Mo, Mi, Fr run together") << "MoMiFr" << "0,2,4" << "MoMiFr";
        QTest::newRow("Montag") << "Montag" << "0" << "Mo";
        QTest::newRow("Mo-Fr: Monday and Friday") << "Mo-Fr" << "0,4" << "MoFr";
        QTest::newRow("Sa+So") << "Sa+So" << "5,6" << "SaSo";
        QTest::newRow("a day in small letters") << "montag" << "" << "";
        QTest::newRow("Monatlich checks Monday too") << "Monatlich" << "0,8" << "Monatlich";
        QTest::newRow("Jeden Tag") << "Jeden Tag" << "7" << "Jeden Tag";
        QTest::newRow("all seven days") << "MoDiMiDoFrSaSo" << "0,1,2,3,4,5,6" << "MoDiMiDoFrSaSo";
    }
    void theWeekdayListOpensOnTheRowsRule()
    {
        QFETCH(QString, rule);
        QFETCH(QString, checked);
        QFETCH(QString, written);
        FixedClock clock(Now0);
        KadenzorStart s;
        const QList<int> ids = storeEntries(s.folder.withSeparator(), {Entry("/bin/a", Now0 + 1).withWochentag("DiDoSaSo"),
                                                                       Entry("/bin/b", Now0 + 1).withWochentag(rule)});
        TfrmKadenzor *f = startShownForm(s);
        QVERIFY(f);
        QVERIFY(openPopup(f, 0, f->dxDBGrid1Wochentag));
        QCOMPARE(checkedItems(f), QString("1,3,5,6"));
        closePopup(f);
        QCOMPARE(f->tblTimer->State(), db::dsBrowse);

        QVERIFY(openPopup(f, 1, f->dxDBGrid1Wochentag));
        QCOMPARE(checkedItems(f), checked);
        closePopup(f);
        QVERIFY(!f->dxDBGrid1->PopupOpen());
        QCOMPARE(cellText(f), written);
        QCOMPARE(f->tblTimer->State(), written == rule ? db::dsBrowse : db::dsEdit);
        QCOMPARE(f->tblTimerWochentag->AsString(), written);
        QCOMPARE(stored(s.folder.withSeparator(), ids[1], "Wochentag"), QVariant(rule));
        QCOMPARE(s.boxes.count(), 0);
    }

    // Clicks keep "Jeden Tag" and "Monatlich" alone; a day clicked ends both. Closing writes the
    // codes of the checked days in list order, or the whole rule, "Monatlich" first.
    void clicksKeepTheWholeRulesAlone_data()
    {
        QTest::addColumn<QString>("rule");
        QTest::addColumn<QList<int>>("clicks");
        QTest::addColumn<QString>("checked");
        QTest::addColumn<QString>("written");
        QTest::newRow("a click on a checked Jeden Tag") << "Jeden Tag" << QList<int>{7} << "7" << "Jeden Tag";
        QTest::newRow("a click on a checked Monatlich") << "Monatlich" << QList<int>{8} << "8" << "Monatlich";
        QTest::newRow("Monatlich, then Mittwoch") << "Monatlich" << QList<int>{2} << "0,2" << "MoMi";
        QTest::newRow("Jeden Tag, then Dienstag") << "Jeden Tag" << QList<int>{1} << "1" << "Di";
        QTest::newRow("days, then Jeden Tag") << "MoFr" << QList<int>{7} << "7" << "Jeden Tag";
        QTest::newRow("days, then Monatlich") << "MoFr" << QList<int>{8} << "8" << "Monatlich";
        QTest::newRow("every day clicked: seven codes") << "Mo" << QList<int>{1, 2, 3, 4, 5, 6} << "0,1,2,3,4,5,6"
                                                         << "MoDiMiDoFrSaSo";
        QTest::newRow("the only day unchecked") << "Mo" << QList<int>{0} << "" << "";
    }
    void clicksKeepTheWholeRulesAlone()
    {
        QFETCH(QString, rule);
        QFETCH(QList<int>, clicks);
        QFETCH(QString, checked);
        QFETCH(QString, written);
        FixedClock clock(Now0);
        KadenzorStart s;
        storeEntries(s.folder.withSeparator(), {Entry("/bin/a", Now0 + 1).withWochentag(rule)});
        TfrmKadenzor *f = startShownForm(s);
        QVERIFY(f);
        QVERIFY(openPopup(f, 0, f->dxDBGrid1Wochentag));
        for (int item : clicks)
            clickItem(f, item);
        QCOMPARE(checkedItems(f), checked);
        closePopup(f);
        QCOMPARE(f->tblTimerWochentag->AsString(), written);

        // The row is posted with the navigator: an empty rule is refused.
        clickNavigator(f, vcl::nbPost);
        if (written.isEmpty()) {
            QCOMPARE(s.boxes.texts(), QStringList{"Feld 'Wochentag' muß einen Wert haben"});
            QCOMPARE(f->tblTimer->State(), db::dsEdit);
        } else {
            QCOMPARE(s.boxes.count(), 0);
            QCOMPARE(stored(s.folder.withSeparator(), f->tblTimerID->AsInteger(), "Wochentag"),
                     written == rule ? QVariant(rule) : QVariant(written));
        }
    }

    // ---- the start-time pop-up ----

    // It opens on the row's start when that lies ahead, otherwise on now.
    void theStartTimePanelOpensOnTheStartOrOnNow_data()
    {
        QTest::addColumn<QVariant>("startzeit");
        QTest::addColumn<double>("shown");
        const double ahead = 45366.0 + 7.5 / 24 + 12 * Second; // Friday 15 March 2024, 07:30:12
        QTest::newRow("empty") << QVariant() << Now0 + 0.25 * Second;
        QTest::newRow("past") << QVariant(Now0 - 3) << Now0 + 0.25 * Second;
        QTest::newRow("ahead") << QVariant(ahead) << ahead;
    }
    void theStartTimePanelOpensOnTheStartOrOnNow()
    {
        QFETCH(QVariant, startzeit);
        QFETCH(double, shown);
        FixedClock clock(Now0 + 0.25 * Second);
        KadenzorStart s;
        storeEntries(s.folder.withSeparator(), {Entry("/bin/a", startzeit)});
        TfrmKadenzor *f = startShownForm(s);
        QVERIFY(f);
        f->Calendar->SetDate(40000);
        f->edZeit->SetTime(0.1);
        QVERIFY(openPopup(f, 0, f->dxDBGrid1Startzeit));
        QCOMPARE(f->Calendar->Date(), rtl::DateOf(shown));
        QCOMPARE(qRound((f->edZeit->Time() - rtl::TimeOf(shown)) * 86400 * 1000), 0);
        QVERIFY(f->pnlZeit->isVisible());
        closePopup(f);
    }

    // Leaving the time editor for another control of the panel with a time before now (on
    // today's date) is refused: the editor keeps the focus and its last time, and the default
    // error display shows the text. A time ahead passes.
    void theTimeEditorRefusesAPastAppointment_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("refused");
        QTest::newRow("one second before now") << "12:59:59" << true;
        QTest::newRow("now itself") << "13:00:00" << false;
        QTest::newRow("one second after now") << "13:00:01" << false;
    }
    void theTimeEditorRefusesAPastAppointment()
    {
        QFETCH(QString, typed);
        QFETCH(bool, refused);
        FixedClock clock(Now0);
        KadenzorStart s;
        storeEntries(s.folder.withSeparator(), {Entry("/bin/a", Now0 + 1 + Second)}); // tomorrow 13:00:01
        TfrmKadenzor *f = startShownForm(s);
        QVERIFY(f);
        QVERIFY(openPopup(f, 0, f->dxDBGrid1Startzeit));
        f->Calendar->SetDate(Now0); // today
        // The pop-up window is the active one, as the window manager makes it on a display.
        QApplication::setActiveWindow(f->pnlZeit->window());
        f->edZeit->setFocus(Qt::MouseFocusReason);
        QVERIFY(f->edZeit->hasFocus());
        f->edZeit->setSelectedSection(QDateTimeEdit::HourSection);
        QTest::keyClicks(f->edZeit, QString(typed).remove(u':'));
        QCOMPARE(f->edZeit->time().toString(QStringLiteral("HH:mm:ss")), typed);
        f->Calendar->setFocus(Qt::MouseFocusReason); // a click on the calendar
        QApplication::processEvents();

        QCOMPARE(s.boxes.texts(), refused ? QStringList{PastMessage} : QStringList());
        if (refused) {
            QCOMPARE(f->edZeit->time().toString(QStringLiteral("HH:mm:ss")), QString("13:00:01"));
            QVERIFY(f->edZeit->hasFocus());
        }
        QVERIFY(f->dxDBGrid1->PopupOpen());
        closePopup(f);
    }

    // Closing writes the calendar's day and the editor's time; a time that has passed by then
    // brings the warning, and the entry's next start from now (the date alone at midnight) takes
    // its place.
    void closingWritesTheStartOrWarnsAndProposes_data()
    {
        QTest::addColumn<QString>("rule");
        QTest::addColumn<double>("uhrzeit");
        QTest::addColumn<double>("day");     // set in the calendar; 0: as opened
        QTest::addColumn<QString>("time");   // typed in the editor; empty: as opened
        QTest::addColumn<QString>("written");
        QTest::addColumn<bool>("warned");
        QTest::newRow("ahead") << "Jeden Tag" << 0.5 << 45365.0 << "08:15:00" << "14.03.2024 08:15:00" << false;
        QTest::newRow("passed: the next start")
            << "Jeden Tag" << 0.5 << 45363.0 << "" << "14.03.2024 12:00:00" << true;
        QTest::newRow("unchanged on now: the seconds are cut")
            << "Jeden Tag" << 0.5 << 0.0 << "" << "14.03.2024 12:00:00" << true;
        QTest::newRow("a proposal at midnight: the date alone")
            << "Jeden Tag" << 0.0 << 45363.0 << "" << "14.03.2024" << true;
        QTest::newRow("a rule without a day: now itself")
            << "Intervall" << 0.25 << 45363.0 << "" << "13.03.2024 13:00:00" << true;
    }
    void closingWritesTheStartOrWarnsAndProposes()
    {
        QFETCH(QString, rule);
        QFETCH(double, uhrzeit);
        QFETCH(double, day);
        QFETCH(QString, time);
        QFETCH(QString, written);
        QFETCH(bool, warned);
        FixedClock clock(Now0 + 0.4 * Second);
        KadenzorStart s;
        storeEntries(s.folder.withSeparator(), {Entry("/bin/a", Now0 - 1).withWochentag(rule).withUhrzeit(uhrzeit)});
        TfrmKadenzor *f = startShownForm(s);
        QVERIFY(f);
        QVERIFY(openPopup(f, 0, f->dxDBGrid1Startzeit));
        if (day != 0)
            f->Calendar->SetDate(day);
        if (!time.isEmpty())
            f->edZeit->setTime(QTime::fromString(time, QStringLiteral("HH:mm:ss")));
        const QString composed = rtl::DateToStr(f->Calendar->Date()) + " " + rtl::TimeToStr(f->edZeit->Time());
        closePopup(f);

        QCOMPARE(s.boxes.texts(), warned ? QStringList{PastMessage + "\n\rAktuelle Uhzeit: 13.03.2024 13:00:00\n\r"
                                                       + "Eingestellte Startzeit: " + composed}
                                         : QStringList());
        QCOMPARE(cellText(f), written);
        QCOMPARE(f->tblTimer->State(), db::dsEdit);
        QCOMPARE(f->tblTimerStartzeit->AsDateTime(), rtl::StrToDateTime(written));
    }

    // On a new row without a rule the proposal cannot be computed: after the warning the error
    // reaches the default error display and the cell keeps its value.
    void aProposalForARowWithoutARuleFails()
    {
        FixedClock clock(Now0);
        KadenzorStart s;
        storeEntries(s.folder.withSeparator(), {Entry("/bin/a", Now0 + 1)});
        TfrmKadenzor *f = startShownForm(s);
        QVERIFY(f);
        QTest::keyClick(f->dxDBGrid1, Qt::Key_Insert);
        QVERIFY(openPopup(f, 0, f->dxDBGrid1Startzeit));
        f->Calendar->SetDate(Now0 - 1);
        closePopup(f);
        QCOMPARE(s.boxes.count(), 2);
        QVERIFY(s.boxes.texts()[0].startsWith(PastMessage));
        QCOMPARE(s.boxes.texts()[1], QString("Ungültige Variant-Typumwandlung"));
        QCOMPARE(cellText(f), QString());
        QVERIFY(f->tblTimerStartzeit->IsNull());
        QCOMPARE(f->tblTimer->State(), db::dsInsert);
    }

    // The message loop runs while a pop-up is open: a tick runs a due entry in it, and the pop-up
    // stays open and writes its text when it closes.
    void aTickWhileAPopupIsOpen_data()
    {
        QTest::addColumn<QString>("popup");
        QTest::newRow("weekday pop-up") << "Wochentag";
        QTest::newRow("start-time pop-up") << "Startzeit";
    }
    void aTickWhileAPopupIsOpen()
    {
        QFETCH(QString, popup);
        FixedClock clock(Now0);
        KadenzorStart s;
        const QList<int> ids = storeEntries(s.folder.withSeparator(),
                                            {Entry("/bin/a", Now0 + 1).withWochentag("Mo"), Entry("/bin/true", Now0 - Second)});
        TfrmKadenzor *f = startShownForm(s);
        QVERIFY(f);
        const bool weekday = popup == "Wochentag";
        QVERIFY(openPopup(f, 0, weekday ? f->dxDBGrid1Wochentag : f->dxDBGrid1Startzeit));
        if (weekday)
            clickItem(f, 7);
        else
            f->edZeit->SetTime(0.75);
        tick(f);
        QCOMPARE(stored(s.folder.withSeparator(), ids[1], "Startzeit").toDouble(), NextNoon);
        QCOMPARE(gridValue(f, gridRowOf(f, ids[1]), f->dxDBGrid1Startzeit).toDouble(), NextNoon);
        QVERIFY(f->dxDBGrid1->PopupOpen());
        closePopup(f);
        clickNavigator(f, vcl::nbPost);
        QCOMPARE(s.boxes.count(), 0);
        if (weekday)
            QCOMPARE(stored(s.folder.withSeparator(), ids[0], "Wochentag"), QVariant("Jeden Tag"));
        else
            QCOMPARE(stored(s.folder.withSeparator(), ids[0], "Startzeit").toDouble(), Now0 + 1 - 13.0 / 24 + 0.75);
    }

    // However the rows are ordered and whoever added rows, a pop-up stays open while ticks run
    // and nothing of its half-made choice is written; closing it writes the choice into the entry
    // it was opened on. The grid is sorted by Startzeit where the tick moves the rows.
    void aPopupStaysOpenWhileTheRowsAreRebuilt_data()
    {
        QTest::addColumn<QString>("popup");
        QTest::addColumn<bool>("sorted");
        QTest::addColumn<bool>("peer");
        for (const char *popup : {"Wochentag", "Startzeit"}) {
            QTest::addRow("%s: a tick moves the rows of a sorted grid", popup) << popup << true << false;
            QTest::addRow("%s: another program adds a row; a tick", popup) << popup << false << true;
            QTest::addRow("%s: sorted, another program adds a row; a tick", popup) << popup << true << true;
        }
    }
    void aPopupStaysOpenWhileTheRowsAreRebuilt()
    {
        QFETCH(QString, popup);
        QFETCH(bool, sorted);
        QFETCH(bool, peer);
        FixedClock clock(Now0);
        KadenzorStart s;
        const QList<int> ids = storeEntries(s.folder.withSeparator(),
                                            {Entry("/bin/true", Now0 - Second), Entry("/bin/b", Now0 + 0.5).withWochentag("Mo"),
                                             Entry("/bin/c", Now0 + 2)});
        TfrmKadenzor *f = startShownForm(s);
        QVERIFY(f);
        if (sorted)
            clickHeader(f, f->dxDBGrid1Startzeit);
        const int rowBefore = gridRowOf(f, ids[1]);
        const bool weekday = popup == "Wochentag";
        QVERIFY(openPopup(f, rowBefore, weekday ? f->dxDBGrid1Wochentag : f->dxDBGrid1Startzeit));
        const QString shown = cellText(f);
        if (weekday) {
            clickItem(f, 1);
        } else {
            f->Calendar->SetDate(Now0 + 3);
            f->edZeit->SetTime(0.75);
        }
        std::unique_ptr<Peer> other;
        if (peer) {
            other = std::make_unique<Peer>(s.folder.withSeparator());
            QCOMPARE(other->append("/bin/neu", Now0 - 1, "N"), QString("ok"));
        }
        tick(f);
        tick(f);
        QCOMPARE(stored(s.folder.withSeparator(), ids[0], "Startzeit").toDouble(), NextNoon);
        QCOMPARE(f->dxDBGrid1->model()->rowCount(), peer ? 4 : 3);
        if (sorted && !peer)
            QVERIFY(gridRowOf(f, ids[1]) != rowBefore); // the entry moved under its pop-up

        QVERIFY(f->dxDBGrid1->PopupOpen());
        QVERIFY((weekday ? static_cast<QWidget *>(f->chkWochentag) : f->pnlZeit)->isVisible());
        if (weekday)
            QCOMPARE(checkedItems(f), QString("0,1"));
        else
            QCOMPARE(f->Calendar->selectedDate(), QDate(2024, 3, 16));
        QCOMPARE(f->tblTimer->State(), db::dsBrowse);
        QCOMPARE(f->tblTimerID->AsInteger(), ids[1]);
        QCOMPARE(cellText(f), shown);
        QCOMPARE(f->dxDBGrid1->FocusedNumber(), gridRowOf(f, ids[1]));
        closePopup(f);
        QCOMPARE(f->tblTimerID->AsInteger(), ids[1]);
        clickNavigator(f, vcl::nbPost);
        QCOMPARE(s.boxes.count(), 0);
        if (weekday)
            QCOMPARE(stored(s.folder.withSeparator(), ids[1], "Wochentag"), QVariant("MoDi"));
        else
            QCOMPARE(stored(s.folder.withSeparator(), ids[1], "Startzeit").toDouble(), Now0 + 3 - 13.0 / 24 + 0.75);
        for (int id : {ids[0], ids[2]})
            QCOMPARE(stored(s.folder.withSeparator(), id, "Wochentag"), QVariant("Jeden Tag"));
    }

    // The start-time pop-up closed after a time was typed into its time editor (with keys, the
    // calendar left on today): closing takes the typed time without the editor's own check. One
    // ahead is written; one that has passed brings the close-up's warning, which names the typed
    // time, and the proposal. Closed by a click outside, by Enter, and by the close button.
    void closingAfterTypingATimeTakesTheTypedTime_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("close");
        QTest::addColumn<QString>("written");
        QTest::addColumn<bool>("warned");
        for (const char *close : {"click outside", "enter", "close button"}) {
            QTest::addRow("ahead, %s", close) << "18:30:00" << close << "13.03.2024 18:30:00" << false;
            QTest::addRow("passed, %s", close) << "12:30:00" << close << "14.03.2024 12:00:00" << true;
        }
        QTest::newRow("passed, typed without colons") << "123000" << "click outside" << "14.03.2024 12:00:00" << true;
    }
    void closingAfterTypingATimeTakesTheTypedTime()
    {
        QFETCH(QString, typed);
        QFETCH(QString, close);
        QFETCH(QString, written);
        QFETCH(bool, warned);
        FixedClock clock(Now0 + 0.4 * Second);
        KadenzorStart s;
        const int id = storeEntries(s.folder.withSeparator(), {Entry("/bin/a", Now0 - 1)})[0]; // opens on now
        TfrmKadenzor *f = startShownForm(s);
        QVERIFY(f);
        QVERIFY(openPopup(f, 0, f->dxDBGrid1Startzeit));
        QVERIFY(f->Calendar->isAncestorOf(activatePopup(f)));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY(f->edZeit->hasFocus());
        QTest::keyClicks(f->edZeit, typed);
        QVERIFY(s.boxes.texts().isEmpty());
        if (close == "click outside")
            QTest::mouseClick(f->Panel1, Qt::LeftButton, {}, QPoint(f->Panel1->width() - 5, 5));
        else if (close == "enter")
            QTest::keyClick(f->edZeit, Qt::Key_Return);
        else
            closePopup(f);
        QVERIFY(!f->dxDBGrid1->PopupOpen());

        QCOMPARE(s.boxes.texts(), warned ? QStringList{PastMessage + "\n\rAktuelle Uhzeit: 13.03.2024 13:00:00\n\r"
                                                       + "Eingestellte Startzeit: 13.03.2024 12:30:00"}
                                         : QStringList());
        QCOMPARE(cellText(f), written);
        clickNavigator(f, vcl::nbPost);
        QCOMPARE(s.boxes.count(), warned ? 1 : 0);
        QCOMPARE(rtl::DateTimeToStr(stored(s.folder.withSeparator(), id, "Startzeit").toDouble()), written);
    }

    // The pop-up's time editor takes typed times as the cell does: from the caret on, over the
    // colons; the arrows step the part at the caret.
    void theTimeEditorTakesTypedTimes_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("time");
        QTest::newRow("with colons") << "" << "16:45:00" << "16:45:00";
        QTest::newRow("16:40:00") << "" << "16:40:00" << "16:40:00";
        QTest::newRow("after Home") << "home" << "16:45:00" << "16:45:00";
        QTest::newRow("from the minutes") << "home,right,right,right" << "45:30" << "07:45:30";
        QTest::newRow("the arrows") << "home,right,right,right,up,up,down" << "" << "07:31:12";
    }
    void theTimeEditorTakesTypedTimes()
    {
        QFETCH(QString, keys);
        QFETCH(QString, typed);
        QFETCH(QString, time);
        FixedClock clock(Now0);
        KadenzorStart s;
        storeEntries(s.folder.withSeparator(), {Entry("/bin/a", 45366.0 + 7.5 / 24 + 12 * Second)}); // 15.03.2024 07:30:12
        TfrmKadenzor *f = startShownForm(s);
        QVERIFY(f);
        QVERIFY(openPopup(f, 0, f->dxDBGrid1Startzeit));
        QApplication::setActiveWindow(f->pnlZeit->window());
        f->edZeit->setFocus(Qt::TabFocusReason);
        const QMap<QString, Qt::Key> named{{"home", Qt::Key_Home}, {"right", Qt::Key_Right}, {"up", Qt::Key_Up},
                                           {"down", Qt::Key_Down}};
        for (const QString &key : keys.split(u',', Qt::SkipEmptyParts))
            QTest::keyClick(f->edZeit, named.value(key));
        QTest::keyClicks(f->edZeit, typed);
        QCOMPARE(f->edZeit->time().toString(QStringLiteral("HH:mm:ss")), time);
        closePopup(f);
        QCOMPARE(s.boxes.count(), 0);
        QCOMPARE(cellText(f), "15.03.2024 " + time);
    }

    // Digits typed into the calendar never send it to a day that does not exist or lies outside
    // its range: the typing is refused, and the pop-up closes on the day it showed.
    void digitsTypedIntoTheCalendar_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::newRow("a time: 0900") << "0900";
        QTest::newRow("a day that does not exist: 31.02.2024") << "31022024";
        QTest::newRow("zeros") << "000000";
    }
    void digitsTypedIntoTheCalendar()
    {
        QFETCH(QString, typed);
        FixedClock clock(Now0);
        KadenzorStart s;
        storeEntries(s.folder.withSeparator(), {Entry("/bin/a", Now0 + 1)}); // 14.03.2024 13:00:00
        TfrmKadenzor *f = startShownForm(s);
        QVERIFY(f);
        QVERIFY(openPopup(f, 0, f->dxDBGrid1Startzeit));
        activatePopup(f);
        f->Calendar->setFocus(Qt::TabFocusReason);
        for (const QChar c : typed)
            QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
        // Enter ends the calendar's own typing where it has any, or closes the pop-up.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(f->Calendar->selectedDate(), QDate(2024, 3, 14));
        QCOMPARE(f->Calendar->yearShown(), 2024);
        if (f->dxDBGrid1->PopupOpen())
            closePopup(f);
        QCOMPARE(s.boxes.count(), 0);
        QCOMPARE(cellText(f), QString("14.03.2024 13:00:00"));
        QCOMPARE(f->tblTimer->State(), db::dsBrowse);
    }

    // The desktop's keys for drop-downs: F4 opens a cell's pop-up as Alt+Down does, in the grid
    // and in the cell's editor; Enter closes it as a click outside does. At opening the weekday
    // list's cursor stands on its first item, wherever the last opening left it, and the
    // start-time pop-up's focus is on the calendar, shown as keyboard focus.
    void theDropDownKeys_data()
    {
        QTest::addColumn<QString>("popup");
        QTest::addColumn<QString>("open");
        QTest::addColumn<bool>("editorOpen");
        for (const char *popup : {"Wochentag", "Startzeit"})
            for (const char *open : {"F4", "Alt+Down"})
                for (bool editorOpen : {false, true})
                    QTest::addRow("%s, %s, editor %s", popup, open, editorOpen ? "open" : "closed")
                        << popup << open << editorOpen;
    }
    void theDropDownKeys()
    {
        QFETCH(QString, popup);
        QFETCH(QString, open);
        QFETCH(bool, editorOpen);
        FixedClock clock(Now0);
        KadenzorStart s;
        const int id = storeEntries(s.folder.withSeparator(), {Entry("/bin/a", Now0 + 1).withWochentag("Fr")})[0];
        TfrmKadenzor *f = startShownForm(s);
        QVERIFY(f);
        const bool weekday = popup == "Wochentag";
        f->chkWochentag->setCurrentRow(5); // where an earlier opening left it
        f->dxDBGrid1->SetFocusedColumn((weekday ? f->dxDBGrid1Wochentag : f->dxDBGrid1Startzeit)->Index());
        if (editorOpen) {
            f->dxDBGrid1->ShowEditor();
            QVERIFY(f->dxDBGrid1->InplaceEditor());
        }
        QWidget *keys = editorOpen ? f->dxDBGrid1->InplaceEditor() : f->dxDBGrid1;
        if (open == "F4")
            QTest::keyClick(keys, Qt::Key_F4);
        else
            QTest::keyClick(keys, Qt::Key_Down, Qt::AltModifier);
        QVERIFY(f->dxDBGrid1->PopupOpen());
        QWidget *focus = activatePopup(f);
        QVERIFY(focus);
        if (weekday) {
            QCOMPARE(focus, f->chkWochentag);
            QCOMPARE(f->chkWochentag->currentRow(), 0);
            QTest::keyClick(focus, Qt::Key_Space);     // Montag
            QTest::keyClick(focus, Qt::Key_Down);
            QTest::keyClick(focus, Qt::Key_Space);     // Dienstag
        } else {
            QVERIFY(focus == f->Calendar || f->Calendar->isAncestorOf(focus));
            QVERIFY(f->pnlZeit->window()->testAttribute(Qt::WA_KeyboardFocusChange));
            QTest::keyClick(focus, Qt::Key_Right); // the next day
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY(!f->dxDBGrid1->PopupOpen());
        QCOMPARE(s.boxes.count(), 0);
        QCOMPARE(cellText(f), QString(weekday ? "MoDiFr" : "15.03.2024 13:00:00"));
        clickNavigator(f, vcl::nbPost);
        QCOMPARE(s.boxes.count(), 0);
        if (weekday)
            QCOMPARE(stored(s.folder.withSeparator(), id, "Wochentag"), QVariant("MoDiFr"));
        else
            QCOMPARE(stored(s.folder.withSeparator(), id, "Startzeit").toDouble(), Now0 + 2);
    }

    // The controls shown in a pop-up keep the form's font, as they have it on the form, also
    // when the desktop's font is larger; so do the tooltips.
    void popupsAndTooltipsKeepTheFormsFont()
    {
        const QFont desktop = QApplication::font();
        const QFont tips = QToolTip::font();
        QFont larger = desktop;
        larger.setPixelSize(17);
        QApplication::setFont(larger);
        const auto restore = qScopeGuard([&] {
            QApplication::setFont(desktop);
            QToolTip::setFont(tips);
        });
        FixedClock clock(Now0);
        KadenzorStart s;
        storeEntries(s.folder.withSeparator(), {Entry("/bin/a", Now0 + 1)});
        TfrmKadenzor *f = startShownForm(s);
        QVERIFY(f);
        const QFontInfo form(f->font());
        QVERIFY(form.pixelSize() < 17);

        QVERIFY(openPopup(f, 0, f->dxDBGrid1Wochentag));
        QCOMPARE(QFontInfo(f->chkWochentag->font()).pixelSize(), form.pixelSize());
        QCOMPARE(QFontInfo(f->chkWochentag->font()).family(), form.family());
        closePopup(f);
        QVERIFY(openPopup(f, 0, f->dxDBGrid1Startzeit));
        QCOMPARE(QFontInfo(f->Label2->font()).pixelSize(), form.pixelSize());
        QVERIFY(QFontInfo(f->Calendar->font()).pixelSize() <= form.pixelSize());
        QVERIFY(QFontInfo(f->edZeit->font()).pixelSize() <= form.pixelSize());
        closePopup(f);

        QWidget *button = f->DBNavigator1->Button(vcl::nbPost);
        QHelpEvent help(QEvent::ToolTip, QPoint(3, 3), button->mapToGlobal(QPoint(3, 3)));
        QApplication::sendEvent(button, &help);
        QCOMPARE(QFontInfo(QToolTip::font()).pixelSize(), form.pixelSize());
        QToolTip::hideText();
    }
};

int main(int argc, char **argv)
{
    if (argc == 3 && qstrcmp(argv[1], "--peer") == 0)
        return wmtest::runPeer(QString::fromLocal8Bit(argv[2]));
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestPopups test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_popups.moc"
