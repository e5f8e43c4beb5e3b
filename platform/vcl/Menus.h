// Pop-up menus and their items, as the tray icon shows them.
#pragma once

#include "Classes.h"

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <memory>
#include <vector>

namespace vcl {

class TMenuItem : public QObject {
public:
    explicit TMenuItem(QObject *owner = nullptr);
    ~TMenuItem() override;
    QString Name() const { return objectName(); }
    void SetName(const QString &name) { setObjectName(name); }
    QString Caption() const { return action_->text(); }
    void SetCaption(const QString &caption) { action_->setText(caption); }
    bool Enabled() const { return action_->isEnabled(); }
    void SetEnabled(bool enabled) { action_->setEnabled(enabled); }
    bool Visible() const { return action_->isVisible(); }
    void SetVisible(bool visible) { action_->setVisible(visible); }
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
    QString Name() const { return objectName(); }
    void SetName(const QString &name) { setObjectName(name); }
    void Add(TMenuItem *item);
    int Count() const { return static_cast<int>(items_.size()); }
    TMenuItem *Items(int index) const { return items_.at(static_cast<size_t>(index)).data(); }
    // Shows the menu at a screen position; returns at once.
    void Popup(int x, int y);
    QMenu *Menu() const { return menu_.get(); }

private:
    std::unique_ptr<QMenu> menu_;
    std::vector<QPointer<TMenuItem>> items_;
};

} // namespace vcl
