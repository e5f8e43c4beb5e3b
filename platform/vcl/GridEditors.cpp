// The grid's one-line cell editor with the column's buttons, the key that presses them, and the
// time cell's editor.
#include "GridEditors.h"

#include "Grid.h"

#include <QKeyEvent>
#include <QPainter>
#include <QToolButton>
#include <QValidator>

namespace vcl {

namespace {

// At most size characters as a text field counts them (one outside the BMP counts once): typing
// stops at the field's length, and a stored text is shown whole, never cut inside a character
// as a limit in UTF-16 units would.
class FieldLengthValidator : public QValidator {
public:
    FieldLengthValidator(int size, QObject *parent) : QValidator(parent), size_(size) {}
    State validate(QString &input, int &) const override
    {
        return db::CutText(input, size_).size() == input.size() ? Acceptable : Invalid;
    }

private:
    int size_;
};

// The three dots of an ellipsis button.
QIcon ellipsisIcon(const QColor &ink)
{
    QPixmap pm(12, 12);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    for (int i = 0; i < 3; ++i)
        p.fillRect(2 + i * 3, 8, 2, 2, ink);
    return QIcon(pm);
}

} // namespace

int dropButton(const TdxDBGridColumn *column)
{
    if (auto *b = dynamic_cast<const TdxDBGridButtonColumn *>(column); b && b->DefaultButton() >= 0)
        return b->DefaultButton();
    return column->ButtonCount() - 1;
}

CellLineEdit::CellLineEdit(QWidget *parent, TdxDBGrid *grid, TdxDBGridColumn *column)
    : QLineEdit(parent), grid_(grid), column_(column)
{
    setFrame(false);
    const QColor ink = palette().color(QPalette::ButtonText);
    for (int i = 0; i < column->ButtonCount(); ++i) {
        auto *b = new QToolButton(this);
        b->setFocusPolicy(Qt::NoFocus);
        b->setCursor(Qt::ArrowCursor);
        if (column->ButtonKind(i) == bkDown)
            b->setArrowType(Qt::DownArrow);
        else
            b->setIcon(ellipsisIcon(ink));
        connect(b, &QToolButton::clicked, this, [this, i] { grid_->ClickButton(i); });
        buttons_.push_back(b);
    }
    setTextMargins(0, 0, kButtonWidth * static_cast<int>(buttons_.size()), 0);
    if (auto *popup = dynamic_cast<TdxDBGridPopupColumn *>(column); popup && popup->HideEditCursor())
        setReadOnly(true);
    if (db::TField *field = column->Field(); field && field->DataType() == db::ftString && field->Size() > 0)
        setValidator(new FieldLengthValidator(field->Size(), this));
}

void CellLineEdit::resizeEvent(QResizeEvent *event)
{
    QLineEdit::resizeEvent(event);
    int x = width();
    for (auto it = buttons_.rbegin(); it != buttons_.rend(); ++it) {
        x -= kButtonWidth;
        (*it)->setGeometry(x, 0, kButtonWidth, height());
    }
}

void CellLineEdit::keyPressEvent(QKeyEvent *event)
{
    // Alt+Down and F4 press the drop-down (or the default) button.
    const bool drop = (event->key() == Qt::Key_Down && event->modifiers() == Qt::AltModifier) ||
                      (event->key() == Qt::Key_F4 && event->modifiers() == Qt::NoModifier);
    if (drop && !buttons_.empty() && column_) {
        grid_->ClickButton(dropButton(column_));
        return;
    }
    QLineEdit::keyPressEvent(event);
}

CellTimeEdit::CellTimeEdit(QWidget *parent) : QTimeEdit(parent)
{
    setDisplayFormat(QStringLiteral("HH:mm:ss"));
}

void CellTimeEdit::keyPressEvent(QKeyEvent *event)
{
    bool typed = false;
    if (keys_.Key(this, event, &typed)) {
        if (typed)
            edited();
        return;
    }
    QTimeEdit::keyPressEvent(event);
}

void CellTimeEdit::stepBy(int steps)
{
    QTimeEdit::stepBy(steps);
    edited();
}

void CellTimeEdit::edited()
{
    blank_ = false;
    if (OnEdited)
        OnEdited();
}

} // namespace vcl
