// The tray icon on QSystemTrayIcon.
#include "TrayIcon.h"

namespace vcl {

namespace {
std::optional<bool> &availableOverride()
{
    // One override for the whole process, empty until OverrideSystemTrayAvailable sets it.
    static std::optional<bool> value;
    return value;
}
} // namespace

bool TRzTrayIcon::SystemTrayAvailable()
{
    // A set override replaces Qt's answer; setting it back to empty brings Qt's answer back.
    if (availableOverride())
        return *availableOverride();
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void TRzTrayIcon::OverrideSystemTrayAvailable(std::optional<bool> available)
{
    availableOverride() = available;
}

TRzTrayIcon::TRzTrayIcon(QObject *owner) : QObject(owner)
{
    connect(&tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Only a double click restores the application; every other activation is ignored here.
        if (reason == QSystemTrayIcon::DoubleClick)
            Guarded(this, [this] { RestoreApp(); });
    });
    connect(Application.get(), &TApplication::minimized, this, [this] {
        // While disabled, the application's minimise and restore reach no handler.
        if (enabled_)
            Fire(this, OnMinimizeApp, this);
    });
    connect(Application.get(), &TApplication::restored, this, [this] {
        if (enabled_)
            Fire(this, OnRestoreApp, this);
    });
    update();
}

TRzTrayIcon::~TRzTrayIcon()
{
    // Ends this icon's takeover of the application before the icon goes.
    Application->SetTrayTakeover(this, false);
}

void TRzTrayIcon::SetEnabled(bool enabled)
{
    enabled_ = enabled;
    update();
}

void TRzTrayIcon::SetHint(const QString &hint)
{
    hint_ = hint;
    update();
}

void TRzTrayIcon::SetIcons(TImageList *icons)
{
    icons_ = icons;
    update();
}

void TRzTrayIcon::SetIconIndex(int index)
{
    iconIndex_ = index;
    update();
}

void TRzTrayIcon::SetPopupMenu(TPopupMenu *menu)
{
    tray_.setContextMenu(menu ? menu->Menu() : nullptr);
    // The previous menu's connection is dropped first, so only the current menu brings the
    // application to the front.
    disconnect(menuShown_);
    if (menu)
        // The main window comes to the front before its tray menu shows.
        menuShown_ = connect(menu->Menu(), &QMenu::aboutToShow, this, [] { Application->BringToFront(); });
}

QIcon TRzTrayIcon::CurrentIcon() const
{
    // Null until Loaded has run, and when no image list is set or the list has been deleted
    // (icons_ is a QPointer).
    return loaded_ && icons_ ? icons_->Icon(iconIndex_) : QIcon();
}

void TRzTrayIcon::Loaded()
{
    loaded_ = true;
    update();
}

void TRzTrayIcon::update()
{
    // The takeover follows SystemTrayAvailable, which a test may override, while whether the icon
    // shows follows Qt's own answer below.
    Application->SetTrayTakeover(this, enabled_ && SystemTrayAvailable());
    tray_.setToolTip(hint_);
    const QIcon icon = CurrentIcon();
    // A null icon keeps the last one set; the icon is hidden instead.
    if (!icon.isNull())
        tray_.setIcon(icon);
    const bool show = Shown() && !icon.isNull() && QSystemTrayIcon::isSystemTrayAvailable();
    if (tray_.isVisible() != show)
        tray_.setVisible(show);
}

void TRzTrayIcon::RestoreApp()
{
    Application->Restore();
    if (TForm *main = Application->MainForm()) {
        // A visible window that is not minimised, such as a maximised one, keeps its state.
        if (!main->isVisible() || main->isMinimized())
            main->showNormal();
        main->raise();
        main->activateWindow();
    }
}

} // namespace vcl
