// The form life cycle, the application object with its message loop, default error handler and
// the end of the session, and the screen.
#include "Forms.h"

#include "rtl/Exceptions.h"
#include "rtl/Help.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QScreen>
#include <QShortcut>
#include <QSocketNotifier>
#include <QTimer>
#include <QToolTip>
#include <QTranslator>
#include <QWindow>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <unistd.h>
#if QT_CONFIG(sessionmanager)
#include <QSessionManager>
#endif

namespace vcl {

namespace {
// The application that Application refers to. Each TApplication constructor makes itself current,
// and its destructor hands back to the one it replaced (previous_).
TApplication *currentApplication = nullptr;
// Set only when ApplicationRef::get had to create an application itself; a Qt post routine deletes
// it when the core application goes away.
TApplication *onDemandApplication = nullptr;

// Thrown by ShowModal for a form that is already modal or already visible.
const char *const kCannotShowModal = "Ein sichtbares Fenster kann nicht modal gemacht werden";

// The signals that end the desktop session reach the message loop through a pipe: the handler
// only writes a byte, which is safe inside a signal handler, and a notifier on the reading end
// ends the session from the loop. The pipe stays for the life of the process, so a late signal
// never writes to a closed descriptor.
constexpr int kSessionSignals[] = {SIGTERM, SIGHUP};
// Index 0 is read by the notifier created in Initialize, index 1 is written by the signal handler;
// both stay -1 until Initialize opens them. Both ends are non-blocking, so a full pipe makes the
// handler's write fail instead of hang.
int sessionSignalPipe[2] = {-1, -1};
// Parallel to kSessionSignals: the action each signal had before Initialize replaced it, restored
// by the application's destructor.
struct sigaction previousSessionActions[std::size(kSessionSignals)];

// Saves and restores errno because write may change it, and the interrupted code may be about to
// read errno.
extern "C" void onSessionSignal(int)
{
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(sessionSignalPipe[1], &byte, 1); // full: one is enough
    errno = savedErrno;
}
} // namespace

// Meant to be called from inside a catch block: HandleException rethrows the current exception to
// find its message.
void HandleCurrentException(TObject *sender) noexcept
{
    Application->HandleException(sender);
}

// ---------------------------------------------------------------------------------------------
// Keeping windows on the screen

namespace {

// Before the window manager has framed a window, its own margins are still null, so the margins of
// any visible framed top-level window (not pop-ups or tooltips) serve as the estimate; empty
// margins when there is none.
QMargins shownFrameMargins(const QWidget *window)
{
    if (const QWindow *own = window->windowHandle(); own && !own->frameMargins().isNull())
        return own->frameMargins();
    for (const QWindow *other : QGuiApplication::topLevelWindows())
        if (other->isVisible() && other->type() != Qt::Popup && other->type() != Qt::ToolTip &&
            !other->frameMargins().isNull())
            return other->frameMargins();
    return {};
}

// Fits window into the available area; framed: the window manager has framed and placed it.
void fitIntoScreen(QWidget *window, bool framed)
{
    // The screen under the frame's centre, else the widget's own screen, else the primary one;
    // with no screen at all nothing is changed.
    QScreen *screen = QGuiApplication::screenAt(window->frameGeometry().center());
    if (!screen)
        screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QMargins m = framed && window->windowHandle() ? window->windowHandle()->frameMargins()
                                                        : shownFrameMargins(window);
    // The size is capped at the available area less the frame, but never below the minimum size,
    // so a large minimum wins and the window may overhang. Example: area 1024×768 and margins
    // 4,30,4,4 allow 1016×734, so a 1200×800 window becomes 1016×734.
    const QSize size = window->size().boundedTo(area.size().shrunkBy(m)).expandedTo(window->minimumSize());
    if (size != window->size())
        window->resize(size);
    // A window without an explicit position is only resized now; its place is checked again after
    // the first expose.
    if (!framed && !window->testAttribute(Qt::WA_Moved))
        return; // the window manager places it; it is checked once it is framed
    // The outer rectangle: the client area's top left less the left and top margins, grown by the
    // margins.
    const QRect frame(window->geometry().topLeft() - QPoint(m.left(), m.top()), size.grownBy(m));
    // The top left corner (title bar, close box) stays reachable where nothing else fits.
    const QPoint to(std::max(area.left(), std::min(frame.left(), area.right() + 1 - frame.width())),
                    std::max(area.top(), std::min(frame.top(), area.bottom() + 1 - frame.height())));
    if (to == frame.topLeft())
        return;
    // move places a framed top-level window by its frame; an unframed one is placed by its client
    // rectangle, so the margins are added back.
    if (framed)
        window->move(to);
    else
        window->setGeometry(QRect(to + QPoint(m.left(), m.top()), size));
}

// A child of the window it watches, so it is deleted with it. It fits the window on every Show
// with estimated margins and again on the first expose afterwards with the real ones.
class ScreenKeeper : public QObject {
public:
    explicit ScreenKeeper(QWidget *window) : QObject(window), window_(window)
    {
        setObjectName(QStringLiteral("vclScreenKeeper"));
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The native window can be recreated, so the filter is installed on each new handle;
        // resetting framed_ arms the refit for the next expose.
        if (watched == window_ && event->type() == QEvent::Show) {
            fitIntoScreen(window_, false);
            QWindow *handle = window_->windowHandle();
            if (handle && handle != handle_) {
                handle->installEventFilter(this);
                handle_ = handle;
            }
            framed_ = false;
        } else if (watched == handle_ && event->type() == QEvent::Expose && !framed_ && handle_->isExposed()) {
            framed_ = true; // the first picture after showing: the window manager has placed it
            fitIntoScreen(window_, true);
        }
        return false;
    }

private:
    QWidget *window_;
    QPointer<QWindow> handle_;
    // Starts true so that exposes before the first Show change nothing.
    bool framed_ = true;
};

} // namespace

// Looks up a direct child by object name, so calling this again for the same window adds no second
// keeper.
void KeepOnScreen(QWidget *window)
{
    if (window && !window->findChild<ScreenKeeper *>(QStringLiteral("vclScreenKeeper"), Qt::FindDirectChildrenOnly))
        new ScreenKeeper(window);
}

// ---------------------------------------------------------------------------------------------
// TForm

TForm::TForm(QWidget *owner) : TControlOf<QWidget>(owner, Qt::Window)
{
    // Read once, when the form is created.
    pixelsPerInch_ = Screen->PixelsPerInch();
    Font()->Set(QStringLiteral("MS Sans Serif"), -11);
    // F1 works anywhere inside this window; an error from showHelp goes through Guarded, the
    // form's error path.
    auto *help = new QShortcut(QKeySequence(Qt::Key_F1), this);
    help->setContext(Qt::WindowShortcut);
    connect(help, &QShortcut::activated, this, [this] { Guarded(this, [this] { showHelp(); }); });
    KeepOnScreen(this);
}

TForm::~TForm() = default;

// Changing window flags hides a visible Qt widget, so a form that was shown is shown again.
void TForm::SetFormStyle(TFormStyle style)
{
    formStyle_ = style;
    const bool visible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, style == fsStayOnTop);
    if (visible)
        show();
}

// A hidden form reports the state it will take when shown.
TWindowState TForm::WindowState() const
{
    if (!isVisible())
        return pendingState_;
    if (isMinimized())
        return wsMinimized;
    if (isMaximized())
        return wsMaximized;
    return wsNormal;
}

// The state is always stored for the next Show; a visible main form being minimised minimises the
// whole application instead, so a tray icon can take over.
void TForm::SetWindowState(TWindowState state)
{
    pendingState_ = state;
    if (!isVisible())
        return;
    if (state == wsMinimized && Application->MainForm() == this) {
        Application->Minimize();
        return;
    }
    showWindow(state);
}

// Runs only once per form: lays out the children, places the window by position_, then focuses
// activeControl_.
void TForm::placeOnFirstShow()
{
    if (placed_)
        return;
    placed_ = true;
    control::AlignChildren(this);
    QScreen *screen = QGuiApplication::primaryScreen();
    // An assumed 1024×768 area when no screen is known.
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    auto centreOn = [this](const QRect &r) {
        QRect g(QPoint(), size());
        g.moveCenter(r.center());
        setGeometry(g); // the window's own area; its frame is not known before it shows
    };
    switch (position_) {
    case poDesigned:
        break;
    case poDefault:
    case poDefaultPosOnly:
    case poDefaultSizeOnly:
        // Clearing WA_Moved leaves the placing to the window manager, and fitIntoScreen then
        // checks the position only once the window is framed.
        setAttribute(Qt::WA_Moved, false); // the window manager chooses the place
        break;
    case poScreenCenter:
    case poDesktopCenter:
        centreOn(area);
        break;
    case poMainFormCenter:
    case poOwnerFormCenter: {
        // The reference form must exist, be another form and be visible; otherwise the screen area
        // is used.
        QWidget *ref = position_ == poOwnerFormCenter ? parentWidget() : Application->MainForm();
        centreOn(ref && ref != this && ref->isVisible() ? ref->frameGeometry() : area);
        break;
    }
    }
    if (activeControl_)
        activeControl_->setFocus(Qt::OtherFocusReason);
}

// A minimised window is neither raised nor activated; the other states end with the window in
// front and active.
void TForm::showWindow(TWindowState state)
{
    placeOnFirstShow();
    switch (state) {
    case wsMinimized:
        showMinimized();
        return;
    case wsMaximized:
        showMaximized();
        break;
    case wsNormal:
        if (isMinimized() || isMaximized())
            showNormal();
        else
            show();
        break;
    }
    raise();
    activateWindow();
}

// Loading and OnCreate run before the first showing only.
void TForm::Show()
{
    if (!created_) {
        Loaded();
        DoCreate();
    }
    if (pendingState_ == wsMinimized && Application->MainForm() == this) {
        Application->Minimize();
        return;
    }
    showWindow(pendingState_);
}

// A false from Fire refuses the close whatever canClose holds.
bool TForm::CloseQuery()
{
    bool canClose = true;
    if (!Fire(this, OnCloseQuery, this, canClose))
        return false;
    return canClose;
}

// A modal form only sets mrCancel; ShowModal's loop then asks CloseQuery and OnClose. For the main
// form any action other than caNone hides it and ends the application.
void TForm::Close()
{
    if (IsModal()) {
        SetModalResult(mrCancel);
        return;
    }
    if (!CloseQuery())
        return;
    TCloseAction action = caHide;
    if (!Fire(this, OnClose, this, action) || action == caNone)
        return;
    if (Application->MainForm() == this) {
        hide();
        Application->Terminate();
        return;
    }
    switch (action) {
    case caHide:
        hide();
        break;
    case caMinimize:
        SetWindowState(wsMinimized);
        break;
    case caFree:
        hide();
        Release();
        break;
    case caNone:
        break;
    }
}

// mrNone is only stored; any other result ends the modal loop.
void TForm::SetModalResult(int result)
{
    modalResult_ = result;
    if (modalLoop_ && result != mrNone)
        modalLoop_->exit();
}

// The loop re-enters the nested event loop until a result is set and accepted by CloseQuery and
// OnClose. A pending minimised state is shown as normal, because a minimised modal window could
// not be answered.
int TForm::ShowModal()
{
    if (IsModal() || isVisible())
        throw rtl::Exception(QString::fromUtf8(kCannotShowModal));
    if (!created_) {
        Loaded();
        DoCreate();
    }
    QPointer<TForm> self(this);
    modalResult_ = mrNone;
    setWindowModality(Qt::ApplicationModal);
    showWindow(pendingState_ == wsMinimized ? wsNormal : pendingState_);
    QEventLoop loop;
    modalLoop_ = &loop;
    // Terminate ends every modal loop through the terminating signal.
    const auto stop = connect(Application.get(), &TApplication::terminating, &loop, &QEventLoop::quit);
    for (;;) {
        // A result set before the loop starts (by OnShow, say) or an ended application skips the
        // wait.
        if (modalResult_ == mrNone && !Application->Terminated())
            loop.exec(QEventLoop::DialogExec);
        // The form was freed during the nested loop; none of its members may be touched.
        if (!self)
            return mrCancel;
        if (Application->Terminated()) {
            modalResult_ = mrCancel;
            break;
        }
        if (modalResult_ == mrNone)
            continue;
        // The class library's closing of a modal form: ask, then the close event; caNone keeps it.
        TCloseAction action = caNone;
        if (CloseQuery()) {
            action = caHide;
            if (!Fire(this, OnClose, this, action))
                action = caNone;
        }
        if (!self)
            return mrCancel;
        if (action == caNone) {
            modalResult_ = mrNone;
            continue;
        }
        // Release defers the freeing, so the hiding and the return below still run on a live form.
        if (action == caFree)
            Release();
        break;
    }
    disconnect(stop);
    modalLoop_ = nullptr;
    hide();
    setWindowModality(Qt::NonModal);
    return modalResult_;
}

// findChildren searches all descendants; each TLoadable is loaded under Guarded, so one failing
// object does not stop the others.
void TForm::Loaded()
{
    if (loaded_)
        return;
    loaded_ = true;
    const auto all = findChildren<QObject *>();
    for (QObject *o : all)
        if (auto *l = dynamic_cast<TLoadable *>(o))
            Guarded(this, [l] { l->Loaded(); });
    control::AlignChildren(this);
}

void TForm::DoCreate()
{
    if (created_)
        return;
    created_ = true;
    Fire(this, OnCreate, this);
}

// freeing_ stops re-entry; a modal loop is ended first, then the form hides, OnDestroy runs and
// the components go before the form deletes itself. The object is gone once this returns.
void TForm::Free()
{
    if (freeing_)
        return;
    freeing_ = true;
    if (modalLoop_) {
        SetModalResult(mrCancel);
        modalLoop_ = nullptr;
    }
    hide();
    Fire(this, OnDestroy, this);
    destroyComponents();
    delete this;
}

// Deferred to the event loop so a handler of this form still on the stack can finish; the timer is
// bound to the form and does not fire if the form was deleted first.
void TForm::Release()
{
    QTimer::singleShot(0, this, [this] { Free(); });
}

void TForm::destroyComponents()
{
    // Newest first, as the class library frees the components of a form; owned forms go through
    // their own Free so that their OnDestroy runs too.
    const QObjectList kids = children();
    // Guarded pointers skip children already deleted by freeing an earlier one.
    std::vector<QPointer<QObject>> order(kids.begin(), kids.end());
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        QObject *c = it->data();
        if (!c)
            continue;
        if (auto *form = dynamic_cast<TForm *>(c))
            form->Free();
        else
            delete c;
    }
}

// A handler registered for the message replaces the default handling; a registered but empty
// function falls back to it.
void TForm::Dispatch(win32::TMessage &message)
{
    const auto it = messageHandlers_.find(message.Msg);
    if (it != messageHandlers_.end() && it->second)
        it->second(message);
    else
        DefaultHandler(message);
}

// Only the session-end query is answered: 1 lets the session end, 0 refuses.
void TForm::DefaultHandler(win32::TMessage &message)
{
    if (message.Msg == win32::WM_QUERYENDSESSION)
        message.Result = CloseQuery() ? 1 : 0;
}

win32::LRESULT TForm::Perform(win32::UINT msg, win32::WPARAM wParam, win32::LPARAM lParam)
{
    win32::TMessage m;
    m.Msg = msg;
    m.WParam = wParam;
    m.LParam = lParam;
    Dispatch(m);
    return m.Result;
}

void TForm::showHelp()
{
    // The help context comes from the focused control when it lies in this form, otherwise from
    // the form; a context of 0 shows no help.
    QWidget *focus = QApplication::focusWidget();
    if (!focus || focus->window() != this)
        focus = this;
    if (const int context = control::EffectiveHelpContext(focus))
        rtl::InvokeHelp(context);
}

void TForm::closeEvent(QCloseEvent *event)
{
    // The window system asks; the form decides by its own closing rules and hides itself.
    event->ignore();
    if (!freeing_)
        Guarded(this, [this] { Close(); });
}

void TForm::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    control::AlignChildren(this);
}

void TForm::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Only the main form's state changes concern the application.
    if (event->type() != QEvent::WindowStateChange || Application->MainForm() != this)
        return;
    // The main form's minimise button minimises the whole application (and so hands over to a
    // tray icon); un-minimising from the taskbar restores it.
    if (isMinimized() && !Application->Minimized())
        QTimer::singleShot(0, Application.get(), [] { Application->Minimize(); });
    else if (!isMinimized() && isVisible() && Application->Minimized())
        QTimer::singleShot(0, Application.get(), [] { Application->Restore(); });
}

void TForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Shows and hides caused by the window system (un-minimising, for instance) do not run OnShow
    // or OnHide; only the program's own do.
    if (!event->spontaneous())
        Fire(this, OnShow, this);
}

void TForm::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        Fire(this, OnHide, this);
}

// ---------------------------------------------------------------------------------------------
// TScreen

int TScreen::PixelsPerInch() const
{
    // A stored positive value overrides the screen; otherwise the primary screen's logical
    // resolution is rounded, with 96 when there is no screen.
    if (pixelsPerInch_ > 0)
        return pixelsPerInch_;
    QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? static_cast<int>(std::lround(screen->logicalDotsPerInch())) : 96;
}

TScreen *ScreenRef::get()
{
    // A function-local static, built on first use.
    static TScreen screen;
    return &screen;
}

// ---------------------------------------------------------------------------------------------
// TApplication

TApplication *ApplicationRef::get()
{
    // The TApplication constructor makes the new object current, so the value returned below is
    // never null.
    if (!currentApplication) {
        onDemandApplication = new TApplication();
        qAddPostRoutine([] { delete onDemandApplication; });
    }
    return currentApplication;
}

TApplication::TApplication() : previous_(currentApplication)
{
    currentApplication = this;
    // Hiding the last window (minimising to the tray) must not end the program.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        // Hiding the last window leaves the event loop running.
        app->setQuitOnLastWindowClosed(false);
#if QT_CONFIG(sessionmanager)
        connect(app, &QGuiApplication::commitDataRequest, this, [this](QSessionManager &manager) {
            // A refusal from the main form cancels the end of the session.
            if (!QueryEndSession())
                manager.cancel();
        });
#endif
        // A filter on the application object sees the events of every object.
        app->installEventFilter(this);
    }
}

bool TApplication::eventFilter(QObject *watched, QEvent *event)
{
    // The end of the session (the platform's quit request) stops the message loop; Qt would
    // close every window first, which runs the forms' closing steps.
    if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit) {
        // The Quit event is consumed so Qt does not close the windows itself.
        Terminate();
        return true;
    }
    // A tooltip draws in the font of the form it belongs to (the main form's, outside any form),
    // as the form's controls do, not in the desktop's.
    if (event->type() == QEvent::ToolTip && watched->isWidgetType()) {
        // The top-level window of the widget the tooltip is for.
        const QWidget *form = dynamic_cast<const TForm *>(static_cast<QWidget *>(watched)->window());
        if (!form)
            form = MainForm();
        if (form && QToolTip::font() != form->font())
            QToolTip::setFont(form->font());
    }
    return QObject::eventFilter(watched, event);
}

bool TApplication::UseQtTranslations(const QLocale &locale)
{
    qtTranslator_.reset(); // a translator leaves the application when it goes
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    QCoreApplication::installTranslator(translator.get());
    qtTranslator_ = std::move(translator);
    return true;
}

void TApplication::Initialize()
{
    // German translations unless a locale was already chosen; a failure to load them is ignored.
    if (!qtTranslator_)
        UseQtTranslations(QLocale(QLocale::German, QLocale::Germany));
    // The notifier exists only after a successful setup, so a second call does nothing more.
    if (sessionSignals_)
        return;
    // A pipe left by an earlier application in this process is reused.
    if (sessionSignalPipe[0] < 0 && ::pipe2(sessionSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        qWarning("vcl: no pipe for the session-end signals: %s", strerror(errno));
        return;
    }
    sessionSignals_ = std::make_unique<QSocketNotifier>(sessionSignalPipe[0], QSocketNotifier::Read);
    connect(sessionSignals_.get(), &QSocketNotifier::activated, this, [this] {
        char bytes[64];
        // The pipe is drained so the notifier does not fire again; several signals end in one
        // Terminate.
        while (::read(sessionSignalPipe[0], bytes, sizeof bytes) > 0) {
        }
        Terminate();
    });
    for (size_t i = 0; i < std::size(kSessionSignals); ++i) {
        struct sigaction action = {};
        action.sa_handler = onSessionSignal;
        sigemptyset(&action.sa_mask);
        // SA_RESTART lets system calls interrupted by the signal resume instead of failing.
        action.sa_flags = SA_RESTART;
        // The previous action is read before anything is replaced, so the destructor can put it
        // back.
        sigaction(kSessionSignals[i], nullptr, &previousSessionActions[i]);
        // Started under nohup, for instance: the hang-up is not the end here either.
        if (previousSessionActions[i].sa_handler != SIG_IGN)
            sigaction(kSessionSignals[i], &action, nullptr);
    }
}

// Owned forms are freed newest first, then the earlier signal actions are restored and the
// previous application becomes current again.
TApplication::~TApplication()
{
    // A further signal while the forms go (and close their tables) waits in the pipe: the orderly
    // end is not cut short.
    for (auto it = ownedForms_.rbegin(); it != ownedForms_.rend(); ++it)
        if (TForm *form = it->data())
            form->Free();
    // Only an application that set up the notifier changed the signal actions.
    if (sessionSignals_)
        for (size_t i = 0; i < std::size(kSessionSignals); ++i)
            sigaction(kSessionSignals[i], &previousSessionActions[i], nullptr);
    sessionSignals_.reset();
    if (currentApplication == this)
        currentApplication = previous_;
    if (onDemandApplication == this)
        onDemandApplication = nullptr;
}

// Only widgets that have a tooltip at this moment get the new duration.
void TApplication::SetHintHidePause(int ms)
{
    hintHidePause_ = ms;
    for (QWidget *w : QApplication::allWidgets())
        if (!w->toolTip().isEmpty())
            w->setToolTipDuration(ms);
}

// Posted events are sent first, then any pending events are processed once without waiting.
void TApplication::ProcessMessages()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// The first form adopted becomes the main form.
void TApplication::adopt(TForm *form)
{
    ownedForms_.emplace_back(form);
    if (!mainForm_)
        mainForm_ = form;
}

// With no main form, or after Terminate, nothing runs. Showing the main form can end the
// application already (from OnCreate, say), and then no loop is started.
void TApplication::Run()
{
    TForm *main = mainForm_;
    if (!main || terminated_)
        return;
    if (main->WindowState() == wsMinimized)
        Minimize();
    else
        main->Show();
    if (terminated_)
        return;
    QEventLoop loop;
    mainLoop_ = &loop;
    loop.exec();
    mainLoop_ = nullptr;
}

// The flag is set before the signal so modal loops that quit see Terminated true; before Run it
// makes Run return at once.
void TApplication::Terminate()
{
    terminated_ = true;
    emit terminating();
    if (mainLoop_)
        mainLoop_->exit();
}

// Destroyed tray objects leave null pointers, which do not count.
bool TApplication::TrayTakesOver() const
{
    return std::any_of(trays_.begin(), trays_.end(), [](const QPointer<QObject> &t) { return !t.isNull(); });
}

// Stale entries and any earlier entry for this tray are removed first, so a tray is listed at most
// once.
void TApplication::SetTrayTakeover(QObject *tray, bool takeover)
{
    trays_.erase(std::remove_if(trays_.begin(), trays_.end(),
                                [tray](const QPointer<QObject> &t) { return t.isNull() || t == tray; }),
                 trays_.end());
    if (takeover)
        trays_.emplace_back(tray);
}

// With a tray taking over, every visible form is hidden and the others than the main form are
// remembered for Restore; without one, only the main form is minimised. A second call while
// minimised does nothing.
void TApplication::Minimize()
{
    if (minimized_)
        return;
    minimized_ = true;
    TForm *main = mainForm_;
    if (TrayTakesOver()) {
        hiddenByMinimize_.clear();
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *form = dynamic_cast<TForm *>(w); form && form != main && form->isVisible())
                hiddenByMinimize_.emplace_back(form);
        for (auto &f : hiddenByMinimize_)
            f->hide();
        if (main)
            main->hide();
    } else if (main) {
        // A main form never shown yet is placed before it is minimised.
        main->placeOnFirstShow();
        main->showMinimized();
    }
    emit minimized();
    Fire(this, OnMinimize, this);
}

// The main form comes back in the normal state; remembered forms that were freed meanwhile are
// skipped.
void TApplication::Restore()
{
    if (!minimized_)
        return;
    minimized_ = false;
    if (TForm *main = mainForm_) {
        main->pendingState_ = wsNormal;
        main->showWindow(wsNormal);
    }
    for (auto &f : hiddenByMinimize_)
        if (f)
            f->show();
    hiddenByMinimize_.clear();
    emit restored();
    Fire(this, OnRestore, this);
}

void TApplication::BringToFront()
{
    if (TForm *main = mainForm_; main && main->isVisible()) {
        main->raise();
        main->activateWindow();
    }
}

// The current exception is rethrown to read its message; OnException, when set, replaces the
// standard display. Nothing escapes, not even an error raised while showing the message.
void TApplication::HandleException(TObject *sender) noexcept
{
    if (!std::current_exception())
        return;
    QString message;
    try {
        throw;
    } catch (const rtl::Exception &e) {
        message = e.Message();
    } catch (const std::exception &e) {
        message = QString::fromUtf8(e.what());
    } catch (...) {
        message = QStringLiteral("Unbekannter Fehler");
    }
    try {
        if (OnException)
            OnException(sender, message);
        else
            ShowException(message);
    } catch (...) {
        // An error while showing an error: nothing sensible is left to show it with.
        qWarning("vcl: error while showing an error: %s", qPrintable(message));
    }
}

// Without a main form the session may end. The query passes through the main form's Dispatch, so a
// handler registered for it takes the place of CloseQuery.
bool TApplication::QueryEndSession()
{
    TForm *main = mainForm_;
    if (!main)
        return true;
    win32::TMessage m;
    m.Msg = win32::WM_QUERYENDSESSION;
    Guarded(main, [&] { main->Dispatch(m); });
    return m.Result != 0;
}

} // namespace vcl
