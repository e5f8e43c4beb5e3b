// The grid's row selection: a move of the focused row asks the data set first.
#include "GridSelection.h"

#include "Grid.h"
#include "GridModel.h"

namespace vcl {

GridSelection::GridSelection(GridModel *model, TdxDBGrid *grid)
    : QItemSelectionModel(model, grid), grid_(grid), model_(model)
{
}

void GridSelection::setCurrentIndex(const QModelIndex &index, QItemSelectionModel::SelectionFlags command)
{
    if (grid_->syncing_ || !index.isValid() || index.row() == currentIndex().row()) {
        QItemSelectionModel::setCurrentIndex(index, command);
        return;
    }
    if (!grid_->moveToViewRow(index.row()))
        return;
    // The data set stands on the record asked for; ending a new row may have moved it.
    const db::TDataSet *ds = grid_->DataSet();
    const int row = ds ? model_->viewRow(ds->CurrentRow()) : -1;
    QItemSelectionModel::setCurrentIndex(row >= 0 ? model_->index(row, index.column()) : index, command);
}

} // namespace vcl
