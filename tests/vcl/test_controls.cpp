// The standard controls: which user actions and which code changes run their events, the speed
// button's toggling, the check list's reports, the time editor's refusal, the image's canvas, the
// tray icon without a notification area, alignment, drag-over answers and font mapping.
#include "support/MessageBoxes.h"
#include "vcl/CheckList.h"
#include "vcl/Dialogs.h"
#include "vcl/Editors.h"
#include "vcl/Forms.h"
#include "vcl/Images.h"
#include "vcl/Menus.h"
#include "vcl/StdControls.h"
#include "vcl/TrayIcon.h"

#include "rtl/Clock.h"

#include <QFontDatabase>
#include <QMimeData>
#include <QtTest>

using namespace vcl;

namespace {

// Gives every test a top-level form at 50,50 with a client of 400 by 300, so the controls created
// on it have a window to lay out, paint and take focus in.
class TfrmHost : public TForm {
public:
    explicit TfrmHost(QWidget *owner = nullptr) : TForm(owner) { SetBounds(50, 50, 400, 300); }
};

// Returns a point in viewport coordinates on the given row: with x negative it takes the row's
// horizontal centre, otherwise x pixels right of the row's left edge; the height is always the
// row's middle. For example, x = 6 lands on a check list's box and x = 60 on its text.
QPoint rowPoint(QListWidget *list, int row, int x = -1)
{
    const QRect r = list->visualItemRect(list->item(row));
    return QPoint(x < 0 ? r.center().x() : r.left() + x, r.center().y());
}

} // namespace

// Each private slot runs as one case; a slot ending in _data feeds the slot of the same name one
// row at a time.
class TestControls : public QObject {
    Q_OBJECT
private slots:
    void checkBoxRunsOnClickForEveryChangeOfState()
    {
        TfrmHost form;
        auto *chk = new TCheckBox(&form);
        chk->SetCaption(QStringLiteral("&minimiert starten"));
        chk->setGeometry(10, 10, 150, 20);
        int clicks = 0;
        // The sender must be the check box itself, so a handler shared by several boxes can tell
        // them apart.
        chk->OnClick = [&](TObject *sender) {
            QCOMPARE(sender, chk);
            ++clicks;
        };
        // A setter that leaves the state as it is reports nothing; only a real change counts as a
        // click.
        chk->SetChecked(false); // the state it has: nothing
        QCOMPARE(clicks, 0);
        chk->SetChecked(true); // code changes the state: as a click
        QCOMPARE(clicks, 1);
        chk->SetChecked(true);
        QCOMPARE(clicks, 1);
        form.show();
        // A click five pixels in, at mid height, lands on the box; the box was checked by code, so
        // it turns unchecked and reports a second click.
        QTest::mouseClick(chk, Qt::LeftButton, {}, QPoint(5, chk->height() / 2));
        QCOMPARE(clicks, 2);
        QVERIFY(!chk->Checked());
        // The caption keeps its ampersand, which Qt also reads as the mnemonic marker, so the text
        // is stored as given.
        QCOMPARE(chk->text(), QStringLiteral("&minimiert starten"));
    }

    void anErrorInAClickHandlerIsShownAndTheControlStaysUsable()
    {
        TApplication app;
        app.SetTitle(QStringLiteral("Wendelmark"));
        wmtest::MessageBoxRecorder boxes;
        TfrmHost form;
        auto *btn = new TButton(&form);
        btn->SetCaption(QStringLiteral("&Starten"));
        int clicks = 0;
        btn->OnClick = [&](TObject *) {
            if (++clicks == 1)
                throw rtl::EConvertError(QStringLiteral("'x' ist kein gültiger Integerwert"));
        };
        // Click() from code runs the handler like a user's click. The first error is not thrown to
        // this line but shown in a box, and the second call still runs.
        btn->Click();
        btn->Click();
        QCOMPARE(clicks, 2);
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("'x' ist kein gültiger Integerwert")});
        // The box takes the application's title as its caption.
        QCOMPARE(boxes.last().Caption, QStringLiteral("Wendelmark"));
    }

    void aFocusedButtonIsPressedWithEnterAndSetsTheModalResult()
    {
        TfrmHost form;
        auto *btn = new TButton(&form);
        btn->SetCaption(QStringLiteral("Abbrechen"));
        btn->SetModalResult(mrCancel);
        int clicks = 0;
        btn->OnClick = [&](TObject *) { ++clicks; };
        form.show();
        // Focus only sticks once the window is active, so a key sent earlier could reach no
        // button.
        QVERIFY(QTest::qWaitForWindowActive(&form));
        btn->setFocus();
        QTest::keyClick(btn, Qt::Key_Return);
        // QTRY_COMPARE spins the event loop until the count matches, in case the press is handled
        // later than the key event.
        QTRY_COMPARE(clicks, 1);
        // Pressing the button copies its ModalResult to the form, as a mouse click would.
        QCOMPARE(form.ModalResult(), int(mrCancel));
    }

    void speedButtonToggling_data()
    {
        QTest::addColumn<int>("groupIndex");
        QTest::addColumn<bool>("allowAllUp");
        QTest::addColumn<bool>("downBefore");
        QTest::addColumn<bool>("downAfter");
        // Each row gives the group, AllowAllUp, the state set from code and the state expected
        // after one mouse click. A grouped button only comes up if all may be up, and group 0
        // never stays down.
        QTest::newRow("grouped, all up allowed, down -> up") << 2 << true << true << false;
        QTest::newRow("grouped, all up allowed, up -> down") << 2 << true << false << true;
        QTest::newRow("grouped, stays down") << 2 << false << true << true;
        QTest::newRow("grouped, up -> down") << 2 << false << false << true;
        QTest::newRow("not grouped: never down") << 0 << true << false << false;
    }
    void speedButtonToggling()
    {
        QFETCH(int, groupIndex);
        QFETCH(bool, allowAllUp);
        QFETCH(bool, downBefore);
        QFETCH(bool, downAfter);
        TfrmHost form;
        auto *btn = new TSpeedButton(&form);
        btn->SetCaption(QStringLiteral("&Aktiv"));
        btn->SetBounds(10, 10, 75, 47);
        btn->SetGroupIndex(groupIndex);
        btn->SetAllowAllUp(allowAllUp);
        // Starts at the opposite of the expected value, so the compare at 237 fails if the handler
        // never runs or reads Down before the toggle.
        bool downInHandler = !downAfter;
        int clicks = 0;
        btn->OnClick = [&](TObject *) {
            ++clicks;
            downInHandler = btn->Down();
        };
        // SetDown from code changes the state without running OnClick, as the next line checks.
        btn->SetDown(downBefore);
        QCOMPARE(clicks, 0); // Down from code runs nothing
        form.show();
        QTest::mouseClick(btn, Qt::LeftButton);
        QCOMPARE(clicks, 1);
        QCOMPARE(btn->Down(), downAfter);
        QCOMPARE(downInHandler, downAfter); // toggled before OnClick
        // Flat is set after the click to check that it is read back; the look of each state is
        // checked in the next test.
        btn->SetFlat(true);
        QVERIFY(btn->Flat());
    }

    // Flat is seen: a flat button shows no raised face, a pressed flat one a thin lowered frame,
    // so the four states of a grouped button all look different (the heartbeat of "Aktiv" is a
    // pressed button switching Flat at every tick).
    void everyStateOfASpeedButtonLooksDifferent()
    {
        TfrmHost form;
        auto *btn = new TSpeedButton(&form);
        btn->SetCaption(QStringLiteral("&Aktiv"));
        btn->SetBounds(10, 10, 75, 47);
        btn->SetGroupIndex(2);
        btn->SetAllowAllUp(true);
        form.show();
        QList<QImage> shots;
        // The shots come out in the order up raised, up flat, down raised, down flat, which are
        // the indices named when two of them match.
        for (const bool down : {false, true})
            for (const bool flat : {false, true}) {
                btn->SetDown(down);
                btn->SetFlat(flat);
                shots << btn->grab().toImage();
            }
        // Compares each of the six pairs once (i < j), so any two states that paint alike fail
        // with their indices.
        for (int i = 0; i < shots.size(); ++i)
            for (int j = i + 1; j < shots.size(); ++j)
                QVERIFY2(shots[i] != shots[j], qPrintable(QStringLiteral("states %1 and %2 look alike").arg(i).arg(j)));
    }

    void aGroupedSpeedButtonReleasesTheOthersOfItsGroup()
    {
        TfrmHost form;
        auto *a = new TSpeedButton(&form);
        auto *b = new TSpeedButton(&form);
        a->SetGroupIndex(1);
        b->SetGroupIndex(1);
        a->SetDown(true);
        // Click() on b puts it down, and because a shares group 1 it is released; the two can
        // never both be down.
        b->Click();
        QVERIFY(b->Down());
        QVERIFY(!a->Down());
    }

    void checkListReportsOnlyTheUsersToggles()
    {
        TfrmHost form;
        auto *list = new TRzCheckList(&form);
        list->SetBounds(10, 10, 89, 137);
        list->SetItems({"Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag", "Samstag", "Sonntag",
                        "Jeden Tag", "Monatlich"});
        list->SetItemHeight(15);
        QList<QPair<int, int>> changes;
        list->OnChange = [&](TObject *sender, int index, TCheckBoxState state) {
            QCOMPARE(sender, list);
            // By the time the handler runs, the item already holds the reported state.
            QCOMPARE(list->ItemChecked(index), state == cbChecked); // already in its new state
            changes.append({index, int(state)});
        };
        // Checks set from code report nothing; rows 0 and 7 start checked without an entry in
        // changes.
        list->SetItemChecked(0, true);
        list->SetItemChecked(7, true);
        QVERIFY(changes.isEmpty());
        QVERIFY(list->ItemChecked(0));
        form.show();
        // Item rectangles are only valid once the list is exposed, and rowPoint relies on them.
        QVERIFY(QTest::qWaitForWindowExposed(&form));

        // Without ToggleOnItemClick a click on the text selects only; on the box it toggles.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rowPoint(list, 2, 60));
        QVERIFY(changes.isEmpty());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rowPoint(list, 2, 6));
        // Six pixels in hits the box of row 2, which was unchecked and now reports checked.
        QCOMPARE(changes, (QList<QPair<int, int>>{{2, int(cbChecked)}}));

        list->SetToggleOnItemClick(true);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rowPoint(list, 0, 60));
        // With ToggleOnItemClick a click on the text toggles too; row 0 was checked from code at
        // 293, so it turns unchecked.
        QCOMPARE(changes.last(), (QPair<int, int>{0, int(cbUnchecked)}));

        list->setFocus();
        list->SetItemIndex(8);
        // Space toggles the current item, row 8, which was never checked, so it reports checked.
        QTest::keyClick(list, Qt::Key_Space);
        QCOMPARE(changes.last(), (QPair<int, int>{8, int(cbChecked)}));
        // Only the three user toggles were reported: rows 2, 0 and 8.
        QCOMPARE(changes.size(), 3);
    }

    void listBoxReportsTheUsersPickOnly()
    {
        TfrmHost form;
        auto *list = new TListBox(&form);
        list->SetBounds(10, 10, 121, 57);
        list->SetItems({"herunterfahren", "herunterfahren hart", "Neustart", "Neustart hart"});
        int clicks = 0;
        list->OnClick = [&](TObject *) { ++clicks; };
        // Selecting from code runs no OnClick, unlike the user's click below.
        list->SetItemIndex(1);
        QCOMPARE(clicks, 0);
        QVERIFY(list->Selected(1));
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rowPoint(list, 3));
        QCOMPARE(clicks, 1);
        QVERIFY(list->Selected(3));
        QVERIFY(!list->Selected(1));
        // The click on row 3 moved ItemIndex to 3, whose item is the fourth string.
        QCOMPARE(list->Item(list->ItemIndex()), QStringLiteral("Neustart hart"));
    }

    void editReportsEveryChangeOfItsText()
    {
        TfrmHost form;
        auto *ed = new TdxEdit(&form);
        QStringList seen;
        ed->OnChange = [&](TObject *) { seen << ed->Text(); };
        // Setting an empty text on an empty editor is no change and reports nothing; the second
        // "a@b" on 345 is skipped the same way.
        ed->SetText(QString()); // unchanged
        ed->SetText(QStringLiteral("a@b"));
        ed->SetText(QStringLiteral("a@b"));
        form.show();
        ed->setFocus();
        QTest::keyClick(ed, Qt::Key_X);
        // The handler reads Text() while running, so each entry is the text after its change, the
        // typed x included.
        QCOMPARE(seen, (QStringList{"a@b", "a@bx"}));
    }

    void timeEditorRefusesAnEntryItsHandlerRejects()
    {
        TApplication app;
        app.SetTitle(QStringLiteral("Wendelmark"));
        wmtest::MessageBoxRecorder boxes;
        TfrmHost form;
        auto *ed = new TdxTimeEdit(&form);
        ed->SetBounds(8, 176, 73, 21);
        auto *other = new TdxEdit(&form);
        other->SetBounds(100, 176, 73, 21);
        // 12:00 is the value a refused entry falls back to.
        ed->SetTime(rtl::EncodeTime(12, 0, 0, 0));
        int validations = 0;
        ed->OnValidate = [&](TObject *sender, QString &errorText, bool &accept) {
            QCOMPARE(sender, ed);
            QVERIFY(accept); // preset
            ++validations;
            // the time being entered
            if (ed->Time() < rtl::EncodeTime(10, 0, 0, 0)) {
                errorText = QStringLiteral("Termin darf nicht in der Vergangenheit liegen");
                accept = false;
            }
        };
        form.show();
        QVERIFY(QTest::qWaitForWindowActive(&form));

        // Leaving without a change checks nothing.
        ed->setFocus();
        // Validation is tied to leaving the editor, so moving focus away is what triggers the
        // handler.
        other->setFocus(Qt::TabFocusReason);
        QCOMPARE(validations, 0);

        // A refused entry: focus stays, the time goes back, the error is shown.
        ed->setFocus();
        // 9:30 is before 10:00, so the handler refuses it and the editor goes back to 12:00.
        ed->setTime(QTime(9, 30, 0));
        other->setFocus(Qt::TabFocusReason);
        QCOMPARE(validations, 1);
        QVERIFY(ed->hasFocus());
        QCOMPARE(ed->Time(), rtl::EncodeTime(12, 0, 0, 0));
        // The error box can arrive after the focus change returns, so the count is polled through
        // the event loop.
        QTRY_COMPARE(boxes.count(), 1);
        QCOMPARE(boxes.last().Text, QStringLiteral("Termin darf nicht in der Vergangenheit liegen"));
        // Refusals are shown with the stop icon.
        QCOMPARE(boxes.last().Icon, TMsgBoxIcon::Stop);

        // An accepted entry is taken.
        ed->setTime(QTime(11, 15, 30));
        other->setFocus(Qt::TabFocusReason);
        QCOMPARE(validations, 2);
        QVERIFY(other->hasFocus());
        // 11:15:30 is not before 10:00, so the entry is accepted, focus moves on and no further
        // box appears.
        QCOMPARE(ed->Time(), rtl::EncodeTime(11, 15, 30, 0));
        QCOMPARE(boxes.count(), 1);
    }

    void imageCanvasIsMadeOnFirstDrawing()
    {
        TfrmHost form;
        auto *image = new TImage(&form);
        image->SetBounds(568, 10, 32, 32);
        image->SetAutoSize(true);
        image->SetTransparent(true);
        int clicks = 0;
        image->OnClick = [&](TObject *) { ++clicks; };
        form.show();
        // A new image has no picture until something is drawn on its canvas.
        QVERIFY(!image->HasPicture());
        QTest::mouseClick(image, Qt::LeftButton);
        // Clicks reach the handler even while nothing is drawn.
        QCOMPARE(clicks, 1); // also without a picture

        TImageList images;
        QImage cross(32, 32, QImage::Format_ARGB32);
        cross.fill(Qt::transparent);
        for (int i = 0; i < 32; ++i)
            cross.setPixelColor(i, i, Qt::red);
        images.Add(QImage(32, 32, QImage::Format_ARGB32));
        images.Add(QImage(32, 32, QImage::Format_ARGB32));
        // Add returns the new image's index; after two images the cross gets index 2.
        QCOMPARE(images.Add(cross), 2);
        // Drawing into Canvas() is what creates the picture, at the size of the drawn image.
        images.Draw(image->Canvas(), 0, 0, 2);
        QVERIFY(image->HasPicture());
        QCOMPARE(image->Picture().size(), QSize(32, 32));
        QCOMPARE(image->Picture().pixelColor(5, 5), QColor(Qt::red));
        // (5, 5) lies on the red diagonal and (5, 6) beside it; the second keeps the transparent
        // ground of the cross instead of being painted over.
        QCOMPARE(image->Picture().pixelColor(5, 6).alpha(), 0); // transparent ground
        QCOMPARE(image->size(), QSize(32, 32));
    }

    void imageListMasks()
    {
        TImageList images;
        QImage picture(32, 32, QImage::Format_RGB32);
        picture.fill(Qt::blue);
        QImage mask(32, 32, QImage::Format_RGB32);
        mask.fill(Qt::black);
        mask.setPixelColor(0, 0, Qt::white);
        images.Add(picture, mask);
        // Where the mask is white, at (0, 0), the picture becomes transparent; where it is black,
        // the blue stays.
        QCOMPARE(images.Image(0).pixelColor(0, 0).alpha(), 0);
        QCOMPARE(images.Image(0).pixelColor(1, 1), QColor(Qt::blue));
        QImage keyed(32, 32, QImage::Format_RGB32);
        keyed.fill(Qt::white);
        // AddMasked makes every pixel of the key colour transparent; the whole image is white, so
        // (3, 3) has alpha 0.
        images.AddMasked(keyed, clWhite);
        QCOMPARE(images.Image(1).pixelColor(3, 3).alpha(), 0);
        // An icon is still made even from a fully transparent image.
        QVERIFY(!images.Icon(1).isNull());
    }

    void trayIconKeepsItsStateWithoutANotificationArea()
    {
        TApplication app;
        TfrmHost *main = nullptr;
        // CreateForm builds the form and sets main to point at it.
        app.CreateForm(main);
        TImageList images;
        for (int i = 0; i < 3; ++i) {
            QImage img(32, 32, QImage::Format_ARGB32);
            // The three images differ in red only (0, 100, 200), so each icon index gives a
            // distinct picture.
            img.fill(QColor(i * 100, 0, 0));
            images.Add(img);
        }
        TRzTrayIcon tray;
        tray.SetHint(QStringLiteral("Kadenzor"));
        tray.SetIcons(&images);
        // The icon is shown only after Loaded(), once loading ends.
        QVERIFY(tray.CurrentIcon().isNull()); // shows its picture once loading ends
        tray.Loaded();
        QVERIFY(tray.Shown());
        QVERIFY(!tray.CurrentIcon().isNull());
        tray.SetIconIndex(2);
        QCOMPARE(tray.IconIndex(), 2);
        QCOMPARE(tray.Hint(), QStringLiteral("Kadenzor"));
        int minimised = 0;
        tray.OnMinimizeApp = [&](TObject *sender) {
            QCOMPARE(sender, &tray);
            ++minimised;
        };
        main->Show();

        // No notification area here: minimising keeps the window reachable, yet the tray hears it.
        QVERIFY(!TRzTrayIcon::SystemTrayAvailable());
        // Without a tray the window stays visible, yet OnMinimizeApp still runs with the tray as
        // sender.
        app.Minimize();
        QCOMPARE(minimised, 1);
        QVERIFY(main->isVisible());
        tray.RestoreApp();
        QCOMPARE(main->WindowState(), wsNormal);

        // With one, only the icon remains.
        TRzTrayIcon::OverrideSystemTrayAvailable(true);
        tray.SetIconIndex(0);
        app.Minimize();
        QCOMPARE(minimised, 2);
        QVERIFY(!main->isVisible());
        tray.RestoreApp();
        QVERIFY(main->isVisible());
        QCOMPARE(main->WindowState(), wsNormal);

        tray.SetEnabled(false);
        QVERIFY(!tray.Shown());
        // A disabled icon is hidden and no longer takes over minimising.
        QVERIFY(!app.TrayTakesOver());
        app.Minimize();
        QCOMPARE(minimised, 2); // a switched-off icon hears nothing
        // std::nullopt drops the forced value, so later code sees the real availability again.
        TRzTrayIcon::OverrideSystemTrayAvailable(std::nullopt);
        // The form from CreateForm is freed explicitly.
        main->Free();
    }

    void popupMenuItemsRunTheirHandlers()
    {
        TPopupMenu menu;
        auto *quit = new TMenuItem(&menu);
        quit->SetCaption(QStringLiteral("Beenden"));
        int clicks = 0;
        quit->OnClick = [&](TObject *) { ++clicks; };
        menu.Add(quit);
        // Add turns the item into one action on the underlying menu; triggering that action runs
        // the item's OnClick.
        QCOMPARE(menu.Menu()->actions().size(), 1);
        menu.Menu()->actions().first()->trigger();
        QCOMPARE(clicks, 1);
    }

    void calendarHoldsWholeDays()
    {
        TfrmHost form;
        auto *cal = new TMonthCalendar(&form);
        // The 14:00 part is dropped, so Date returns the bare day of 13 March 2024.
        cal->SetDate(rtl::EncodeDate(2024, 3, 13) + rtl::EncodeTime(14, 0, 0, 0));
        QCOMPARE(cal->Date(), rtl::EncodeDate(2024, 3, 13));
    }

    void alignedControlsShareTheClientArea()
    {
        TfrmHost form;
        form.SetBounds(0, 0, 731, 479);
        auto *grid = new TPanel(&form);
        grid->SetAlign(alClient);
        auto *nav = new TPanel(&form);
        nav->SetHeight(25);
        nav->SetAlign(alBottom);
        auto *panel = new TPanel(&form);
        panel->SetHeight(52);
        panel->SetAlign(alBottom);
        // Bottom-aligned controls stack upward: panel, aligned last, sits at the bottom edge (479
        // - 52 = 427), nav above it (427 - 25 = 402), and the client panel gets the remaining 402
        // rows.
        QCOMPARE(panel->geometry(), QRect(0, 479 - 52, 731, 52));
        QCOMPARE(nav->geometry(), QRect(0, 479 - 52 - 25, 731, 25));
        QCOMPARE(grid->geometry(), QRect(0, 0, 731, 479 - 77));
        // Resizing the form lays the aligned controls out again: the bottom panel moves to 500 -
        // 52 = 448.
        form.SetWidth(800);
        form.SetHeight(500);
        QCOMPARE(panel->geometry(), QRect(0, 500 - 52, 800, 52));
        // A hidden bar gives its room back.
        nav->SetVisible(false);
        // With nav hidden the client panel grows down to the bottom panel, 448 rows.
        QCOMPARE(grid->height(), 500 - 52);
        QVERIFY(!nav->Visible());
        QVERIFY(panel->Visible()); // visible by description, though the form is not shown
    }

    void panelAnswersDragsOverItselfOnly()
    {
        TfrmHost form;
        auto *panel = new TPanel(&form);
        panel->SetBounds(0, 0, 300, 52);
        auto *button = new TButton(panel);
        button->SetBounds(8, 3, 97, 20);
        QObject source;
        auto ask = [&](QPoint pos) {
            // unique_ptr keeps the drag data alive through all three events and deletes it
            // afterwards, since the events hold only a pointer.
            std::unique_ptr<QMimeData> data(NewControlDragData(&source));
            QDragEnterEvent enter(pos, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(panel, &enter);
            QDragMoveEvent move(pos, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(panel, &move);
            QDragLeaveEvent leave;
            QCoreApplication::sendEvent(panel, &leave);
            // The answer is whether the move event was accepted; enter and leave only frame it.
            return move.isAccepted();
        };
        // With no OnDragOver the panel refuses every drag.
        QVERIFY(!ask(QPoint(200, 30))); // no handler: refused
        TObject *seenSource = nullptr;
        panel->OnDragOver = [&](TObject *, TObject *src, int, int, TDragState, bool &) { seenSource = src; };
        // A handler that leaves Accept alone accepts, because Accept arrives set to true; it also
        // sees the object wrapped in the drag data as its source.
        QVERIFY(ask(QPoint(200, 30))); // Accept comes preset to true
        QCOMPARE(seenSource, &source);
        // (20, 10) falls inside the button (x 8 to 105, y 3 to 23), so the panel does not answer
        // there.
        QVERIFY(!ask(QPoint(20, 10))); // over the button
        panel->OnDragOver = [&](TObject *, TObject *, int, int, TDragState, bool &accept) { accept = false; };
        QVERIFY(!ask(QPoint(200, 30)));
    }

    void aFormsColourLeavesItsEditorsTheirOwn()
    {
        TfrmHost form;
        auto *ed = new TdxEdit(&form);
        auto *list = new TListBox(&form);
        // The editors' ground is recorded before the form is coloured, so it can be checked
        // unchanged afterwards.
        const QColor editorGround = ed->palette().color(QPalette::Base);
        form.SetColor(clRed);
        QCOMPARE(form.palette().color(QPalette::Window), QColor(Qt::red));
        // The form's colour goes to its window role only; the edit and list boxes keep their own
        // Base.
        QCOMPARE(ed->palette().color(QPalette::Base), editorGround);
        QCOMPARE(list->palette().color(QPalette::Base), editorGround);
        ed->SetColor(clYellow);
        QCOMPARE(ed->palette().color(QPalette::Base), QColor(Qt::yellow));
    }

    void anAutoSizedLabelStaysInsideItsWindow()
    {
        TfrmHost form;
        form.SetBounds(0, 0, 310, 153);
        auto *label = new TLabel(&form);
        // A negative size gives the height in pixels, 16 here.
        label->Font()->Set(QStringLiteral("Arial"), -16, {fsBold}, clRed);
        label->SetCaption(QStringLiteral("Computer wird heruntergefahren und noch viel mehr"));
        label->SetLeft(24);
        form.show();
        // Auto-sizing keeps the long caption within the form's client, at most 310 - 24 = 286
        // pixels wide, while Caption() still returns the full text.
        QVERIFY(label->width() <= 310 - 24);
        QCOMPARE(label->Caption(), QStringLiteral("Computer wird heruntergefahren und noch viel mehr"));
        label->SetCaption(QStringLiteral("kurz"));
        // A shorter caption shrinks the label again.
        QVERIFY(label->width() < 100);
    }

    // The font's colour is the text's while the control is usable; a disabled one shows the
    // style's greyed text.
    void aDisabledControlGreysItsTextWhateverTheFontsColour()
    {
        TfrmHost form;
        auto *button = new TButton(&form);
        // The greyed colour is recorded before the font is set, so any change the red font makes
        // to it would show.
        const QColor greyed = button->palette().color(QPalette::Disabled, QPalette::ButtonText);
        button->Font()->Set(QStringLiteral("MS Sans Serif"), -11, {}, clRed);
        button->SetEnabled(false);
        // The font's red goes to the active button text, while the disabled entry keeps the
        // style's grey.
        QCOMPARE(button->palette().color(QPalette::Active, QPalette::ButtonText), QColor(Qt::red));
        QCOMPARE(button->palette().color(QPalette::Disabled, QPalette::ButtonText), greyed);
    }

    // The captions of a window share the narrowing that its most crowded visible caption needs;
    // it is kept between paints and follows every change of a caption, a size or a visibility.
    void theSharedNarrowingFollowsTheCaptions()
    {
        TfrmHost form;
        auto *crowded = new TButton(&form);
        auto *other = new TCheckBox(&form);
        crowded->SetBounds(8, 8, 60, 20);
        other->SetBounds(8, 40, 200, 17);
        crowded->SetCaption(QStringLiteral("&Kurz"));
        other->SetCaption(QStringLiteral("Platz genug"));
        form.Show();
        // While every caption fits, the shared font keeps the default stretch.
        QCOMPARE(CaptionFont(other).stretch(), QFont().stretch());

        crowded->SetCaption(QStringLiteral("Viel zu lange Beschriftung"));
        // The caption too long for a 60-pixel button narrows the font of every caption on the
        // form, the check box's included.
        const int narrowed = CaptionFont(other).stretch();
        QVERIFY(narrowed > 0 && narrowed < 100);

        // Widening the crowded button lifts the narrowing, and narrowing it again brings back
        // exactly the same value.
        crowded->SetWidth(400); // room enough now
        QCOMPARE(CaptionFont(other).stretch(), QFont().stretch());
        crowded->SetWidth(60);
        QCOMPARE(CaptionFont(other).stretch(), narrowed);
        // A hidden control no longer counts, so the narrowing goes away.
        crowded->SetVisible(false); // a hidden caption asks for nothing
        QCOMPARE(CaptionFont(other).stretch(), QFont().stretch());
        crowded->SetVisible(true);
        crowded->SetCaption(QStringLiteral("&Kurz"));
        QCOMPARE(CaptionFont(other).stretch(), QFont().stretch());
    }

    // The forms' dialog font and Arial become a family with Arial's widths where one is
    // installed (the forms' captions were laid out for such widths), else the desktop's sans.
    void windowsFontsMapToInstalledOnes()
    {
        const QStringList installed = QFontDatabase::families();
        QString twin;
        // The first installed family in list order is taken, so Liberation Sans wins over Arimo
        // when both are present.
        for (const char *name : {"Liberation Sans", "Arimo"})
            if (twin.isEmpty() && installed.contains(QLatin1String(name), Qt::CaseInsensitive))
                twin = QLatin1String(name);
        for (const char *name : {"MS Sans Serif", "Arial"}) {
            const QString mapped = MapFontFamily(QLatin1String(name));
            // The mapped family must be installed or be the desktop's general font, so a family
            // missing on this system never comes back.
            QVERIFY2(installed.contains(mapped, Qt::CaseInsensitive) || mapped == QFontDatabase::systemFont(QFontDatabase::GeneralFont).family(),
                     qPrintable(mapped));
            // When a family with Arial's widths exists, both names map to that one.
            if (!twin.isEmpty())
                QCOMPARE(mapped, twin);
        }
        TFont font;
        font.Set(QStringLiteral("Arial"), -16, {fsBold}, clRed);
        QCOMPARE(font.ToQFont().pixelSize(), 16);
        QVERIFY(font.ToQFont().bold());
        // A font set by pixel height of 16 reports 12 as its point size.
        QCOMPARE(font.Size(), 12);
        // The integer holds red in the low byte: 3355647 = 51 * 65536 + 51 * 256 + 255, so blue
        // and green are 51 and red 255; RGB packs them back the same way.
        QCOMPARE(ToQColor(3355647), QColor(255, 51, 51));
        QCOMPARE(RGB(255, 51, 51), 3355647);
    }
};

// QTEST_MAIN supplies main, creates the Qt application and runs each private slot of TestControls.
QTEST_MAIN(TestControls)
#include "test_controls.moc"
