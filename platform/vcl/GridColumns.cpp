// The grid's column kinds: binding to a field, caption, width, visibility, position and sorting
// (each change goes to the grid's layout), and what a press of a column's button does.
#include "GridColumns.h"

#include "Grid.h"
#include "GridModel.h"

#include <algorithm>
#include <limits>

namespace vcl {

// Registering with the grid puts the column into the grid's column list, which Index, VisibleIndex
// and the band's width search.
TdxDBGridColumn::TdxDBGridColumn(TdxDBGrid *grid) : QObject(grid), grid_(grid)
{
    grid_->addColumn(this);
}

TdxDBGridColumn::~TdxDBGridColumn()
{
    // Leaving the list means Index, VisibleIndex and the band's width no longer count this column.
    if (grid_)
        grid_->removeColumn(this);
}

void TdxDBGridColumn::SetFieldName(const QString &name)
{
    fieldName_ = name;
    // A new field name changes what the model shows in this column, so the model is told and then
    // the layout is applied again.
    grid_->model_->columnsChanged();
    grid_->applyLayout();
}

db::TField *TdxDBGridColumn::Field() const
{
    const db::TDataSet *ds = grid_->DataSet();
    // Without a data set or with an empty name the result is null and no field is looked up.
    return ds && !fieldName_.isEmpty() ? ds->FindField(fieldName_) : nullptr;
}

void TdxDBGridColumn::SetCaption(const QString &caption)
{
    caption_ = caption;
    emit grid_->model_->headerDataChanged(Qt::Horizontal, Index(), Index());
}

QString TdxDBGridColumn::HeaderText() const
{
    return caption_.isEmpty() ? fieldName_ : caption_;
}

void TdxDBGridColumn::SetWidth(int width)
{
    // A width under the minimum is raised to it: with the minimum of 4, SetWidth(1) stores 4. A
    // width set here no longer counts as coming from a stored layout.
    width_ = std::max(width, minWidth_);
    widthStored_ = false;
    grid_->applyLayout();
}

void TdxDBGridColumn::SetMinWidth(int width)
{
    minWidth_ = width;
    // Raising the minimum above the width widens the column through SetWidth, which also clears
    // widthStored_; lowering the minimum leaves the width as it is.
    if (width_ < minWidth_)
        SetWidth(minWidth_);
}

void TdxDBGridColumn::SetVisible(bool visible)
{
    visible_ = visible;
    grid_->applyLayout();
}

int TdxDBGridColumn::Index() const
{
    const auto &cols = grid_->columns_;
    // A column missing from the list gets ColumnCount(), the distance to the end.
    return static_cast<int>(std::find(cols.begin(), cols.end(), this) - cols.begin());
}

void TdxDBGridColumn::SetIndex(int index)
{
    grid_->moveColumn(this, index);
}

int TdxDBGridColumn::VisibleIndex() const
{
    if (!visible_)
        return -1;
    // Counts the visible columns before this one: with A visible, B hidden and C visible, C gets
    // 1.
    int n = 0;
    for (const TdxDBGridColumn *c : grid_->columns_) {
        if (c == this)
            return n;
        if (c->visible_)
            ++n;
    }
    return -1;
}

void TdxDBGridColumn::SetSorted(TdxTreeListColumnSort sorted)
{
    grid_->sortBy(this, sorted);
}

QString TdxDBGridColumn::DisplayText(const QVariant &value) const
{
    const db::TField *field = Field();
    // Without a bound field the value is formatted as a string field's would be.
    return FieldText(field ? field->DataType() : db::ftString, value);
}

void TdxDBGridButtonColumn::ButtonClicked(int index)
{
    Fire(this, OnButtonClick, this, index);
}

int TdxDBGridButtonColumn::DefaultButton() const
{
    // When several buttons are marked Default, the first one counts.
    for (size_t i = 0; i < buttons_.size(); ++i)
        if (buttons_[i].Default)
            return static_cast<int>(i);
    return -1;
}

void TdxDBGridPopupColumn::ButtonClicked(int)
{
    // Any button of a pop-up column opens the pop-up for the focused cell, whatever its index.
    Grid()->DropDown();
}

int TdxTreeListBand::Width() const
{
    // A stored layout may hold any whole number as a width.
    qint64 w = 0;
    for (int i = 0; i < grid_->ColumnCount(); ++i)
        if (grid_->Columns(i)->Visible())
            w += grid_->Columns(i)->Width();
    // Summing in 64 bits and clamping keeps large stored widths from overflowing int: two widths
    // of 2,000,000,000 give the largest int.
    return static_cast<int>(std::clamp<qint64>(w, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

} // namespace vcl
