// The grid's model: one row per row of the data set (in the view's sort order), one column per grid
// column. Roles: display text, the check state of check columns, the stored value (UserRole). It
// follows the data set when the grid tells it to; it never moves the data set. Private to the grid.
#pragma once

#include "db/DataSet.h"

#include <QAbstractTableModel>
#include <QFont>
#include <vector>

namespace vcl {

class TdxDBGrid;
class TdxDBGridColumn;

// The text a cell shows for a stored value of a field of that type (empty for no value).
QString FieldText(db::TFieldType type, const QVariant &value);

class GridModel : public QAbstractTableModel {
public:
    explicit GridModel(TdxDBGrid *grid);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &) const override;

    // The stored (or pending) value of a cell, and the preview line's text of a row.
    QVariant value(int viewRow, const TdxDBGridColumn *column) const;
    QString previewText(int viewRow) const;

    // Rows of the view and rows of the data set, both ways; -1 for a data row out of range.
    int dataRow(int viewRow) const { return order_.at(static_cast<size_t>(viewRow)); }
    int viewRow(int dataRow) const;

    // Follows the data set. Rows that went, came or moved are told as such, so that the view's
    // current cell and open editor stay with their record; forceReset starts the view afresh.
    void refresh(bool forceReset = false);
    void rowChanged(int viewRow);
    void columnsChanged();
    void insertColumn(int at);
    void beginRemove(int at) { beginRemoveColumns({}, at, at); }
    void endRemove() { endRemoveColumns(); }

    // Sorting by one column (-1: the stored order).
    void setSort(int column, bool descending);

    // Identity of a data row: its record's bookmark, or kPendingRow for the row being inserted.
    static constexpr qint64 kPendingRow = -1;
    qint64 identity(int dataRow) const;

private:
    void setRows(std::vector<int> order); // order and identities, for a reset
    void setOrder(std::vector<int> order);
    void follow(std::vector<int> order);
    std::vector<int> computeOrder() const;
    QFont headerFont() const;

    TdxDBGrid *grid_;
    std::vector<int> order_;     // data row of each view row (-1: gone, while following)
    std::vector<int> inverse_;
    std::vector<qint64> ids_;    // identity of each view row
    int sortColumn_ = -1;
    mutable QString headerFontKey_;
    mutable QFont headerFont_;
    bool descending_ = false;
};

} // namespace vcl
