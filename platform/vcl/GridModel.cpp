// The grid's model over its data set: rows in the view's sort order, the cells' roles, and the
// notifications that keep the view in step with the data set.
#include "GridModel.h"

#include "Grid.h"

#include <QHeaderView>
#include <QMimeData>
#include <algorithm>
#include <numeric>

namespace vcl {

QString FieldText(db::TFieldType type, const QVariant &value)
{
    if (value.isNull() || !value.isValid())
        return QString();
    switch (type) {
    case db::ftTime: return rtl::TimeToStr(value.toDouble());
    case db::ftDateTime: return rtl::DateTimeToStr(value.toDouble());
    case db::ftAutoInc: return QString::number(value.toLongLong());
    default: return value.toString();
    }
}

GridModel::GridModel(TdxDBGrid *grid) : QAbstractTableModel(grid), grid_(grid) {}

int GridModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(order_.size());
}

int GridModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : grid_->ColumnCount();
}

QVariant GridModel::value(int viewRow, const TdxDBGridColumn *column) const
{
    const db::TDataSet *ds = grid_->DataSet();
    const db::TField *field = column->Field();
    if (!ds || !field || viewRow < 0 || viewRow >= rowCount())
        return {};
    return ds->RowValue(dataRow(viewRow), field->Index());
}

QString GridModel::previewText(int viewRow) const
{
    const db::TDataSet *ds = grid_->DataSet();
    if (!ds || grid_->PreviewFieldName().isEmpty() || viewRow < 0 || viewRow >= rowCount())
        return {};
    const db::TField *field = ds->FindField(grid_->PreviewFieldName());
    return field ? FieldText(field->DataType(), ds->RowValue(dataRow(viewRow), field->Index())) : QString();
}

QVariant GridModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return {};
    const TdxDBGridColumn *column = grid_->Columns(index.column());
    const auto *check = dynamic_cast<const TdxDBGridCheckColumn *>(column);
    switch (role) {
    case Qt::DisplayRole:
        return check ? QVariant() : QVariant(column->DisplayText(value(index.row(), column)));
    case Qt::EditRole:
        return column->DisplayText(value(index.row(), column));
    case Qt::CheckStateRole:
        if (check)
            return check->IsChecked(value(index.row(), column)) ? Qt::Checked : Qt::Unchecked;
        return {};
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(column->Alignment());
    case Qt::UserRole:
        return value(index.row(), column);
    default:
        return {};
    }
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount())
        return {};
    const TdxDBGridColumn *column = grid_->Columns(section);
    if (role == Qt::DisplayRole)
        return column->HeaderText();
    if (role == Qt::FontRole)
        return headerFont();
    return {};
}

QFont GridModel::headerFont() const
{
    // Narrow columns keep their whole caption: the headers share one font, narrowed as far as
    // the most crowded one needs, so that they all keep one size.
    const QFont font = grid_->horizontalHeader()->font();
    QString key = font.key();
    for (int i = 0; i < grid_->ColumnCount(); ++i) {
        const TdxDBGridColumn *c = grid_->Columns(i);
        if (c->Visible())
            key += QLatin1Char('\0') + c->HeaderText() + QLatin1Char('\0') + QString::number(c->Width())
                   + QLatin1Char(c->Sorted() != csNone ? 's' : '-');
    }
    if (key != headerFontKey_) {
        int stretch = 100;
        for (int i = 0; i < grid_->ColumnCount(); ++i) {
            const TdxDBGridColumn *c = grid_->Columns(i);
            // The style keeps two pixels each side, and a sort mark takes its own room.
            const int indicator = c->Sorted() != csNone ? 14 : 0;
            if (c->Visible())
                stretch = std::min(stretch, FitStretch(font, c->HeaderText(), c->Width() - 6 - indicator, 60));
        }
        headerFontKey_ = key;
        headerFont_ = Narrowed(font, stretch);
    }
    return headerFont_;
}

Qt::ItemFlags GridModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (grid_->DragMode() == dmAutomatic)
        f |= Qt::ItemIsDragEnabled;
    if (grid_->cellEditable(index))
        f |= Qt::ItemIsEditable;
    return f;
}

bool GridModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || role != Qt::EditRole)
        return false;
    grid_->writeCell(grid_->Columns(index.column()), value);
    return true;
}

QStringList GridModel::mimeTypes() const
{
    return {QStringLiteral("application/x-wendelmark-control-drag")};
}

QMimeData *GridModel::mimeData(const QModelIndexList &) const
{
    return NewControlDragData(grid_);
}

int GridModel::viewRow(int dataRow) const
{
    if (dataRow < 0 || dataRow >= static_cast<int>(inverse_.size()))
        return -1;
    return inverse_[static_cast<size_t>(dataRow)];
}

void GridModel::refresh(bool forceReset)
{
    std::vector<int> order = computeOrder();
    if (forceReset || order != order_) {
        beginResetModel();
        setOrder(std::move(order));
        endResetModel();
    } else if (!order_.empty() && columnCount() > 0) {
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
    }
}

void GridModel::rowChanged(int viewRow)
{
    if (viewRow >= 0 && viewRow < rowCount() && columnCount() > 0)
        emit dataChanged(index(viewRow, 0), index(viewRow, columnCount() - 1));
}

void GridModel::columnsChanged()
{
    beginResetModel();
    setOrder(computeOrder());
    endResetModel();
}

void GridModel::insertColumn(int at)
{
    beginInsertColumns({}, at, at);
    endInsertColumns();
}

void GridModel::setSort(int column, bool descending)
{
    sortColumn_ = column;
    descending_ = descending;
    refresh();
}

void GridModel::setOrder(std::vector<int> order)
{
    order_ = std::move(order);
    inverse_.assign(order_.size(), -1);
    for (size_t v = 0; v < order_.size(); ++v)
        inverse_[static_cast<size_t>(order_[v])] = static_cast<int>(v);
}

std::vector<int> GridModel::computeOrder() const
{
    const db::TDataSet *ds = grid_->DataSet();
    const int rows = ds && ds->Active() ? ds->RowCount() : 0;
    std::vector<int> order(static_cast<size_t>(rows));
    std::iota(order.begin(), order.end(), 0);
    if (sortColumn_ < 0 || sortColumn_ >= columnCount() || rows < 2)
        return order;
    const db::TField *field = grid_->Columns(sortColumn_)->Field();
    if (!field)
        return order;
    const int fieldIndex = field->Index();
    const bool text = field->DataType() == db::ftString;
    std::vector<QVariant> keys(static_cast<size_t>(rows));
    for (int r = 0; r < rows; ++r)
        keys[static_cast<size_t>(r)] = ds->RowValue(r, fieldIndex);
    auto less = [&](int a, int b) {
        const QVariant &x = keys[static_cast<size_t>(a)];
        const QVariant &y = keys[static_cast<size_t>(b)];
        if (x.isNull() || y.isNull())
            return x.isNull() && !y.isNull(); // empty values first
        if (text)
            return QString::localeAwareCompare(x.toString(), y.toString()) < 0;
        return x.toDouble() < y.toDouble();
    };
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return descending_ ? less(b, a) : less(a, b); });
    return order;
}

} // namespace vcl
