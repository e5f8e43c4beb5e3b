// The grid's model over its data set: rows in the view's sort order, the cells' roles, and the
// notifications that keep the view in step with the data set.
#include "GridModel.h"

#include "Grid.h"

#include <QHeaderView>
#include <QMimeData>
#include <algorithm>
#include <numeric>
#include <unordered_map>
#include <unordered_set>

namespace vcl {

// Turns a stored value into text by its field type. A null or invalid value gives an empty string.
// Time and date-time values are read as doubles and formatted by rtl. An auto-increment value is
// printed from its 64-bit integer. Any other type uses QVariant's own text.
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
    // A flat table: a valid parent has no children. The row count is the length of order_, the
    // view's sorted list of data rows, not the data set's count.
    return parent.isValid() ? 0 : static_cast<int>(order_.size());
}

int GridModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : grid_->ColumnCount();
}

// The raw value of one cell. The view row goes through dataRow to the data set's row. The result
// is an invalid QVariant with no data set, a column without a field, or a row out of range.
QVariant GridModel::value(int viewRow, const TdxDBGridColumn *column) const
{
    const db::TDataSet *ds = grid_->DataSet();
    const db::TField *field = column->Field();
    if (!ds || !field || viewRow < 0 || viewRow >= rowCount())
        return {};
    return ds->RowValue(dataRow(viewRow), field->Index());
}

// The preview field is looked up by name on every call. A missing name, data set or field gives an
// empty string.
QString GridModel::previewText(int viewRow) const
{
    const db::TDataSet *ds = grid_->DataSet();
    if (!ds || grid_->PreviewFieldName().isEmpty() || viewRow < 0 || viewRow >= rowCount())
        return {};
    const db::TField *field = ds->FindField(grid_->PreviewFieldName());
    return field ? FieldText(field->DataType(), ds->RowValue(dataRow(viewRow), field->Index())) : QString();
}

// Check columns show no text, only their check state. EditRole always gives the display text, so
// an editor starts from what the cell shows. UserRole hands out the raw value.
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

// Computed only when the key changes. The key is the font's key plus each visible column's
// caption, width and sort mark, split by NUL characters so that neighbouring values cannot run
// together.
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
        // Every visible column may only lower the stretch, so the most crowded header decides. If
        // two columns ask for 90 and 75, all headers get 75. A sorted column 80 wide offers 80 - 6
        // - 14 = 60 pixels to its caption.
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
    // Each valid cell is enabled and selectable. Dragging is allowed only in automatic drag mode,
    // and editing only where cellEditable allows it.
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
    // Only the column goes to writeCell, not the row. The call reports true whatever writeCell
    // does.
    grid_->writeCell(grid_->Columns(index.column()), value);
    return true;
}

QStringList GridModel::mimeTypes() const
{
    return {QStringLiteral("application/x-wendelmark-control-drag")};
}

QMimeData *GridModel::mimeData(const QModelIndexList &) const
{
    // The indexes are ignored: a drag carries the grid itself, which GridDragDrop reads back
    // through ControlDragSource.
    return NewControlDragData(grid_);
}

int GridModel::viewRow(int dataRow) const
{
    // inverse_ maps a data row to its view row. The result is -1 for a row out of range or one the
    // view does not show.
    if (dataRow < 0 || dataRow >= static_cast<int>(inverse_.size()))
        return -1;
    return inverse_[static_cast<size_t>(dataRow)];
}

qint64 GridModel::identity(int dataRow) const
{
    const db::TDataSet *ds = grid_->DataSet();
    if (!ds)
        return 0;
    // A record is known by its bookmark. An unposted row gets kPendingRow, and there is 0 with no
    // data set.
    return ds->IsPendingRow(dataRow) ? kPendingRow : ds->RowBookmark(dataRow);
}

void GridModel::refresh(bool forceReset)
{
    std::vector<int> order = computeOrder();
    // forceReset throws away the view's state. Otherwise follow reports the change row by row.
    if (forceReset) {
        beginResetModel();
        setRows(std::move(order));
        endResetModel();
        return;
    }
    follow(std::move(order));
}

void GridModel::follow(std::vector<int> order)
{
    // The data set has its new rows already; the view is told what became of each row it shows,
    // by the row's record: gone, moved, or new. A reset would lose the current cell and close the
    // open editor (and the pop-up over it) although their record is still there.
    const size_t n = order.size();
    std::vector<qint64> ids(n);
    for (size_t v = 0; v < n; ++v)
        ids[v] = identity(order[v]);
    // If the same records stand in the same order, only the order and a repaint follow below.
    // newAt keeps the first position of a repeated identity.
    if (ids != ids_) {
        std::unordered_map<qint64, size_t> newAt;
        newAt.reserve(n);
        for (size_t v = 0; v < n; ++v)
            newAt.emplace(ids[v], v);
        std::vector<qint64> cur = ids_;
        // A new row just posted stays the current row, now under its record's identity.
        const db::TDataSet *ds = grid_->DataSet();
        const auto pending = std::find(cur.begin(), cur.end(), kPendingRow);
        // The pending row takes the posted record's identity only when that record is not shown
        // already.
        if (pending != cur.end() && !newAt.count(kPendingRow) && ds && ds->CurrentRow() >= 0) {
            const qint64 posted = identity(ds->CurrentRow());
            if (posted > 0 && std::find(cur.begin(), cur.end(), posted) == cur.end())
                *pending = posted;
        }
        std::vector<int> curOrder(cur.size());
        auto dataRowOf = [&](qint64 id) {
            const auto it = newAt.find(id);
            return it == newAt.end() ? -1 : order[it->second];
        };
        for (size_t v = 0; v < cur.size(); ++v)
            curOrder[v] = dataRowOf(cur[v]);
        // Each step makes ids_ and order_ match the rows announced so far before its end call,
        // since the view reads the model in between.
        auto apply = [&] {
            ids_ = cur;
            setOrder(curOrder);
        };
        apply();

        // 1. The rows whose record went, bottom up.
        for (int v = static_cast<int>(cur.size()) - 1; v >= 0;) {
            if (curOrder[static_cast<size_t>(v)] >= 0) {
                --v;
                continue;
            }
            int first = v;
            while (first > 0 && curOrder[static_cast<size_t>(first - 1)] < 0)
                --first;
            beginRemoveRows({}, first, v);
            cur.erase(cur.begin() + first, cur.begin() + v + 1);
            curOrder.erase(curOrder.begin() + first, curOrder.begin() + v + 1);
            apply();
            endRemoveRows();
            v = first - 1;
        }

        // 2. The rows that stayed, into their new order.
        std::vector<size_t> target(cur.size());
        // target holds each kept row's position in the new order. If it is already ascending,
        // nothing moves.
        for (size_t v = 0; v < cur.size(); ++v)
            target[v] = newAt.at(cur[v]);
        if (!std::is_sorted(target.begin(), target.end())) {
            emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
            std::vector<size_t> sorted = target;
            std::sort(sorted.begin(), sorted.end());
            // Before the new rows come, positions are compact, so a kept row moves to its rank
            // among the kept rows. For example, target [4, 1, 7] gives rank [1, 0, 2]. Persistent
            // indexes, such as the current cell, move with their record.
            std::vector<int> rank(cur.size());
            for (size_t v = 0; v < cur.size(); ++v)
                rank[v] = static_cast<int>(std::lower_bound(sorted.begin(), sorted.end(), target[v]) - sorted.begin());
            const QModelIndexList before = persistentIndexList();
            QModelIndexList after;
            for (const QModelIndex &i : before)
                after << (i.row() < static_cast<int>(rank.size()) ? index(rank[static_cast<size_t>(i.row())], i.column())
                                                                 : QModelIndex());
            std::vector<qint64> moved(cur.size());
            std::vector<int> movedOrder(cur.size());
            for (size_t v = 0; v < cur.size(); ++v) {
                moved[static_cast<size_t>(rank[v])] = cur[v];
                movedOrder[static_cast<size_t>(rank[v])] = curOrder[v];
            }
            cur = std::move(moved);
            curOrder = std::move(movedOrder);
            apply();
            changePersistentIndexList(before, after);
            emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
        }

        // 3. The rows that came, top down: what stayed is already in the new order among them.
        if (cur.size() < n) {
            const std::unordered_set<qint64> stayed(cur.begin(), cur.end());
            for (size_t v = 0; v < n;) {
                if (stayed.count(ids[v])) {
                    ++v;
                    continue;
                }
                size_t last = v;
                while (last + 1 < n && !stayed.count(ids[last + 1]))
                    ++last;
                const auto from = static_cast<std::ptrdiff_t>(v);
                const auto to = static_cast<std::ptrdiff_t>(last + 1);
                beginInsertRows({}, static_cast<int>(v), static_cast<int>(last));
                cur.insert(cur.begin() + from, ids.begin() + from, ids.begin() + to);
                curOrder.insert(curOrder.begin() + from, order.begin() + from, order.begin() + to);
                apply();
                endInsertRows();
                v = last + 1;
            }
        }
    }
    // The full new state is stored even when no row moved. Values may have changed in place, so
    // every cell is repainted.
    ids_ = std::move(ids);
    setOrder(std::move(order));
    if (!order_.empty() && columnCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

void GridModel::rowChanged(int viewRow)
{
    // Repaints one row; an index out of range is ignored.
    if (viewRow >= 0 && viewRow < rowCount() && columnCount() > 0)
        emit dataChanged(index(viewRow, 0), index(viewRow, columnCount() - 1));
}

void GridModel::columnsChanged()
{
    // A reset, since computeOrder reads sortColumn_ as a position in the current column list.
    beginResetModel();
    setRows(computeOrder());
    endResetModel();
}

void GridModel::insertColumn(int at)
{
    // columnCount reads the grid's own list, so the model holds no column state to change between
    // the two calls.
    beginInsertColumns({}, at, at);
    endInsertColumns();
}

void GridModel::setSort(int column, bool descending)
{
    sortColumn_ = column;
    descending_ = descending;
    // A sort goes through follow, not a reset, so the current cell and an open editor stay on
    // their record.
    refresh();
}

void GridModel::setRows(std::vector<int> order)
{
    // The reset path finds each shown row's identity anew, so a later follow can compare against
    // it.
    ids_.resize(order.size());
    for (size_t v = 0; v < order.size(); ++v)
        ids_[v] = identity(order[v]);
    setOrder(std::move(order));
}

void GridModel::setOrder(std::vector<int> order)
{
    order_ = std::move(order);
    const db::TDataSet *ds = grid_->DataSet();
    const int rows = ds && ds->Active() ? ds->RowCount() : 0;
    // inverse_ spans every data-set row. Entries outside it, such as the -1 of a removed row in
    // the middle of follow, are skipped.
    inverse_.assign(static_cast<size_t>(rows), -1);
    for (size_t v = 0; v < order_.size(); ++v)
        if (order_[v] >= 0 && order_[v] < rows)
            inverse_[static_cast<size_t>(order_[v])] = static_cast<int>(v);
}

std::vector<int> GridModel::computeOrder() const
{
    const db::TDataSet *ds = grid_->DataSet();
    const int rows = ds && ds->Active() ? ds->RowCount() : 0;
    std::vector<int> order(static_cast<size_t>(rows));
    std::iota(order.begin(), order.end(), 0);
    // Unsorted, or with fewer than two rows, the view shows the data set's own order.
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
    // The stable sort keeps data-set order among equal keys. Descending swaps the arguments, so
    // empty values come last there. Values of any type other than text are compared as doubles.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return descending_ ? less(b, a) : less(a, b); });
    return order;
}

} // namespace vcl
