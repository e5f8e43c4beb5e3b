// The shutdown countdown: the dialog's caption, size, place, fonts, texts and its one button, the
// count tick by tick (the timer is driven directly, never waited for), and ConfirmShutdown's real
// modal run with its answers.
#include "scheduler/UfrmCountdown.h"
#include "support/Modal.h"

#include <QApplication>
#include <QPointer>
#include <QScreen>
#include <QtTest>

using namespace vcl;

namespace {

// One tick of the dialog's timer, through its event binding.
void tick(TfrmCountdown *form, int times = 1)
{
    // Each pass calls the OnTimer handler directly, with Timer1 as the sender, so a test decides
    // exactly how many ticks happen. A count of 0 leaves the dialog untouched.
    for (int i = 0; i < times; ++i)
        form->Timer1->OnTimer(form->Timer1);
}

// What a run of ConfirmShutdown looked like from inside its modal loop.
struct Seen {
    // QPointer becomes null once the dialog object is deleted, which lets the test see afterwards
    // whether ConfirmShutdown freed it.
    QPointer<TfrmCountdown> dialog;
    // This is true only if the widget the driver reports as modal is the form itself and the form
    // also says it is modal.
    bool wasModal = false;
    // This is the caption read before any driven tick. It is expected to be "in 10 Sekunden" with
    // a lowercase "in", unlike the captions after later ticks.
    QString firstCount;
    bool focusOnButton = false;
};

// Acts on the open dialog once it shows, as a user would; the real timer is stopped first so
// that only the driven ticks count.
bool drive(QWidget *modal, Seen &seen, const std::function<void(TfrmCountdown *)> &act)
{
    // The dialog is found through the global frmCountdown. While that global is null, the function
    // returns false without acting.
    TfrmCountdown *form = frmCountdown;
    if (!form)
        return false;
    seen.dialog = form;
    seen.wasModal = modal == form && form->IsModal();
    seen.firstCount = form->Label2->Caption();
    // Stopping the real timer first keeps the one-second timer from adding ticks while the loop
    // below waits for focus.
    form->Timer1->SetEnabled(false);
    // The loop waits at most 200 times 5 ms, about one second, for any widget to get focus, and
    // ends as soon as one has it.
    for (int i = 0; i < 200 && !QApplication::focusWidget(); ++i)
        QTest::qWait(5);
    seen.focusOnButton = QApplication::focusWidget() == form->Button1;
    act(form);
    return true;
}

} // namespace

class TestCountdown : public QObject {
    Q_OBJECT
private slots:
    // On top, centred, red bold captions, one focusable "Abbrechen" that Escape does not press,
    // and a one-second timer.
    void dialogLayoutTextsAndTimer()
    {
        // The form is created without an owner, so the test frees it itself at the end.
        TfrmCountdown *form = CreateForm<TfrmCountdown>(nullptr);
        QCOMPARE(form->Caption(), QString("Countdown herunterfahren"));
        QCOMPARE(QSize(form->Width(), form->Height()), QSize(310, 153));
        QCOMPARE(form->FormStyle(), fsStayOnTop);
        QVERIFY(form->windowFlags() & Qt::WindowStaysOnTopHint);
        QCOMPARE(form->Position(), poScreenCenter);
        QCOMPARE(form->BorderStyle(), bsSizeable);

        // Both labels must share the same font, colour and autosizing.
        for (TLabel *label : {form->Label1, form->Label2}) {
            QCOMPARE(label->Font()->Name(), QString("Arial"));
            QCOMPARE(label->Font()->Height(), -16);
            QCOMPARE(label->Font()->Style(), TFontStyles{fsBold});
            QCOMPARE(label->Font()->Color(), clRed);
            QVERIFY(label->AutoSize());
        }
        QCOMPARE(form->Label1->Caption(), QString("Computer wird heruntergefahren"));
        QCOMPARE(QPoint(form->Label1->Left(), form->Label1->Top()), QPoint(24, 8));
        QCOMPARE(form->Label2->Caption(), QString("in 10 Sekunden"));
        QCOMPARE(QPoint(form->Label2->Left(), form->Label2->Top()), QPoint(96, 40));

        QCOMPARE(form->Button1->Caption(), QString("Abbrechen"));
        QCOMPARE(form->Button1->geometry(), QRect(72, 64, 169, 49));
        QCOMPARE(form->Button1->Font()->Color(), clWindowText);
        QVERIFY(!form->Button1->Cancel()); // so Escape presses nothing
        // With a ModalResult of 0, clicking the button does not close the dialog by itself. So the
        // mrCancel seen in confirmShutdownAnswers is set some other way.
        QCOMPARE(form->Button1->ModalResult(), 0);
        // Every descendant that can take focus is collected. The list must equal Button1 alone, so
        // keys such as Space and Enter can only reach that button.
        QWidgetList focusable;
        for (QWidget *w : form->findChildren<QWidget *>())
            if (w->focusPolicy() != Qt::NoFocus)
                focusable << w;
        QCOMPARE(focusable, QWidgetList{form->Button1});

        QVERIFY(form->Timer1->Enabled());
        QCOMPARE(form->Timer1->Interval(), 1000);
        form->Free();
    }

    void countTickByTick_data()
    {
        QTest::addColumn<int>("ticks");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("modalResult");
        // The rows trace the count. It starts at 10 with a lowercase "in", and each tick lowers it
        // by one with a capital "In". Tick 9 shows 1, and tick 10 shows 0 while ModalResult stays
        // mrNone. Only tick 11 sets mrOk, and tick 12 changes neither the text nor the result.
        QTest::newRow("created") << 0 << "in 10 Sekunden" << int(mrNone);
        QTest::newRow("tick 1") << 1 << "In 9 Sekunden" << int(mrNone);
        QTest::newRow("tick 2") << 2 << "In 8 Sekunden" << int(mrNone);
        QTest::newRow("tick 9") << 9 << "In 1 Sekunden" << int(mrNone);
        QTest::newRow("tick 10: count 0, still open") << 10 << "In 0 Sekunden" << int(mrNone);
        QTest::newRow("tick 11: closes") << 11 << "In 0 Sekunden" << int(mrOk);
        QTest::newRow("a late tick changes nothing") << 12 << "In 0 Sekunden" << int(mrOk);
    }
    void countTickByTick()
    {
        QFETCH(int, ticks);
        QFETCH(QString, shown);
        QFETCH(int, modalResult);
        TfrmCountdown *form = CreateForm<TfrmCountdown>(nullptr);
        // The real timer is stopped so that only the ticks driven below change the count.
        form->Timer1->SetEnabled(false);
        tick(form, ticks);
        QCOMPARE(form->Label2->Caption(), shown);
        QCOMPARE(form->ModalResult(), modalResult);
        form->Free();
    }

    void confirmShutdownAnswers_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("answer");
        QTest::newRow("count runs out") << "run out" << true;
        QTest::newRow("Abbrechen clicked") << "click" << false;
        QTest::newRow("Abbrechen clicked at count 0") << "click at 0" << false;
        QTest::newRow("Space on the focused button") << "space" << false;
        QTest::newRow("Enter on the focused button") << "enter" << false;
        QTest::newRow("close box") << "close" << false;
        QTest::newRow("Escape does nothing") << "escape, run out" << true;
    }
    void confirmShutdownAnswers()
    {
        QFETCH(QString, how);
        QFETCH(bool, answer);
        Seen seen;
        bool stillOpenAfterEscape = false;
        // The driver gets the modal widget, and this callback passes on drive's result, which is
        // false while no dialog exists yet.
        wmtest::ModalDriver driver([&](QWidget *modal) {
            return drive(modal, seen, [&](TfrmCountdown *form) {
                // Each branch ends the dialog one way. "click" cancels at count 7 after 3 ticks.
                // "click at 0" cancels after 10 ticks, when the count shows 0 but the dialog is
                // still open, and the answer is still false.
                if (how == "run out") {
                    tick(form, 11);
                } else if (how == "click") {
                    tick(form, 3);
                    wmtest::clickButton(form, "Abbrechen");
                } else if (how == "click at 0") {
                    tick(form, 10);
                    wmtest::clickButton(form, "Abbrechen");
                } else if (how == "space") {
                    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
                } else if (how == "enter") {
                    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
                    QTRY_COMPARE(form->ModalResult(), int(mrCancel)); // the press is animated
                } else if (how == "close") {
                    // close() stands in for the close box, and it must give false just like the
                    // button does.
                    form->close();
                } else if (how == "escape, run out") {
                    // After Escape, the event queue is processed so that any reaction has happened
                    // before visibility is checked. Then 11 ticks run the count out, and the
                    // answer must be true.
                    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
                    QApplication::processEvents();
                    stillOpenAfterEscape = form->isVisible() && form->ModalResult() == mrNone;
                    tick(form, 11);
                }
            });
        });

        // The global must be null before the call, so the dialog seen inside is the one
        // ConfirmShutdown creates.
        QVERIFY(frmCountdown == nullptr);
        QCOMPARE(ConfirmShutdown(), answer);
        QVERIFY(driver.done());
        QVERIFY(seen.wasModal);
        QCOMPARE(driver.windowTitle(), QString("Countdown herunterfahren"));
        QCOMPARE(seen.firstCount, QString("in 10 Sekunden"));
        QVERIFY(seen.focusOnButton);
        QVERIFY(seen.dialog.isNull()); // freed before the answer came back
        QVERIFY(frmCountdown == nullptr);
        if (how == "escape, run out")
            QVERIFY(stillOpenAfterEscape);
    }

    // Two calls run one after the other: the first runs out and the second is cancelled. The same
    // checks in both show that the second call starts with a new dialog at 10, centred and on top,
    // rather than the first one left at 0.
    void everyCallShowsAFreshDialogCentredOnTop()
    {
        QStringList firstCounts, afterOneTick;
        QList<bool> centred, onTop, focusOnButton;
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        // look already ticks once, so the run-out case below needs only 10 more ticks to reach the
        // eleventh tick that closes the dialog.
        auto look = [&](TfrmCountdown *form) {
            firstCounts << form->Label2->Caption();
            tick(form);
            afterOneTick << form->Label2->Caption();
            // Centred up to the width of the window frame.
            centred << ((form->frameGeometry().center() - screen.center()).manhattanLength() <= 8);
            onTop << bool(form->windowFlags() & Qt::WindowStaysOnTopHint);
            focusOnButton << (QApplication::focusWidget() == form->Button1);
        };
        // Both runs share one Seen, and drive overwrites it each time.
        Seen seen;
        {
            // Each driver lives in its own block, so it is destroyed before the next one is made.
            wmtest::ModalDriver run([&](QWidget *modal) {
                return drive(modal, seen, [&](TfrmCountdown *form) {
                    look(form);
                    tick(form, 10); // runs out
                });
            });
            QVERIFY(ConfirmShutdown());
        }
        {
            wmtest::ModalDriver cancel([&](QWidget *modal) {
                return drive(modal, seen, [&](TfrmCountdown *form) {
                    look(form);
                    // Click is called on the button directly instead of through mouse events, and
                    // the answer must be false.
                    form->Button1->Click();
                });
            });
            QVERIFY(!ConfirmShutdown());
        }
        QCOMPARE(firstCounts, QStringList({"in 10 Sekunden", "in 10 Sekunden"}));
        QCOMPARE(afterOneTick, QStringList({"In 9 Sekunden", "In 9 Sekunden"}));
        QCOMPARE(centred, QList<bool>({true, true}));
        QCOMPARE(onTop, QList<bool>({true, true}));
        QCOMPARE(focusOnButton, QList<bool>({true, true}));
        QVERIFY(frmCountdown == nullptr);
    }
};

// QTEST_MAIN supplies main and the application object. The moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestCountdown)
#include "test_countdown.moc"
