// The grid's row selection: every change of the focused row goes through the data set first,
// which posts or drops the row being left; when it refuses, the focus stays where it is. Private
// to the grid.
#pragma once

#include <QItemSelectionModel>

namespace vcl {

class TdxDBGrid;
class GridModel;

class GridSelection : public QItemSelectionModel {
public:
    GridSelection(GridModel *model, TdxDBGrid *grid);

    void setCurrentIndex(const QModelIndex &index, QItemSelectionModel::SelectionFlags command) override;

private:
    TdxDBGrid *grid_;
    GridModel *model_;
};

} // namespace vcl
