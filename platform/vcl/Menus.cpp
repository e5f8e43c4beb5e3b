// Pop-up menus on QMenu.
#include "Menus.h"

namespace vcl {

TMenuItem::TMenuItem(QObject *owner) : QObject(owner), action_(new QAction(this))
{
    // Every trigger, from the user or from Click, fires OnClick with the item as its sender.
    connect(action_, &QAction::triggered, this, [this] { Fire(this, OnClick, this); });
}

TMenuItem::~TMenuItem() = default;

void TMenuItem::Click()
{
    action_->trigger();
}

// The menu is owned through unique_ptr rather than as a child. The actions added to it stay owned
// by their items.
TPopupMenu::TPopupMenu(QObject *owner) : QObject(owner), menu_(std::make_unique<QMenu>()) {}

TPopupMenu::~TPopupMenu() = default;

void TPopupMenu::Add(TMenuItem *item)
{
    menu_->addAction(item->Action());
}

} // namespace vcl
