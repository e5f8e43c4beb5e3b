// Pop-up menus and their items, as the tray icon shows them.
#pragma once

#include "Classes.h"

#include <QAction>
#include <QMenu>
#include <memory>

namespace vcl {

class TMenuItem : public QObject {
public:
    explicit TMenuItem(QObject *owner = nullptr);
    ~TMenuItem() override;
    void SetName(const QString &name) { setObjectName(name); }
    void SetCaption(const QString &caption) { action_->setText(caption); }
    QAction *Action() const { return action_; }
    // As a choice by the user.
    void Click();

    TNotifyEvent OnClick;

private:
    QAction *action_;
};

class TPopupMenu : public QObject {
public:
    explicit TPopupMenu(QObject *owner = nullptr);
    ~TPopupMenu() override;
    void SetName(const QString &name) { setObjectName(name); }
    void Add(TMenuItem *item);
    QMenu *Menu() const { return menu_.get(); }

private:
    std::unique_ptr<QMenu> menu_;
};

} // namespace vcl
