// The pop-up window of a pop-up column: borrowing the column's control, its place under the cell,
// and the gestures that close it.
#include "GridPopup.h"

#include "Grid.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QScreen>
#include <QSizeGrip>
#include <QToolButton>
#include <QVBoxLayout>

namespace vcl {

GridPopup::GridPopup(TdxDBGrid *grid, TdxDBGridPopupColumn *column, QWidget *control)
    : QFrame(grid, Qt::Tool | Qt::FramelessWindowHint), grid_(grid), column_(column), control_(control),
      oldParent_(control->parentWidget()), oldGeometry_(control->geometry()),
      oldVisible_(control::Visible(control))
{
    setAttribute(Qt::WA_ShowWithoutActivating, false);
    // The control keeps the font it has on its form: a window of its own would give it the
    // desktop's.
    setFont((oldParent_ ? oldParent_.data() : static_cast<QWidget *>(grid))->font());
    switch (column->PopupFormBorderStyle()) {
    case pbsNone: setFrameStyle(QFrame::NoFrame); break;
    case pbsSimple: setFrameStyle(QFrame::Box | QFrame::Plain); break;
    case pbsDialog:
    case pbsSysPanel: setFrameStyle(QFrame::Panel | QFrame::Raised); setLineWidth(2); break;
    }
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0); // the frame keeps its own margin
    layout->setSpacing(0);
    const QSize controlSize = control->size();
    control->setParent(this);
    layout->addWidget(control, 1);
    control->show();
    if (column->PopupFormBorderStyle() == pbsSysPanel) {
        // A small bar with a close button and a size grip, as system panels have.
        auto *bar = new QWidget(this);
        auto *h = new QHBoxLayout(bar);
        h->setContentsMargins(1, 0, 0, 0);
        bar->setFixedHeight(16);
        auto *close = new QToolButton(bar);
        close->setText(QStringLiteral("×"));
        close->setAutoRaise(true);
        close->setFixedSize(14, 14);
        close->setFocusPolicy(Qt::NoFocus);
        connect(close, &QToolButton::clicked, grid, [g = QPointer<TdxDBGrid>(grid)] { if (g) g->CloseUp(true); });
        h->addWidget(close);
        h->addStretch(1);
        h->addWidget(new QSizeGrip(bar));
        layout->addWidget(bar);
    }
    // The control keeps its designed size; the user may enlarge the window with the grip.
    const int bar = column->PopupFormBorderStyle() == pbsSysPanel ? 16 : 0;
    resize(controlSize.width() + 2 * frameWidth(), controlSize.height() + 2 * frameWidth() + bar);
    qApp->installEventFilter(this);
}

GridPopup::~GridPopup()
{
    qApp->removeEventFilter(this);
    restoreControl();
}

void GridPopup::restoreControl()
{
    if (!control_ || restored_)
        return;
    restored_ = true;
    control_->setParent(oldParent_);
    control_->setGeometry(oldGeometry_);
    control_->setVisible(false);
    if (oldVisible_ && oldParent_)
        control_->setVisible(true);
    if (oldParent_)
        control::AlignChildren(oldParent_);
}

void GridPopup::place(const QRect &cellGlobal)
{
    QRect r(cellGlobal.bottomLeft() + QPoint(0, 1), size());
    if (QScreen *screen = QGuiApplication::screenAt(cellGlobal.center())) {
        const QRect area = screen->availableGeometry();
        if (r.bottom() > area.bottom())
            r.moveBottom(cellGlobal.top() - 1);
        if (r.right() > area.right())
            r.moveRight(area.right());
        if (r.left() < area.left())
            r.moveLeft(area.left());
    }
    setGeometry(r);
}

bool GridPopup::eventFilter(QObject *object, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *w = qobject_cast<QWidget *>(object);
        if (!w || !w->isWidgetType())
            break;
        QWidget *win = w->window();
        // Clicks in the pop-up, and in a message box shown meanwhile, leave it open.
        if (win == this || win->isModal() || win == QApplication::activeModalWidget())
            break;
        if (auto *menuOrPopup = QApplication::activePopupWidget(); menuOrPopup && win == menuOrPopup)
            break;
        closeNow(true);
        break;
    }
    case QEvent::ApplicationDeactivate:
        if (!QApplication::activeModalWidget())
            closeNow(true);
        break;
    case QEvent::KeyPress: {
        auto *w = qobject_cast<QWidget *>(object);
        if (!w || w->window() != this)
            break;
        // The desktop's keys for drop-downs: Esc closes without taking the choice; Enter takes
        // it, as a click outside does; F4, Alt+Up and Alt+Down close as they open.
        const auto *key = static_cast<QKeyEvent *>(event);
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        const bool enter = (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && mods == Qt::NoModifier;
        const bool toggle = (key->key() == Qt::Key_F4 && mods == Qt::NoModifier) ||
                            ((key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) && mods == Qt::AltModifier);
        if (key->key() == Qt::Key_Escape || enter || toggle) {
            closeNow(key->key() != Qt::Key_Escape);
            return true;
        }
        break;
    }
    default:
        break;
    }
    return false;
}

void GridPopup::closeNow(bool accept)
{
    // At once: the close-up takes its text before the click that closed the pop-up goes on.
    if (grid_)
        grid_->finishPopup(accept);
}

} // namespace vcl
