// The application object and forms: the default error handler, message boxes and their nested
// loops, form creation, modal runs, closing, window messages, help keys and minimising.
#include "rtl/Exceptions.h"
#include "rtl/Help.h"
#include "support/Folders.h"
#include "support/MessageBoxes.h"
#include "support/Modal.h"
#include "vcl/Dialogs.h"
#include "vcl/Forms.h"
#include "vcl/Timer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QAbstractItemView>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QPointer>
#include <QtTest>
#include <csignal>
#include <stdexcept>

using namespace vcl;

namespace {

// A form as the program writes them: its constructor is the form description.
class TfrmProbe : public TForm {
public:
    // Builds the form the way the program's forms are built. OnCreate and OnDestroy are wired so
    // that tests can see what each handler observed.
    explicit TfrmProbe(QWidget *owner) : TForm(owner)
    {
        SetCaption(QStringLiteral("Probe"));
        SetBounds(10, 10, 300, 200);
        Edit = new QLineEdit(this);
        Timer = new TTimer(this);
        // Kept off, so the timer ticks only when a test enables it.
        Timer->SetEnabled(false);
        OnCreate = [this](TObject *) { FormCreate(); };
        // Copies member into a static while the handler runs. After the form is gone, the test can
        // still see whether the members were intact at that moment.
        OnDestroy = [this](TObject *) { destroyedWithMember = member; };
    }
    void FormCreate()
    {
        // True only if the caller's form variable already pointed at this form when OnCreate ran.
        sawSelfInGlobal = (global == this);
        ++creates;
        // Throwing before stepsAfterError is set lets a test see that the rest of the handler was
        // skipped.
        if (failInCreate)
            throw rtl::Exception(QStringLiteral("Fehler beim Erzeugen"));
        stepsAfterError = true;
    }

    // The form variable that tests pass by reference to TApplication::CreateForm.
    static inline TfrmProbe *global = nullptr;
    // Static, so init() resets it before every test to keep one test's setting from reaching the
    // next.
    static inline bool failInCreate = false;
    QLineEdit *Edit;
    TTimer *Timer;
    QString member = QStringLiteral("still here");
    bool sawSelfInGlobal = false;
    bool stepsAfterError = false;
    int creates = 0;
    // Static because it is read after the form that wrote it has been destroyed.
    static inline QString destroyedWithMember;
};


// A folder as a user keeps programs in it: two that may be run and carry no Windows extension,
// a Windows program, a document, a file without an extension that may not be run, a folder.
class ProgramsFolder : public wmtest::TempFolder {
public:
    ProgramsFolder()
    {
        // Both scripts get owner read, write and execute permission. The other three files keep
        // their default permissions.
        for (const char *program : {"runme", "backup.sh"})
            QFile::setPermissions(write(QLatin1String(program), "#!/bin/sh\n"),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        for (const char *other : {"setup.exe", "notes.txt", "plain"})
            write(QLatin1String(other));
        QDir(path()).mkdir(QStringLiteral("ordner"));
    }
};

// The real open dialog while it shows, through its own Qt objects.
struct ShownDialog {
    QFileDialog *dialog = nullptr;
    QLineEdit *name = nullptr;
    QPushButton *open = nullptr;
    QAbstractItemView *view = nullptr; // the visible list of the folder's entries

    // Looks only at rows under the view's current root and matches their display text. It returns
    // an invalid index when the name is not listed, which runOpenDialog uses to wait for the
    // listing.
    QModelIndex entry(const QString &fileName) const
    {
        const QModelIndex root = view->rootIndex();
        for (int row = 0; row < view->model()->rowCount(root); ++row)
            if (view->model()->index(row, 0, root).data().toString() == fileName)
                return view->model()->index(row, 0, root);
        return {};
    }
    // Sorted, so comparisons do not depend on the order the dialog lists entries in.
    QStringList names() const
    {
        QStringList list;
        const QModelIndex root = view->rootIndex();
        for (int row = 0; row < view->model()->rowCount(root); ++row)
            list << view->model()->index(row, 0, root).data().toString();
        list.sort();
        return list;
    }
};

// Runs dlg's real dialog; once it lists the folder (its subfolder and its Windows program show
// with every filter), runs step, which ends the dialog. A dialog that never gets there is
// cancelled after a few thousand looks.
void runOpenDialog(TOpenDialog &dlg, const std::function<void(ShownDialog &)> &step)
{
    // Counts the looks that found the dialog not yet listing the folder.
    int looks = 0;
    wmtest::ModalDriver driver([&](QWidget *modal) {
        ShownDialog shown;
        // Any modal widget that is not a QFileDialog is passed over.
        shown.dialog = qobject_cast<QFileDialog *>(modal);
        if (!shown.dialog)
            return false;
        shown.name = shown.dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        shown.open = shown.dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Open);
        // Takes a visible item view that is neither a header nor the view named "sidebar"; if
        // several qualify, the last one found is used.
        for (QAbstractItemView *v : shown.dialog->findChildren<QAbstractItemView *>())
            if (v->isVisible() && !qobject_cast<QHeaderView *>(v) && v->objectName() != QLatin1String("sidebar"))
                shown.view = v;
        const bool listed = shown.view && shown.entry(QStringLiteral("ordner")).isValid() &&
                            shown.entry(QStringLiteral("setup.exe")).isValid();
        if (!listed) {
            // After 2000 unsuccessful looks the dialog is rejected and the look reports itself as
            // done, so Execute returns instead of waiting forever.
            if (++looks > 2000)
                shown.dialog->reject();
            return looks > 2000;
        }
        step(shown);
        return true;
    });
    dlg.Execute();
    // Checked after Execute has returned.
    QVERIFY(driver.done());
}

// The "Aktion" column's dialog as the main form sets it up, opening in folder.
void setUpAsTheMainForm(TOpenDialog &dlg, const QString &folder)
{
    // Filter index 1 is "Ausführbar" with the Windows extensions and index 2 is "Alle"; the filter
    // rows below use these 1-based numbers.
    dlg.SetFilter(QStringLiteral("Ausführbar|*.exe;*.bat;*.com;*.cmd|Alle|*.*"));
    dlg.SetDefaultExt(QStringLiteral("*.exe"));
    // The same options as in openDialogThroughItsHook, plus ofNoChangeDir.
    dlg.SetOptions({ofHideReadOnly, ofFileMustExist, ofEnableSizing, ofNoChangeDir});
    dlg.SetInitialDir(folder);
}

} // namespace

class TestApplication : public QObject {
    Q_OBJECT
private slots:
    void init() { TfrmProbe::failInCreate = false; }

    // kind 0 throws a class-library error, 1 a standard exception and 2 a bare int. For the int no
    // message exists, so the expected box text is the fixed "Unbekannter Fehler".
    void errorsEscapingAHandlerAreShownAndTheProgramGoesOn_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::newRow("class-library error") << 0 << QStringLiteral("Feld 'Intervall' muß einen Wert haben");
        QTest::newRow("standard exception") << 1 << QStringLiteral("kaputt: ä");
        QTest::newRow("anything else") << 2 << QStringLiteral("Unbekannter Fehler");
    }
    void errorsEscapingAHandlerAreShownAndTheProgramGoesOn()
    {
        QFETCH(int, kind);
        QFETCH(QString, text);
        TApplication app;
        app.SetTitle(QStringLiteral("Wendelmark"));
        // Boxes shown while the recorder lives are counted and read back below.
        wmtest::MessageBoxRecorder boxes;
        TTimer timer;
        timer.SetInterval(5);
        int ticks = 0;
        // Only the first tick throws. Later ticks return normally, so reaching three ticks shows
        // that the timer went on after the error.
        timer.OnTimer = [&](TObject *sender) {
            QCOMPARE(sender, &timer);
            if (++ticks == 1) {
                if (kind == 0)
                    throw rtl::EDatabaseError(text);
                if (kind == 1)
                    throw std::runtime_error(text.toStdString());
                throw 42;
            }
        };
        // QTRY_VERIFY keeps the event loop running until the condition holds or its timeout
        // passes.
        QTRY_VERIFY(ticks >= 3); // the timer goes on after the error
        QCOMPARE(boxes.count(), 1);
        QCOMPARE(boxes.last().Text, text);
        // Without a caption of its own, the error box takes the application title.
        QCOMPARE(boxes.last().Caption, QStringLiteral("Wendelmark"));
        QCOMPARE(boxes.last().Icon, TMsgBoxIcon::Stop);
        QCOMPARE(boxes.last().ButtonCaptions(), QStringList{QStringLiteral("OK")});
    }

    // escape is the answer a box gives when dismissed with Escape, and the recorder is told to
    // answer with it. app.MessageBox answers in IDOK/IDCANCEL terms, while the dialogs answer in
    // mr values.
    void boxesHaveTheirCaptionsButtonsAndAnswers_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<int>("icon");
        QTest::addColumn<int>("escape");
        QTest::newRow("plain box") << 0 << "Wendelmark" << QStringList{"OK"} << int(TMsgBoxIcon::None) << int(mrOk);
        QTest::newRow("OK and Cancel") << 1 << "Beenden" << QStringList{"OK", "Abbrechen"}
                                       << int(TMsgBoxIcon::None) << IDCANCEL;
        QTest::newRow("yes/no confirmation") << 2 << "Bestätigung" << QStringList{"&Ja", "&Nein"}
                                             << int(TMsgBoxIcon::Question) << int(mrNo);
        QTest::newRow("delete confirmation") << 3 << "Bestätigung" << QStringList{"OK", "Abbrechen"}
                                             << int(TMsgBoxIcon::Question) << int(mrCancel);
    }
    void boxesHaveTheirCaptionsButtonsAndAnswers()
    {
        QFETCH(int, kind);
        QFETCH(QString, caption);
        QFETCH(QStringList, buttons);
        QFETCH(int, icon);
        QFETCH(int, escape);
        TApplication app;
        app.SetTitle(QStringLiteral("Wendelmark"));
        wmtest::MessageBoxRecorder boxes;
        boxes.answer(escape);
        int answer = -1;
        // The "\n\r" pair must reach the box unchanged.
        const QString text = QStringLiteral("Zeile 1\n\rZeile 2");
        switch (kind) {
        // ShowMessage returns nothing, so answer is set to escape to keep the final comparison the
        // same for every row.
        case 0: ShowMessage(text); answer = escape; break;
        case 1: answer = app.MessageBox(text, QStringLiteral("Beenden"), MB_OKCANCEL); break;
        // A yes/no confirmation carries accelerator-marked "&Ja"/"&Nein", whereas mbOKCancel gives
        // plain "OK"/"Abbrechen".
        case 2: answer = MessageDlg(text, mtConfirmation, {mbYes, mbNo}, 0); break;
        case 3: answer = MessageDlg(text, mtConfirmation, mbOKCancel, 0); break;
        }
        QCOMPARE(boxes.count(), 1);
        const MessageBoxInfo &box = boxes.last();
        QCOMPARE(box.Text, text);
        QCOMPARE(box.Caption, caption);
        QCOMPARE(box.ButtonCaptions(), buttons);
        QCOMPARE(int(box.Icon), icon);
        QCOMPARE(box.EscapeAnswer, escape);
        QCOMPARE(answer, escape);
    }

    // press is the caption of the button clicked, and title is the window title the box must have.
    void realBoxesRunANestedLoopInWhichTimersFire_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("press");
        QTest::addColumn<int>("expected");
        QTest::addColumn<QString>("title");
        QTest::newRow("plain box") << 0 << "OK" << int(mrOk) << "Wendelmark";
        QTest::newRow("OK/Cancel box, Cancel") << 1 << "Abbrechen" << IDCANCEL << "Beenden";
        QTest::newRow("confirmation, Ja") << 2 << "Ja" << int(mrYes) << "Bestätigung";
        QTest::newRow("error box") << 3 << "OK" << IDOK << "Wendelmark";
    }
    void realBoxesRunANestedLoopInWhichTimersFire()
    {
        QFETCH(int, kind);
        QFETCH(QString, press);
        QFETCH(int, expected);
        QFETCH(QString, title);
        TApplication app;
        app.SetTitle(QStringLiteral("Wendelmark"));
        TTimer timer;
        timer.SetInterval(10);
        int ticks = 0;
        timer.OnTimer = [&](TObject *) { ++ticks; };
        // The box is pressed once the timer has fired five times inside its loop (after ten
        // seconds without, the count below fails rather than the test hangs).
        const int before = ticks;
        // Caps the wait for five ticks at ten seconds.
        QDeadlineTimer patience(10000);
        wmtest::ModalDriver driver([&](QWidget *box) {
            // Until five ticks have passed inside the box's loop, or patience has run out, the
            // callback returns false without touching the box.
            return (ticks - before >= 5 || patience.hasExpired()) && wmtest::clickButton(box, press);
        });
        // Starts at mrOk because ShowMessage returns nothing, and mrOk is what row 0 expects.
        int answer = mrOk;
        switch (kind) {
        case 0: ShowMessage(QStringLiteral("Hallo")); break;
        case 1: answer = app.MessageBox(QStringLiteral("Wirklich?"), QStringLiteral("Beenden"), MB_OKCANCEL); break;
        case 2: answer = MessageDlg(QStringLiteral("Sicher?"), mtConfirmation, {mbYes, mbNo}, 0); break;
        case 3:
            try {
                throw rtl::Exception(QStringLiteral("kaputt"));
            } catch (...) {
                // Called inside the catch block, where the exception is still current. Its result
                // is not used, which is why answer is set to IDOK afterwards.
                app.HandleException(nullptr);
            }
            answer = IDOK;
            break;
        }
        QVERIFY(driver.done());
        QCOMPARE(driver.windowTitle(), title);
        QCOMPARE(answer, expected);
        // Prints the tick count on failure.
        QVERIFY2(ticks - before >= 5, qPrintable(QString::number(ticks - before)));
    }

    // CreateForm takes the form variable by reference and must fill it before OnCreate runs, as
    // sawSelfInGlobal records.
    void createFormSetsTheVariableBeforeOnCreate()
    {
        TApplication app;
        wmtest::MessageBoxRecorder boxes;
        TfrmProbe::global = nullptr;
        app.CreateForm(TfrmProbe::global);
        QVERIFY(TfrmProbe::global);
        QVERIFY(TfrmProbe::global->sawSelfInGlobal);
        QCOMPARE(TfrmProbe::global->creates, 1);
        // The first form created through the application becomes the main form, and freeing it
        // clears MainForm again.
        QCOMPARE(app.MainForm(), TfrmProbe::global);
        QCOMPARE(boxes.count(), 0);
        TfrmProbe::global->Free();
        QVERIFY(app.MainForm() == nullptr);
    }

    void anErrorInOnCreateIsShownAndTheFormStillComes()
    {
        TApplication app;
        app.SetTitle(QStringLiteral("Wendelmark"));
        wmtest::MessageBoxRecorder boxes;
        TfrmProbe::failInCreate = true;
        auto *form = CreateForm<TfrmProbe>(nullptr);
        // The OnCreate error is shown in one box with the exception's text, yet CreateForm still
        // returns the form.
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("Fehler beim Erzeugen")});
        QVERIFY(!form->stepsAfterError);
        form->Show();
        QVERIFY(form->isVisible());
        QCOMPARE(form->creates, 1); // showing does not create it again
        form->Free();
    }

    void freeRunsOnDestroyWhileTheFormIsWholeAndFreesComponentsNewestFirst()
    {
        TApplication app;
        auto *form = CreateForm<TfrmProbe>(nullptr);
        QStringList order;
        // Connected before Free, so the destroyed signals record the order in which components go.
        QObject::connect(form->Edit, &QObject::destroyed, [&] { order << QStringLiteral("edit"); });
        QObject::connect(form->Timer, &QObject::destroyed, [&] { order << QStringLiteral("timer"); });
        TfrmProbe::destroyedWithMember.clear();
        form->Free();
        QCOMPARE(TfrmProbe::destroyedWithMember, QStringLiteral("still here"));
        // Timer was created after Edit and is destroyed first.
        QCOMPARE(order, (QStringList{QStringLiteral("timer"), QStringLiteral("edit")}));
    }

    void modalRunsEndWithTheirResult()
    {
        TApplication app;
        auto *form = CreateForm<TfrmProbe>(nullptr);
        int closes = 0;
        bool allow = false;
        // Refuses every close until allow is set.
        form->OnCloseQuery = [&](TObject *, bool &canClose) { canClose = allow; };
        form->OnClose = [&](TObject *, TCloseAction &) { ++closes; };

        // A result set by a timer ends the run (the close query is asked once and refuses first).
        form->Timer->SetInterval(20);
        int ticks = 0;
        // Tick 1 sets mrOk, but the close query refuses it and the run continues. Tick 2 does
        // nothing. Tick 3 allows and sets mrOk again, which ends the run. That gives three ticks
        // and one OnClose, since the refused request never reaches OnClose.
        form->Timer->OnTimer = [&](TObject *) {
            if (++ticks == 1)
                form->SetModalResult(mrOk);
            else if (ticks == 3) {
                allow = true;
                form->SetModalResult(mrOk);
            }
        };
        form->Timer->SetEnabled(true);
        QCOMPARE(form->ShowModal(), int(mrOk));
        QCOMPARE(ticks, 3);
        QCOMPARE(closes, 1);
        QVERIFY(!form->isVisible());
        // Stopped so that it cannot set a result during the second modal run.
        form->Timer->SetEnabled(false);

        // The close box gives mrCancel.
        QTimer::singleShot(30, form, [form] { form->close(); });
        // allow is still true from above, so the close box is not refused and OnClose runs a
        // second time.
        QCOMPARE(form->ShowModal(), int(mrCancel));
        QCOMPARE(closes, 2);
        form->Free();
    }

    void closingTheMainFormAsksThenEndsTheApplication()
    {
        TApplication app;
        TfrmProbe *main = nullptr;
        app.CreateForm(main);
        QStringList steps;
        bool allow = false;
        main->OnCloseQuery = [&](TObject *, bool &canClose) {
            steps << QStringLiteral("query");
            canClose = allow;
        };
        main->OnClose = [&](TObject *, TCloseAction &) { steps << QStringLiteral("close"); };
        // The first Close is refused by the query and must leave the application running. The
        // second is allowed, giving the steps query, query, close.
        QTimer::singleShot(20, main, [&] {
            main->Close();
            QVERIFY(!app.Terminated());
            allow = true;
            main->Close();
        });
        app.Run(); // returns once the main form has closed
        QVERIFY(app.Terminated());
        QCOMPARE(steps, (QStringList{"query", "query", "close"}));
    }

    void theSessionManagersQuestionGoesToTheMainFormAsAMessage()
    {
        TApplication app;
        TfrmProbe *main = nullptr;
        app.CreateForm(main);
        bool sessionEnding = false;
        main->OnCloseQuery = [&](TObject *, bool &canClose) { canClose = sessionEnding; };
        int seen = 0;
        // The bound handler counts each question and passes it to DefaultHandler, where
        // OnCloseQuery decides the answer.
        main->BindMessage(win32::WM_QUERYENDSESSION, [&](win32::TMessage &msg) {
            ++seen;
            main->DefaultHandler(msg);
        });
        // Refused while the close query says no, and accepted once sessionEnding is true.
        QVERIFY(!app.QueryEndSession());
        sessionEnding = true;
        QVERIFY(app.QueryEndSession());
        QCOMPARE(seen, 2);
        QVERIFY(main->isHidden()); // the question closes nothing
        // Perform delivers the message directly. With sessionEnding true the answer is 1.
        QCOMPARE(main->Perform(win32::WM_QUERYENDSESSION), win32::LRESULT(1));

        // When the session then ends, the loop stops without the form's closing steps.
        int closes = 0;
        main->OnClose = [&](TObject *, TCloseAction &) { ++closes; };
        // A Quit event sent to the application instance stands for the session's end here.
        QTimer::singleShot(10, &app, [] {
            QEvent quit(QEvent::Quit);
            QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
        });
        app.Run();
        QVERIFY(app.Terminated());
        QCOMPARE(closes, 0);
    }

    // Where no session manager asks, SIGTERM or SIGHUP is the end of the session: the loop
    // stops without the forms' closing steps, also while a message box waits, and the signals
    // have their earlier meaning again once the application object is gone.
    void sessionEndSignals_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGHUP") << SIGHUP;
    }
    void sessionEndSignals()
    {
        QFETCH(int, signal);
        // Saves the disposition in force before the application exists, for comparison once it is
        // gone.
        struct sigaction before = {};
        sigaction(signal, nullptr, &before);
        {
            TApplication app;
            app.Initialize();
            TfrmProbe *main = nullptr;
            app.CreateForm(main);
            int queries = 0, closes = 0;
            main->OnCloseQuery = [&](TObject *, bool &) { ++queries; };
            main->OnClose = [&](TObject *, TCloseAction &) { ++closes; };
            int answer = 0;
            // The outer timer opens a box inside the running loop, and the inner one raises the
            // signal 50 ms later while that box waits.
            QTimer::singleShot(10, &app, [&] {
                QTimer::singleShot(50, [signal] { ::raise(signal); });
                answer = app.MessageBox(QStringLiteral("Wirklich?"), QStringLiteral("Beenden"), MB_OKCANCEL);
            });
            QDeadlineTimer deadline(10000);
            // Fallback only; the deadline check below tells whether this fallback, rather than the
            // signal, ended Run.
            QTimer::singleShot(10000, &app, [&] { app.Terminate(); }); // the test fails, not hangs
            app.Run();
            QVERIFY(!deadline.hasExpired());
            QVERIFY(app.Terminated());
            // The box ended by the signal answers IDCANCEL.
            QCOMPARE(answer, IDCANCEL);
            QCOMPARE(queries, 0);
            QCOMPARE(closes, 0);
        }
        struct sigaction now = {};
        sigaction(signal, nullptr, &now);
        // After the block the application object is destroyed, and the handler must be the saved
        // one again.
        QVERIFY(now.sa_handler == before.sa_handler);
    }

    void aSignalIgnoredAtTheStartStaysIgnored()
    {
        struct sigaction ignore = {}, before = {};
        ignore.sa_handler = SIG_IGN;
        // SIGHUP is ignored before any application exists, and its former disposition is kept for
        // restoring.
        sigaction(SIGHUP, &ignore, &before);
        {
            TApplication app;
            app.Initialize();
            struct sigaction now = {};
            sigaction(SIGHUP, nullptr, &now);
            QVERIFY(now.sa_handler == SIG_IGN);
            sigaction(SIGTERM, nullptr, &now);
            // SIGTERM, which was not ignored beforehand, is not ignored afterwards either.
            QVERIFY(now.sa_handler != SIG_IGN);
        }
        // Restores the former SIGHUP disposition for the rest of the process.
        sigaction(SIGHUP, &before, nullptr);
    }

    void f1AsksForTheHelpOfTheFocusedControlOrItsParents()
    {
        TApplication app;
        QList<int> asked;
        // The handler records each context it is asked for and reports it as handled. The previous
        // handler is restored at the end.
        const rtl::HelpHandler previous = rtl::SetHelpHandler([&](int context) {
            asked << context;
            return true;
        });
        auto *form = CreateForm<TfrmProbe>(nullptr);
        form->SetHelpContext(1);
        // A control with its own context 1001. form->Edit is a plain QLineEdit with none, so F1 on
        // it falls back to the form's 1.
        auto *withOwn = new TControlOf<QLineEdit>(form);
        withOwn->SetHelpContext(1001);
        withOwn->setGeometry(10, 40, 100, 20);
        form->Show();
        // Waits for the window to become active, so that setFocus and the key clicks reach the
        // intended control.
        QVERIFY(QTest::qWaitForWindowActive(form));
        withOwn->setFocus();
        QTest::keyClick(withOwn, Qt::Key_F1);
        form->Edit->setFocus();
        QTest::keyClick(form->Edit, Qt::Key_F1);
        // 1001 comes from the control's own context, then 1 from the form for Edit.
        QCOMPARE(asked, (QList<int>{1001, 1}));
        rtl::SetHelpHandler(previous);
        form->Free();
    }

    void aMinimisedMainFormStartsInTheTrayAndComesBackNormal()
    {
        TApplication app;
        TfrmProbe *main = nullptr;
        app.CreateForm(main);
        QObject tray;
        // With the tray takeover on, a minimised main form is hidden rather than minimised on
        // screen.
        app.SetTrayTakeover(&tray, true);
        int trayMinimise = 0;
        connect(&app, &TApplication::minimized, &tray, [&] { ++trayMinimise; });
        // Set before Run, so the form starts out minimised.
        main->SetWindowState(wsMinimized);
        // Runs 20 ms into Run. It checks the hidden state, then restores, then ends the loop.
        QTimer::singleShot(20, &app, [&] {
            QVERIFY(!main->isVisible()); // only the tray shows
            QVERIFY(app.Minimized());
            app.Restore();
            app.Terminate();
        });
        app.Run();
        // minimized was emitted exactly once.
        QCOMPARE(trayMinimise, 1);
        QVERIFY(main->isVisible());
        QCOMPARE(main->WindowState(), wsNormal);

        // Without a tray icon the main form just minimises.
        app.SetTrayTakeover(&tray, false);
        // With the takeover off, the form stays visible and only its window state changes.
        app.Minimize();
        QVERIFY(main->isVisible());
        QCOMPARE(main->WindowState(), wsMinimized);
    }

    void openDialogThroughItsHook()
    {
        wmtest::OpenDialogRecorder dialogs;
        // Queues two answers, a chosen path and then a cancel, which the two Execute calls use in
        // that order.
        dialogs.choose(QStringLiteral("/usr/bin/env")).cancel();
        TOpenDialog dlg;
        dlg.SetFilter(QStringLiteral("Ausführbar|*.exe;*.bat;*.com;*.cmd|Alle|*.*"));
        dlg.SetDefaultExt(QStringLiteral("*.exe"));
        dlg.SetOptions({ofHideReadOnly, ofFileMustExist, ofEnableSizing});
        QVERIFY(dlg.Execute());
        QCOMPARE(dlg.FileName(), QStringLiteral("/usr/bin/env"));
        // A cancelled run returns false and keeps the FileName chosen before.
        QVERIFY(!dlg.Execute());
        QCOMPARE(dlg.FileName(), QStringLiteral("/usr/bin/env"));
        QCOMPARE(dialogs.count(), 2);
        QVERIFY(dialogs.dialogs().first().Options.Contains(ofFileMustExist));
        // Each "description|patterns" pair becomes "description (patterns)": semicolons turn into
        // spaces and *.* becomes *.
        QCOMPARE(dlg.NameFilters(), (QStringList{"Ausführbar (*.exe *.bat *.com *.cmd)", "Alle (*)"}));
    }

    void theRealOpenDialogNeverChangesTheCurrentFolder()
    {
        wmtest::TempFolder dir;
        const QString file = dir.write(QStringLiteral("programm"));
        const QString before = QDir::currentPath();
        TOpenDialog dlg;
        dlg.SetFilter(QStringLiteral("Ausführbar|*.exe;*.bat;*.com;*.cmd|Alle|*.*"));
        dlg.SetOptions({ofHideReadOnly, ofFileMustExist, ofEnableSizing});
        // A network-style root that does not exist here; the dialog opens in the home folder
        // instead, as checked at the end.
        dlg.SetInitialDir(QStringLiteral("\\\\rechner"));
        QString openedIn;
        wmtest::ModalDriver driver(
            [&](QWidget *w) {
                auto *fd = qobject_cast<QFileDialog *>(w);
                auto *name = fd ? fd->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")) : nullptr;
                if (!name)
                    return false;
                openedIn = fd->directory().absolutePath();
                // Selects the second name filter, "Alle", so that a file without an extension is
                // accepted.
                fd->selectNameFilter(fd->nameFilters().value(1));
                name->setText(file); // typed by the user
                // accept is virtual, so this call through QDialog still runs QFileDialog's own
                // accept.
                static_cast<QDialog *>(fd)->accept(); // as the Open button does
                // Reports done only once the dialog has closed.
                return !fd->isVisible();
            },
            50);
        QVERIFY(dlg.Execute());
        QVERIFY(driver.done());
        // Compared canonically, so symbolic links in the temporary path do not matter.
        QCOMPARE(QFileInfo(dlg.FileName()).canonicalFilePath(), QFileInfo(file).canonicalFilePath());
        // The current folder is unchanged even though these options leave out ofNoChangeDir.
        QCOMPARE(QDir::currentPath(), before);
        QCOMPARE(openedIn, QDir::homePath()); // a network root does not exist here
    }

    // "Ausführbar" shows what may be run here (whatever its name), the Windows programs and the
    // folders; "Alle" shows everything, also when the user picks it from the list of types.
    void theProgramFilterShowsWhatMayBeRun_data()
    {
        // filterIndex is the dialog's 1-based index, while picked is a 0-based row in the type
        // combo box.
        QTest::addColumn<int>("filterIndex");
        QTest::addColumn<int>("picked"); // the type the user then picks; -1: none
        QTest::addColumn<QStringList>("shown");
        const QStringList programs{"backup.sh", "ordner", "runme", "setup.exe"};
        const QStringList all{"backup.sh", "notes.txt", "ordner", "plain", "runme", "setup.exe"};
        QTest::newRow("Ausführbar") << 1 << -1 << programs;
        QTest::newRow("Alle") << 2 << -1 << all;
        QTest::newRow("Alle, then the user picks Ausführbar") << 2 << 0 << programs;
        QTest::newRow("Ausführbar, then the user picks Alle") << 1 << 1 << all;
    }
    void theProgramFilterShowsWhatMayBeRun()
    {
        QFETCH(int, filterIndex);
        QFETCH(int, picked);
        QFETCH(QStringList, shown);
        ProgramsFolder folder;
        TOpenDialog dlg;
        setUpAsTheMainForm(dlg, folder.path());
        dlg.SetFilterIndex(filterIndex);
        QStringList names;
        runOpenDialog(dlg, [&](ShownDialog &d) {
            if (picked >= 0) {
                auto *types = d.dialog->findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
                // One key press moves the combo by one row, which reaches the other type because
                // only two exist.
                QTest::keyClick(types, picked < types->currentIndex() ? Qt::Key_Up : Qt::Key_Down);
                QCOMPARE(types->currentIndex(), picked);
            }
            names = d.names();
            d.dialog->reject();
        });
        QCOMPARE(names, shown);
    }

    // A typed name of a file that exists is taken as it is, listed or not; the default extension
    // is added only to one that does not exist, and a name that names nothing leaves Open off.
    void aTypedNameIsTakenAsItIs_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("chosen"); // empty: Open stays off
        QTest::newRow("a program without an extension") << "runme" << "runme";
        QTest::newRow("a file the filter does not show") << "plain" << "plain";
        QTest::newRow("a Windows program without its extension") << "setup" << "setup.exe";
        QTest::newRow("a name of nothing") << "fehlt" << "";
    }
    void aTypedNameIsTakenAsItIs()
    {
        QFETCH(QString, typed);
        QFETCH(QString, chosen);
        ProgramsFolder folder;
        TOpenDialog dlg;
        setUpAsTheMainForm(dlg, folder.path());
        bool openOn = false;
        runOpenDialog(dlg, [&](ShownDialog &d) {
            QTest::keyClicks(d.name, typed);
            // Read before Return is pressed, so it records whether the typed name alone enabled
            // Open.
            openOn = d.open->isEnabled();
            if (openOn)
                QTest::keyClick(d.name, Qt::Key_Return);
            // Rejects only a dialog that is still showing, such as one whose Open stayed off.
            if (d.dialog->isVisible())
                d.dialog->reject();
        });
        QCOMPARE(openOn, !chosen.isEmpty());
        // FileName is the full path in the folder. For example, typing "setup" gives
        // folder/setup.exe through the default extension, and a name of nothing leaves FileName
        // empty.
        QCOMPARE(dlg.FileName(), chosen.isEmpty() ? QString() : folder.file(chosen));
    }

    // Opened again, the dialog shows the file chosen last ready for Open, and a single click on
    // a listed file chooses that one.
    void aFileChosenBeforeIsReadyForOpen()
    {
        ProgramsFolder folder;
        TOpenDialog dlg;
        setUpAsTheMainForm(dlg, folder.path());
        {
            // The recorder lives only in this block, so the second Execute below meets the real
            // dialog that runOpenDialog drives.
            wmtest::OpenDialogRecorder dialogs;
            dialogs.choose(folder.file(QStringLiteral("runme")));
            QVERIFY(dlg.Execute());
        }
        bool readyAtOnce = false, readyAfterClick = false;
        runOpenDialog(dlg, [&](ShownDialog &d) {
            // Open must be enabled at once with the previously chosen runme already in the name
            // field.
            readyAtOnce = d.open->isEnabled() && d.name->text() == QLatin1String("runme");
            const QModelIndex other = d.entry(QStringLiteral("backup.sh"));
            // Clicks the centre of backup.sh's row.
            QTest::mouseClick(d.view->viewport(), Qt::LeftButton, {}, d.view->visualRect(other).center());
            readyAfterClick = d.open->isEnabled();
            d.open->click();
            if (d.dialog->isVisible())
                d.dialog->reject();
        });
        QVERIFY(readyAtOnce);
        QVERIFY(readyAfterClick);
        QCOMPARE(dlg.FileName(), folder.file(QStringLiteral("backup.sh")));
    }

    // The end of the session ends an open file dialog, as it ends a message box: nothing is
    // chosen, and the program's loop stops.
    void theEndOfTheSessionEndsAnOpenFileDialog()
    {
        TApplication app;
        TfrmProbe *main = nullptr;
        app.CreateForm(main);
        ProgramsFolder folder;
        TOpenDialog dlg;
        setUpAsTheMainForm(dlg, folder.path());
        bool chosen = true, leftOpen = false;
        QTimer::singleShot(10, &app, [&] {
            // Any modal widget that appears, here the file dialog, makes the driver end the
            // application.
            wmtest::ModalDriver end([&](QWidget *) {
                app.Terminate();
                return true;
            });
            // Still open long after: cancelled, so that the test fails rather than hangs.
            QTimer::singleShot(10000, &app, [&] {
                // Reached only if some dialog is still open after ten seconds; it is rejected and
                // the failure recorded.
                if (auto *open = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
                    leftOpen = true;
                    open->reject();
                }
            });
            // Execute runs inside the application's loop, started by the 10 ms timer.
            chosen = dlg.Execute();
        });
        app.Run();
        QVERIFY(app.Terminated());
        QVERIFY(!leftOpen);
        QVERIFY(!chosen);
    }

    void aCentredFormSitsInTheMiddleOfTheScreen()
    {
        TfrmProbe form(nullptr);
        form.SetBounds(0, 0, 310, 153);
        form.SetPosition(poScreenCenter);
        form.SetFormStyle(fsStayOnTop);
        form.Show();
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        // The form's centre must lie within one pixel of the centre of the primary screen's
        // available area.
        QVERIFY(qAbs(form.geometry().center().x() - screen.center().x()) <= 1);
        QVERIFY(qAbs(form.geometry().center().y() - screen.center().y()) <= 1);
        QVERIFY(form.windowFlags() & Qt::WindowStaysOnTopHint);
        // Centring keeps the size given to SetBounds.
        QCOMPARE(form.size(), QSize(310, 153));
    }

    void screenResolutionIsSettableForTests()
    {
        Screen->SetPixelsPerInch(120);
        TfrmProbe form(nullptr);
        // A form created after the setter reports the value set.
        QCOMPARE(form.PixelsPerInch(), 120);
        // Setting 0 returns the screen to a positive value of its own.
        Screen->SetPixelsPerInch(0);
        QVERIFY(Screen->PixelsPerInch() > 0);
    }
};

QTEST_MAIN(TestApplication)
#include "test_application.moc"
