// Forms and the application object: the form life cycle (creation, showing, modal runs, closing,
// destruction), window messages to a form, the application's message loop, its minimise and
// restore, its default error handler, the end of the session, and the screen's resolution.
#pragma once

#include "Controls.h"

#include <QEventLoop>
#include <QPointer>
#include <map>
#include <memory>
#include <vector>

class QLocale;
class QSocketNotifier;
class QTranslator;

namespace vcl {

class TForm;

enum TModalResult : int {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7,
    mrAll = 8,
    mrNoToAll = 9,
    mrYesToAll = 10,
};

enum TCloseAction { caNone, caHide, caFree, caMinimize };
enum TPosition {
    poDesigned,
    poDefault,
    poDefaultPosOnly,
    poDefaultSizeOnly,
    poScreenCenter,
    poDesktopCenter,
    poMainFormCenter,
    poOwnerFormCenter
};
enum TFormStyle { fsNormal, fsStayOnTop };
enum TWindowState { wsNormal, wsMinimized, wsMaximized };

using TCloseQueryEvent = std::function<void(TObject *Sender, bool &CanClose)>;
using TCloseEvent = std::function<void(TObject *Sender, TCloseAction &Action)>;
using TMessageHandler = std::function<void(win32::TMessage &Message)>;

// A component that finishes its set-up once its form has been built (the grid reads its stored
// layout, the tray icon shows its first picture).
class TLoadable {
public:
    virtual ~TLoadable() = default;
    virtual void Loaded() {}
};

// A window of the program. Its constructor builds the form from its description (components,
// properties, event bindings); create it with CreateForm, which then lets the components finish
// loading and runs OnCreate. Destroy it with Free (or through its owner), which runs OnDestroy
// and frees the components while the form's own members still exist.
class TForm : public TControlOf<QWidget> {
public:
    explicit TForm(QWidget *owner = nullptr);
    ~TForm() override;

    QString Caption() const { return windowTitle(); }
    void SetCaption(const QString &caption) { setWindowTitle(caption); }

    // Pixels per inch of the screen the form was built for (the screen's logical resolution).
    int PixelsPerInch() const { return pixelsPerInch_; }

    TPosition Position() const { return position_; }
    void SetPosition(TPosition position) { position_ = position; }
    TFormStyle FormStyle() const { return formStyle_; }
    void SetFormStyle(TFormStyle style);
    TFormBorderStyle BorderStyle() const { return bsSizeable; } // no form here has another border
    // A form put into wsMinimized before it is first shown starts minimised (see TApplication::Run).
    TWindowState WindowState() const;
    void SetWindowState(TWindowState state);
    void SetActiveControl(QWidget *control) { activeControl_ = control; }

    void Show();
    // Closes the form: OnCloseQuery, then OnClose, then the action (hide, or end the application
    // for the main form). A modal form ends its modal run with mrCancel instead.
    void Close();
    bool CloseQuery();
    int ShowModal();
    int ModalResult() const { return modalResult_; }
    void SetModalResult(int result);
    bool IsModal() const { return modalLoop_ != nullptr; }

    // Runs OnDestroy, frees the components (newest first) and then the form.
    void Free();
    // Frees the form once control returns to the message loop.
    void Release();

    // Window messages. A form binds handlers by message number; a handler passes a message on to
    // the form's own handling with DefaultHandler. Perform sends a message and returns its Result.
    void BindMessage(win32::UINT msg, TMessageHandler handler) { messageHandlers_[msg] = std::move(handler); }
    void Dispatch(win32::TMessage &message);
    // The form's own handling: WM_QUERYENDSESSION answers whether the form may close (CloseQuery).
    virtual void DefaultHandler(win32::TMessage &message);
    win32::LRESULT Perform(win32::UINT msg, win32::WPARAM wParam = 0, win32::LPARAM lParam = 0);

    // The steps of CreateForm, for forms made otherwise: let the components finish loading, then
    // run OnCreate (errors go to the default handler). Each runs once.
    void Loaded();
    void DoCreate();

    TNotifyEvent OnCreate;
    TCloseQueryEvent OnCloseQuery;
    TCloseEvent OnClose;
    TNotifyEvent OnDestroy;
    TNotifyEvent OnShow;
    TNotifyEvent OnHide;

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    friend class TApplication;
    void showWindow(TWindowState state);
    void placeOnFirstShow();
    void destroyComponents();
    void showHelp();

    int pixelsPerInch_ = 96;
    TPosition position_ = poDesigned;
    TFormStyle formStyle_ = fsNormal;
    TWindowState pendingState_ = wsNormal;
    bool placed_ = false;
    bool loaded_ = false;
    bool created_ = false;
    bool freeing_ = false;
    int modalResult_ = mrNone;
    QEventLoop *modalLoop_ = nullptr;
    QPointer<QWidget> activeControl_;
    std::map<win32::UINT, TMessageHandler> messageHandlers_;
};

// Creates a form of class T owned by owner (or by nobody): builds it, stores it in *reference when
// given (before OnCreate runs, so OnCreate can rely on the variable), lets its components finish
// loading and runs OnCreate.
template <class T> T *CreateForm(QWidget *owner, T **reference = nullptr)
{
    T *form = new T(owner);
    if (reference)
        *reference = form;
    form->Loaded();
    form->DoCreate();
    return form;
}

// Keeps window, its frame included, inside the available area of its screen (without panels)
// each time it shows: a window larger than that area is made smaller, one that lies outside is
// moved in. Before it shows, its frame is taken to be as wide as that of a window already shown;
// once the window manager has framed it, its own frame counts. A window without a place of its
// own is left to the window manager's placing first. Every form does this.
void KeepOnScreen(QWidget *window);

// The screen: its logical resolution (settable for tests).
class TScreen {
public:
    int PixelsPerInch() const;
    void SetPixelsPerInch(int ppi) { pixelsPerInch_ = ppi; } // 0: the screen's own again

private:
    int pixelsPerInch_ = 0;
};

class TApplication : public QObject {
    Q_OBJECT
public:
    // An application object becomes vcl::Application for its lifetime (a test can make its own for
    // a fresh state); without one, vcl::Application is made on first use.
    TApplication();
    ~TApplication() override;

    // Readies the application object for the program: from now on SIGTERM and SIGHUP, which end
    // the desktop session where no session manager asks first, end the session here too (a signal
    // ignored when the program started stays ignored). Until this object goes. Qt's own dialogs
    // speak German, as every text of the program does, whatever the desktop's language.
    void Initialize();
    // Qt's own texts (the file dialog's, a text field's menu) in the language of locale, from
    // Qt's installed translations, in place of those loaded before; false when there are none
    // for it (English stays).
    bool UseQtTranslations(const QLocale &locale);
    QString Title() const { return title_; }
    void SetTitle(const QString &title) { title_ = title; }
    // How long a hint stays up, in milliseconds.
    int HintHidePause() const { return hintHidePause_; }
    void SetHintHidePause(int ms);

    // Dispatches every pending message and timer, then returns.
    void ProcessMessages();

    // Creates a form owned by the application; the first becomes the main form.
    template <class T> void CreateForm(T *&reference)
    {
        T *form = new T(nullptr);
        reference = form;
        adopt(form);
        form->Loaded();
        form->DoCreate();
    }
    TForm *MainForm() const { return mainForm_; }
    // Shows the main form (or minimises the application when the main form is set to start
    // minimised) and runs the message loop until Terminate.
    void Run();
    // The one place where the application learns that it ends: its main form closed, or the
    // session ends (the session manager's end, SIGTERM, SIGHUP). The message loop stops; open
    // modal loops and message boxes end at once, and anything else that waits in a loop of its
    // own should end its wait on terminating() or when Terminated() turns true.
    void Terminate();
    bool Terminated() const { return terminated_; }

    // Minimising the whole application: with a tray icon that takes it over, every form is hidden
    // (no taskbar entry remains) and the tray raises its own event; otherwise the main form is
    // minimised. Restore shows the main form normal again and brings it to the front.
    void Minimize();
    void Restore();
    bool Minimized() const { return minimized_; }
    void BringToFront();
    void SetTrayTakeover(QObject *tray, bool takeover);
    bool TrayTakesOver() const;

    // A Windows-style message box (flags MB_*, answer ID*), through the message-box seam. It and
    // ShowException live with the message boxes (Dialogs.h), which build on this unit.
    int MessageBox(const QString &text, const QString &caption, int flags = 0);
    // Call inside a catch block: shows the error through OnException or, by default, in a box
    // with the title, a stop icon and the error's text. The program goes on.
    void HandleException(TObject *sender) noexcept;
    void ShowException(const QString &message);
    // The session manager's question: asks the main form with WM_QUERYENDSESSION; true when the
    // session may end. When the session then ends, the message loop stops without closing the
    // forms (no OnCloseQuery, no OnClose).
    bool QueryEndSession();

    std::function<void(TObject *Sender, const QString &Message)> OnException;
    TNotifyEvent OnMinimize;
    TNotifyEvent OnRestore;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    void minimized();
    void restored();
    void terminating();

private:
    friend class TForm;
    void adopt(TForm *form);

    TApplication *previous_;
    QString title_;
    int hintHidePause_ = 2500;
    QPointer<TForm> mainForm_;
    std::vector<QPointer<TForm>> ownedForms_;
    std::vector<QPointer<TForm>> hiddenByMinimize_;
    std::vector<QPointer<QObject>> trays_;
    QEventLoop *mainLoop_ = nullptr;
    std::unique_ptr<QSocketNotifier> sessionSignals_;
    std::unique_ptr<QTranslator> qtTranslator_;
    bool terminated_ = false;
    bool minimized_ = false;
};

// The application object and the screen: the ones the program made, or made on first use.
struct ApplicationRef {
    TApplication *operator->() const { return get(); }
    static TApplication *get();
};
inline constexpr ApplicationRef Application{};

struct ScreenRef {
    TScreen *operator->() const { return get(); }
    static TScreen *get();
};
inline constexpr ScreenRef Screen{};

} // namespace vcl
