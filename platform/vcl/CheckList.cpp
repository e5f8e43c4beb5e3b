// The check list on a list widget whose items Qt itself never toggles.
#include "CheckList.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace vcl {

TRzCheckList::TRzCheckList(QWidget *parent) : TControlOf<QListWidget>(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    // The delegate is given the address of itemHeight_; SetItemHeight changes that value and then
    // lays the rows out again.
    setItemDelegate(new ListItemDelegate(this, &itemHeight_));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setUniformItemSizes(true);
    updateFrame();
}

void TRzCheckList::SetItems(const QStringList &items)
{
    // Replaces all items, so every check starts cleared and nothing is reported.
    clear();
    for (const QString &s : items)
        Add(s);
}

void TRzCheckList::Add(const QString &text)
{
    auto *it = new QListWidgetItem(text, this);
    // Not user-checkable: every toggle goes through toggle(), which reports it.
    it->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    // Setting the check state role is what makes Qt draw a check box on the row.
    it->setData(Qt::CheckStateRole, Qt::Unchecked);
}

QStringList TRzCheckList::Items() const
{
    QStringList list;
    for (int i = 0; i < count(); ++i)
        list << item(i)->text();
    return list;
}

bool TRzCheckList::ItemChecked(int index) const
{
    // A grayed item counts as not checked.
    return ItemState(index) == cbChecked;
}

void TRzCheckList::SetItemChecked(int index, bool checked)
{
    // An index out of range finds no item and is ignored. OnChange is not fired either way.
    if (QListWidgetItem *it = item(index))
        it->setData(Qt::CheckStateRole, checked ? Qt::Checked : Qt::Unchecked);
}

TCheckBoxState TRzCheckList::ItemState(int index) const
{
    const QListWidgetItem *it = item(index);
    if (!it)
        return cbUnchecked;
    switch (it->data(Qt::CheckStateRole).toInt()) {
    case Qt::Checked: return cbChecked;
    case Qt::PartiallyChecked: return cbGrayed;
    default: return cbUnchecked;
    }
}

void TRzCheckList::SetItemHeight(int height)
{
    itemHeight_ = height;
    doItemsLayout();
}

void TRzCheckList::SetBorderStyle(TBorderStyle style)
{
    borderStyle_ = style;
    updateFrame();
}

void TRzCheckList::SetFrameStyle(TFrameStyle style)
{
    frameStyle_ = style;
    updateFrame();
}

void TRzCheckList::updateFrame()
{
    // The frame style draws a frame of its own even without a border.
    switch (frameStyle_) {
    case fsStatus:
    case fsLowered:
    case fsButtonDown:
        setFrameStyle(QFrame::Panel | QFrame::Sunken);
        break;
    case fsRaised:
    case fsButtonUp:
        setFrameStyle(QFrame::Panel | QFrame::Raised);
        break;
    case fsFlat:
    case fsPopup:
        setFrameStyle(QFrame::Box | QFrame::Plain);
        break;
    case fsGroove:
    case fsBump:
        setFrameStyle(QFrame::Box | QFrame::Sunken);
        break;
    case fsNone:
        // Only without a frame style does the border style decide: bsNone leaves no frame at all.
        setFrameStyle(borderStyle_ == bsNone ? QFrame::NoFrame : (QFrame::StyledPanel | QFrame::Sunken));
        break;
    }
    setLineWidth(1);
}

QRect TRzCheckList::checkRect(const QModelIndex &index) const
{
    // The check box sits at the left of the row, about as wide as the row is high.
    const QRect r = visualRect(index);
    // For a 15-pixel row, the check box area is 19 by 15 at the row's left edge.
    return QRect(r.left(), r.top(), r.height() + 4, r.height());
}

void TRzCheckList::toggle(int index)
{
    QListWidgetItem *it = item(index);
    if (!it || !(it->flags() & Qt::ItemIsEnabled))
        return;
    // A grayed item reads as unchecked, so toggling it checks it.
    const bool checked = !ItemChecked(index);
    SetItemChecked(index, checked);
    Fire(this, OnChange, this, index, checked ? cbChecked : cbUnchecked);
}

void TRzCheckList::mouseReleaseEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    // The index is taken at the release point before the base handler runs, which updates the
    // selection and the current row first.
    QListWidget::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton || !index.isValid())
        return;
    // Without toggleOnItemClick_, only a release inside checkRect toggles the item.
    if (toggleOnItemClick_ || checkRect(index).contains(pos))
        toggle(index.row());
}

void TRzCheckList::keyPressEvent(QKeyEvent *event)
{
    // Only a plain space toggles. It is consumed even when no row is current, so the base class
    // never sees it.
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
        if (currentRow() >= 0)
            toggle(currentRow());
        return;
    }
    QListWidget::keyPressEvent(event);
}

} // namespace vcl
