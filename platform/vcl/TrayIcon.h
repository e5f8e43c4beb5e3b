// The tray icon: a picture of an image list in the notification area, with a hint, a pop-up menu
// on the right mouse button and a restore on a left double click. While enabled it takes over the
// application's minimise (only the icon remains, then OnMinimizeApp) and restore. Where the desktop
// has no notification area it keeps its state all the same, and minimising keeps the taskbar entry
// so that the window can still be reached.
#pragma once

#include "Forms.h"
#include "Images.h"
#include "Menus.h"

#include <QPointer>
#include <QSystemTrayIcon>
#include <optional>

namespace vcl {

class TRzTrayIcon : public QObject, public TLoadable {
public:
    explicit TRzTrayIcon(QObject *owner = nullptr);
    ~TRzTrayIcon() override;

    void SetName(const QString &name) { setObjectName(name); }
    // Enabled: the icon is in the notification area. Switching it off removes it.
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    QString Hint() const { return hint_; }
    void SetHint(const QString &hint);
    void SetIcons(TImageList *icons);
    int IconIndex() const { return iconIndex_; }
    void SetIconIndex(int index);
    void SetPopupMenu(TPopupMenu *menu);

    // The picture shown now (null before loading ends or without a picture).
    QIcon CurrentIcon() const;
    // True while the icon is in the notification area (or would be, where there is none).
    bool Shown() const { return enabled_ && loaded_; }

    // Shows the main form normal again and brings it to the front.
    void RestoreApp();
    void Loaded() override;

    TNotifyEvent OnMinimizeApp;
    TNotifyEvent OnRestoreApp;

    // Whether the desktop has a notification area; tests may decide it.
    static bool SystemTrayAvailable();
    static void OverrideSystemTrayAvailable(std::optional<bool> available);

private:
    void update();
    QSystemTrayIcon tray_;
    QPointer<TImageList> icons_;
    QMetaObject::Connection menuShown_;
    QString hint_;
    int iconIndex_ = 0;
    bool enabled_ = true;
    bool loaded_ = false;
};

} // namespace vcl
