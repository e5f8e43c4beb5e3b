// The data-aware grid: columns and their layout, the focused row and column, rows and in-place
// editing through the data set, the pop-ups of pop-up columns, the data link, keys and mouse.
// Drag and drop with the window procedure, and the layout file, have files of their own.
#include "Grid.h"

#include "Dialogs.h"
#include "GridDelegate.h"
#include "GridEditors.h"
#include "GridModel.h"
#include "GridPopup.h"
#include "GridSelection.h"

#include <QApplication>
#include <QComboBox>
#include <QDrag>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScopedValueRollback>
#include <QTimer>
#include <algorithm>

namespace vcl {

namespace {

// True only for a data set that exists and is editing or inserting a row; a null data set counts
// as not editing.
bool isEditingState(const db::TDataSet *ds)
{
    return ds && (ds->State() == db::dsEdit || ds->State() == db::dsInsert);
}

} // namespace

TdxDBGrid::TdxDBGrid(QWidget *parent)
    : TControlOf<QTableView>(parent), band_(new TdxTreeListBand(this))
{
    // The model and delegate are children of the grid. The custom selection model is set after
    // setModel, because setModel gives the view a fresh default selection model.
    model_ = new GridModel(this);
    delegate_ = new GridDelegate(this);
    setModel(model_);
    setSelectionModel(new GridSelection(model_, this));
    setItemDelegate(delegate_);
    // Nothing is ever selected. The focused row shows through the current index alone, and
    // currentChanged repaints the old and new rows.
    setSelectionMode(QAbstractItemView::NoSelection);
    // Typing a key or pressing the platform edit key opens the editor; clicks open none here.
    // mouseReleaseEvent opens one when edgoImmediateEditor is set.
    setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::EditKeyPressed);
    setShowGrid(false);
    setWordWrap(false);
    // SetOptionsBehavior below overrides this from edgoTabs.
    setTabKeyNavigation(true);
    setDragEnabled(false);
    setAcceptDrops(true);
    // Drop events arrive at the viewport, so it must accept them as well as the grid.
    viewport()->setAcceptDrops(true);
    setDropIndicatorShown(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsMovable(false);
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The header's floor is kept low; each column's own minWidth_ is enforced in the
    // sectionResized handler below.
    horizontalHeader()->setMinimumSectionSize(4);
    // Keeps each column's width_ in step with its header section. resizing_ makes the handler
    // ignore resizes that applyLayout or the handler itself make. Example: minWidth_ 20, user
    // drags to 12 → the section is set back to 20 and width_ becomes 20.
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int logical, int, int size) {
        if (resizing_ || logical < 0 || logical >= ColumnCount())
            return;
        TdxDBGridColumn *c = Columns(logical);
        if (size < c->minWidth_) {
            resizing_ = true;
            horizontalHeader()->resizeSection(logical, c->minWidth_);
            resizing_ = false;
            size = c->minWidth_;
        }
        c->width_ = size;
    });
    // A header click sorts; it selects no column (and so moves neither row nor column).
    disconnect(horizontalHeader(), SIGNAL(sectionPressed(int)), this, SLOT(selectColumn(int)));
    // The string-based form is used because these slots are not public members of the view;
    // dragging across headers then selects nothing either.
    disconnect(horizontalHeader(), SIGNAL(sectionEntered(int)), this, SLOT(_q_selectColumn(int)));
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int logical) {
        if (!optBehavior_.Contains(edgoAutoSort) || logical < 0 || logical >= ColumnCount())
            return;
        TdxDBGridColumn *c = Columns(logical);
        // Toggles the sort: a column sorted csUp goes to csDown, and one unsorted or csDown goes
        // to csUp.
        Guarded(this, [&] { sortBy(c, c->sorted_ == csUp ? csDown : csUp); });
    });
    connect(model_, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        // The editor goes with the rows it stood on, and a focused one gives the focus back to
        // the grid first: the view would step on to the next cell when it hides a focused
        // editor, and so leave a row that the data set has just begun. An open pop-up closes
        // with nothing written: its row is gone.
        dropPopup();
        // The pop-up is dropped before the editor closes, because closeEditor would otherwise
        // finish it as accepted and write its text.
        HideEditor();
    });
    connect(model_, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this](const QModelIndex &, int first, int last) {
        // The record under the editor went (deleted, or a new row dropped).
        if (editor_ && editorIndex_.isValid() && editorIndex_.row() >= first && editorIndex_.row() <= last) {
            // Same order as on reset, so nothing from the pop-up is written into a row being
            // removed.
            dropPopup();
            HideEditor();
        }
    });
    connect(model_, &QAbstractItemModel::modelReset, this, [this] {
        // Visibility, widths and the sort indicator are set again, then the current cell moves to
        // the data set's current record.
        applyLayout();
        syncCurrent();
    });
    WindowProc = [this](win32::TMessage &m) { DefaultWindowProc(m); };
    // Pushes the initial option values into the header and tab navigation.
    SetOptionsBehavior(optBehavior_);
    SetOptionsCustomize(optCustomize_);
    applyRowHeight();
}

TdxDBGrid::~TdxDBGrid()
{
    // Set first, so the data-link callbacks, removeColumn, syncCurrent and currentChanged all
    // return early during teardown.
    destroying_ = true;
    // The pop-up is destroyed at once here, not through deleteLater as in dropPopup.
    if (popup_)
        popup_.reset();
    if (optBehavior_.Contains(edgoStoreToIniFile) && !iniFileName_.isEmpty()) {
        // The program is ending; a layout that cannot be written is not worth a message box.
        try {
            SaveToIniFile(iniFileName_);
        } catch (const std::exception &e) {
            qWarning("grid layout not stored: %s", e.what());
        }
    }
    // Detaching while destroying_ is set means any callback it causes does nothing.
    TDataLink::SetDataSource(nullptr);
    // The list is copied and cleared before deleting. Each column's grid_ is cleared, so the
    // column no longer refers to this grid while it is deleted.
    const std::vector<TdxDBGridColumn *> cols = columns_;
    columns_.clear();
    for (TdxDBGridColumn *c : cols) {
        c->grid_ = nullptr;
        delete c;
    }
}

// ---- columns and layout ----

void TdxDBGrid::addColumn(TdxDBGridColumn *column)
{
    // The new column's index is the count before the push; columns are always appended.
    const int at = ColumnCount();
    columns_.push_back(column);
    model_->insertColumn(at);
    applyLayout();
}

void TdxDBGrid::removeColumn(TdxDBGridColumn *column)
{
    // During destruction the column list is torn down by the destructor instead.
    if (destroying_)
        return;
    const auto it = std::find(columns_.begin(), columns_.end(), column);
    if (it == columns_.end())
        return;
    const int at = static_cast<int>(it - columns_.begin());
    // The model's removal notice brackets the erase, so the view is told before and after the
    // column leaves columns_.
    model_->beginRemove(at);
    columns_.erase(it);
    model_->endRemove();
    applyLayout();
}

void TdxDBGrid::moveColumn(TdxDBGridColumn *column, int index)
{
    const auto it = std::find(columns_.begin(), columns_.end(), column);
    if (it == columns_.end())
        return;
    columns_.erase(it);
    // Clamped against the count after the erase. Example: five columns, index 9 → count 4 after
    // the erase, so the column goes to the end.
    index = std::clamp(index, 0, ColumnCount());
    columns_.insert(columns_.begin() + index, column);
    model_->columnsChanged();
}

int TdxDBGrid::VisibleColumnCount() const
{
    return static_cast<int>(std::count_if(columns_.begin(), columns_.end(), [](auto *c) { return c->Visible(); }));
}

TdxDBGridColumn *TdxDBGrid::VisibleColumns(int visibleIndex) const
{
    // Counts down visible columns only. Example: [A visible, B hidden, C visible] with index 1 → A
    // consumes 1, B is skipped, and C is returned. A negative or too-large index gives nullptr.
    for (TdxDBGridColumn *c : columns_)
        if (c->Visible() && visibleIndex-- == 0)
            return c;
    return nullptr;
}

int TdxDBGrid::firstVisibleColumn() const
{
    for (int i = 0; i < ColumnCount(); ++i)
        if (columns_[static_cast<size_t>(i)]->Visible())
            return i;
    // With no visible column this falls back to column 0, the same as a visible first column.
    return 0;
}

int TdxDBGrid::lastVisibleColumn() const
{
    for (int i = ColumnCount() - 1; i >= 0; --i)
        if (columns_[static_cast<size_t>(i)]->Visible())
            return i;
    return 0;
}

void TdxDBGrid::applyLayout()
{
    // resizing_ keeps the sectionResized handler from treating these programmatic resizes as user
    // changes. Hidden columns keep their section size.
    resizing_ = true;
    for (int i = 0; i < ColumnCount(); ++i) {
        const TdxDBGridColumn *c = columns_[static_cast<size_t>(i)];
        setColumnHidden(i, !c->Visible());
        if (horizontalHeader()->sectionSize(i) != c->Width() && c->Visible())
            horizontalHeader()->resizeSection(i, c->Width());
    }
    resizing_ = false;
    // If several columns carried a sort, the last one would win; sortBy leaves at most one.
    int sorted = -1;
    for (int i = 0; i < ColumnCount(); ++i)
        if (columns_[static_cast<size_t>(i)]->sorted_ != csNone)
            sorted = i;
    horizontalHeader()->setSortIndicatorShown(sorted >= 0);
    if (sorted >= 0)
        horizontalHeader()->setSortIndicator(
            sorted, columns_[static_cast<size_t>(sorted)]->sorted_ == csDown ? Qt::DescendingOrder : Qt::AscendingOrder);
}

int TdxDBGrid::dataRowHeight() const
{
    // Font height plus 5, never under 18. Example: a 13-pixel font gives 18; a 16-pixel font gives
    // 21.
    return std::max(fontMetrics().height() + 5, 18);
}

int TdxDBGrid::previewHeight() const
{
    // Zero unless the preview option is on and at least one line is asked for.
    if (!optView_.Contains(edgoPreview) || previewLines_ <= 0)
        return 0;
    // Example: 2 lines of a 13-pixel font → 29 pixels below each data row.
    return previewLines_ * fontMetrics().height() + 3;
}

void TdxDBGrid::applyRowHeight()
{
    const int h = dataRowHeight() + previewHeight();
    // The minimum is lowered to 1, so the header's minimum cannot raise the computed row height.
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(h);
}

void TdxDBGrid::changeEvent(QEvent *event)
{
    QTableView::changeEvent(event);
    // Rows follow the widget font, so a font change recomputes their height.
    if (event->type() == QEvent::FontChange)
        applyRowHeight();
}

void TdxDBGrid::SetOptionsBehavior(TdxDBGridOptionsBehavior options)
{
    optBehavior_ = options;
    horizontalHeader()->setSectionsClickable(options.Contains(edgoAutoSort));
    setTabKeyNavigation(options.Contains(edgoTabs));
    // Turning editing off also closes an editor that is already open.
    if (!options.Contains(edgoEditing))
        HideEditor();
}

void TdxDBGrid::SetOptionsCustomize(TdxDBGridOptionsCustomize options)
{
    optCustomize_ = options;
    // Columns can be dragged wider only with edgoColumnSizing; otherwise their widths stay fixed.
    horizontalHeader()->setSectionResizeMode(options.Contains(edgoColumnSizing) ? QHeaderView::Interactive
                                                                                : QHeaderView::Fixed);
}

void TdxDBGrid::SetOptionsView(TdxDBGridOptionsView options)
{
    optView_ = options;
    applyRowHeight();
    viewport()->update();
}

void TdxDBGrid::SetPreviewFieldName(const QString &name)
{
    previewFieldName_ = name;
    viewport()->update();
}

void TdxDBGrid::SetPreviewLines(int lines)
{
    previewLines_ = lines;
    applyRowHeight();
}

void TdxDBGrid::sortBy(TdxDBGridColumn *column, TdxTreeListColumnSort sort)
{
    for (TdxDBGridColumn *c : columns_)
        c->sorted_ = (c == column) ? sort : csNone;
    // The open editor's text goes into its field before the model reorders the rows under it.
    commitEditor();
    // csNone passes column -1, which the model takes as no sort; csDown asks for descending order.
    model_->setSort(sort == csNone ? -1 : column->Index(), sort == csDown);
    applyLayout();
    // The current cell follows the data set's record to its row in the new order.
    syncCurrent();
}

// ---- focus ----

TdxTreeListNode *TdxDBGrid::FocusedNode()
{
    // Always returns the same member node, refreshed with the current row; its index is -1 when no
    // cell is current.
    focusedNode_.index_ = FocusedNumber();
    return &focusedNode_;
}

int TdxDBGrid::FocusedNumber() const
{
    return currentIndex().isValid() ? currentIndex().row() : -1;
}

int TdxDBGrid::FocusedColumn() const
{
    return currentIndex().isValid() ? currentIndex().column() : -1;
}

void TdxDBGrid::SetFocusedColumn(int index)
{
    const int row = FocusedNumber();
    // Ignored while no row is focused, or for an index outside the columns.
    if (row >= 0 && index >= 0 && index < ColumnCount())
        setCurrentIndex(model_->index(row, index));
}

db::TField *TdxDBGrid::FocusedField() const
{
    const int c = FocusedColumn();
    return c >= 0 ? columns_[static_cast<size_t>(c)]->Field() : nullptr;
}

QRect TdxDBGrid::CellRect(TdxTreeListNode *node, int visibleColumn) const
{
    // A null node stands for the focused row.
    return CellRect(node ? node->Index() : FocusedNumber(), visibleColumn);
}

QRect TdxDBGrid::CellRect(int row, int visibleColumn) const
{
    const TdxDBGridColumn *column = VisibleColumns(visibleColumn);
    if (!column || row < 0 || row >= model_->rowCount())
        return {};
    // Only the data part of the cell, as the delegate lays it out, excluding any preview area.
    const QRect r = delegate_->dataRect(visualRect(model_->index(row, column->Index())));
    // Moves the rect from viewport coordinates to the contents rectangle. Example: under a visible
    // header 20 pixels high, the rect moves down by 20.
    return r.translated(viewport()->geometry().topLeft() - contentsRect().topLeft());
}

void TdxDBGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTableView::currentChanged(current, previous);
    // The whole row shows which row has the focus.
    if (previous.isValid())
        model_->rowChanged(previous.row());
    if (current.isValid())
        model_->rowChanged(current.row());
    // The focused column is the one last focused, also while there are no rows; every change of
    // it is told, however it came about.
    if (!current.isValid() || destroying_)
        return;
    // focusColumn_ keeps its value while the current index is invalid, so syncCurrent can return
    // to that column when rows come back.
    const int before = focusColumn_;
    focusColumn_ = current.column();
    // The first focus ever (before -1) fires nothing; only a real change of column does.
    if (before >= 0 && before != focusColumn_)
        Fire(this, OnChangeColumn, this, FocusedNode(), current.column());
}

// ---- rows ----

bool TdxDBGrid::moveToViewRow(int viewRow)
{
    db::TDataSet *ds = DataSet();
    // Nothing to move counts as success.
    if (!ds || !ds->Active() || viewRow < 0 || viewRow >= model_->rowCount())
        return true;
    // The editor's text is written before the data set leaves its row.
    commitEditor();
    // View rows and data rows differ while sorted, so the row is mapped first.
    const int dataRow = model_->dataRow(viewRow);
    // False when MoveToRow threw, reported through Guarded.
    return Guarded(this, [&] { ds->MoveToRow(dataRow); });
}

void TdxDBGrid::syncCurrent()
{
    if (destroying_)
        return;
    const db::TDataSet *ds = DataSet();
    // -1 when there is no active data set, or the current record has no view row.
    const int row = ds && ds->Active() ? model_->viewRow(ds->CurrentRow()) : -1;
    int column = currentIndex().isValid() ? currentIndex().column() : focusColumn_;
    // Keeps the current column, or the last focused one, unless it is out of range or hidden; then
    // it takes the first visible column.
    if (column < 0 || column >= ColumnCount() || !columns_[static_cast<size_t>(column)]->Visible())
        column = firstVisibleColumn();
    const QModelIndex target = row >= 0 && ColumnCount() > 0 ? model_->index(row, column) : QModelIndex();
    if (target == currentIndex())
        return;
    // The editor stays only if the target stays on its row and the data set's current record is
    // still the editor's record.
    if (editor_ && (!target.isValid() || target.row() != editorIndex_.row() || !editorOnCurrentRecord()))
        HideEditor();
    // syncing_ marks this move as following the data set and is restored on return.
    const QScopedValueRollback<bool> syncing(syncing_, true);
    selectionModel()->setCurrentIndex(target, QItemSelectionModel::NoUpdate);
    if (target.isValid())
        scrollTo(target);
}

bool TdxDBGrid::editorOnCurrentRecord() const
{
    const db::TDataSet *ds = DataSet();
    if (!ds || !ds->Active() || !editorIndex_.isValid())
        return false;
    const int current = ds->CurrentRow();
    // A row not yet posted has no bookmark, so kPendingRecord stands for it. The check also
    // requires the record's view row to be unchanged, which a re-sort could break.
    const qint64 record = ds->IsPendingRow(current) ? kPendingRecord : ds->RowBookmark(current);
    return record == editorRecord_ && model_->viewRow(current) == editorIndex_.row();
}

bool TdxDBGrid::cellEditable(const QModelIndex &index) const
{
    if (!index.isValid() || !optBehavior_.Contains(edgoEditing))
        return false;
    const db::TDataSet *ds = DataSet();
    const TdxDBGridColumn *column = columns_[static_cast<size_t>(index.column())];
    const db::TField *field = column->Field();
    // Needs an active data set and a field; auto-increment fields are never editable.
    return ds && ds->Active() && field && field->DataType() != db::ftAutoInc;
}

bool TdxDBGrid::beginRowEdit()
{
    db::TDataSet *ds = DataSet();
    if (!ds || !ds->Active())
        return false;
    // Already editing or inserting: nothing to begin.
    if (isEditingState(ds))
        return true;
    // The state is checked again, because Edit can return without throwing yet leave the row
    // unedited.
    return Guarded(this, [ds] { ds->Edit(); }) && isEditingState(ds);
}

void TdxDBGrid::writeCell(TdxDBGridColumn *column, const QVariant &value)
{
    db::TField *field = column ? column->Field() : nullptr;
    if (!field || !beginRowEdit())
        return;
    if (column->Editor() == TdxDBGridColumn::EditorKind::Time) {
        const QString text = value.toString();
        // An empty time clears the field. Any other text is read as HH:mm:ss, e.g. "07:30:00".
        if (text.isEmpty())
            field->Clear();
        else
            field->SetAsDateTime(rtl::FromQTime(QTime::fromString(text, QStringLiteral("HH:mm:ss"))));
    } else {
        field->SetAsString(value.toString());
    }
}

void TdxDBGrid::toggleCheck(const QModelIndex &index)
{
    auto *check = dynamic_cast<TdxDBGridCheckColumn *>(columns_[static_cast<size_t>(index.column())]);
    // Only the current row's check box toggles; a click elsewhere first makes its row current.
    if (!check || !cellEditable(index) || index.row() != currentIndex().row())
        return;
    const bool checked = check->IsChecked(model_->value(index.row(), check));
    // Flips the value: a checked cell gets ValueUnchecked written, an unchecked one ValueChecked.
    Guarded(this, [&] { writeCell(check, checked ? check->ValueUnchecked() : check->ValueChecked()); });
}

void TdxDBGrid::commitEditor()
{
    // commitData sends the editor's text through the delegate into the model.
    if (editor_)
        commitData(editor_);
}

void TdxDBGrid::insertRow()
{
    db::TDataSet *ds = DataSet();
    if (!ds || !ds->Active())
        return;
    commitEditor();
    // The editor closes before Insert, so it does not stay on the row the data set moves away
    // from.
    HideEditor();
    Guarded(this, [ds] { ds->Insert(); });
}

void TdxDBGrid::deleteRow()
{
    db::TDataSet *ds = DataSet();
    if (!ds || !ds->Active() || ds->IsEmpty())
        return;
    // An open editor's change goes into the row first, as when the question takes the focus;
    // Cancel keeps the row with it.
    commitEditor();
    HideEditor();
    Guarded(this, [this, ds] {
        ds->DeleteConfirmed([this] {
            // Without edgoConfirmDelete the row is deleted without asking; returning false stops
            // the deletion.
            if (!optDB_.Contains(edgoConfirmDelete))
                return true;
            MessageBoxInfo box;
            box.Text = QStringLiteral("Delete record?");
            box.Caption = QStringLiteral("Confirm");
            box.Icon = TMsgBoxIcon::Question;
            box.Buttons = {{QStringLiteral("OK"), IDOK}, {QStringLiteral("Cancel"), IDCANCEL}};
            box.DefaultAnswer = IDOK;
            box.EscapeAnswer = IDCANCEL;
            // Escape also answers IDCANCEL, so only OK or Enter deletes.
            return ShowMessageBox(box) != IDCANCEL;
        });
    });
}

void TdxDBGrid::cancelKey()
{
    db::TDataSet *ds = DataSet();
    // Escape works in two steps. The first press reverts a changed editor, e.g. "Smyth" typed over
    // "Smith" → "Smith" again. The next press cancels the row edit.
    if (editor_ && GridDelegate::editorText(editor_) != editorOriginal_) {
        // First the editor's change goes.
        delegate_->setEditorText(editor_, editorOriginal_);
        HideEditor();
        return;
    }
    // With no change in the editor, it closes and an edit or insert in progress is cancelled.
    HideEditor();
    if (isEditingState(ds))
        Guarded(this, [ds] { ds->Cancel(); });
}

// ---- editors ----

bool TdxDBGrid::edit(const QModelIndex &index, EditTrigger trigger, QEvent *event)
{
    // Opening another cell finishes the open pop-up as accepted first.
    if (popup_ && index != editorIndex_)
        finishPopup(true);
    QPointer<QWidget> before = editor_;
    const bool opened = QTableView::edit(index, trigger, event);
    // A new editor without a typed key shows its text from the beginning.
    if (opened && editor_ && editor_ != before && !(event && event->type() == QEvent::KeyPress))
        GridDelegate::selectFromStart(editor_);
    return opened;
}

void TdxDBGrid::closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint)
{
    if (editor == editor_) {
        // The pop-up is finished while editor_ is still set, because finishPopup writes its text
        // only into the current editor.
        if (popup_)
            finishPopup(true);
        editor_ = nullptr;
        editorIndex_ = QPersistentModelIndex();
    }
    QTableView::closeEditor(editor, hint);
}

void TdxDBGrid::ShowEditor()
{
    const QModelIndex index = currentIndex();
    // Opens nothing if an editor is already open or the cell cannot be edited.
    if (cellEditable(index) && !editor_)
        edit(index, QAbstractItemView::AllEditTriggers, nullptr);
}

void TdxDBGrid::HideEditor()
{
    if (editor_)
        closeEditor(editor_, QAbstractItemDelegate::NoHint);
}

bool TdxDBGrid::Editing() const
{
    return editor_ != nullptr;
}

QWidget *TdxDBGrid::InplaceEditor() const
{
    return editor_;
}

void TdxDBGrid::ClickButton(int index)
{
    const QModelIndex current = currentIndex();
    if (!current.isValid())
        return;
    TdxDBGridColumn *column = columns_[static_cast<size_t>(current.column())];
    // A button index outside the column's buttons is ignored.
    if (index < 0 || index >= column->ButtonCount())
        return;
    // A pick column's button opens its combo list instead of calling ButtonClicked.
    if (column->Editor() == TdxDBGridColumn::EditorKind::Pick) {
        ShowEditor();
        if (auto *combo = qobject_cast<QComboBox *>(editor_.data()))
            combo->showPopup();
        return;
    }
    column->ButtonClicked(index);
}

// ---- pop-up ----

bool TdxDBGrid::PopupOpen() const
{
    return popup_ != nullptr;
}

void TdxDBGrid::DropDown()
{
    Guarded(this, [this] { openPopup(); });
}

void TdxDBGrid::CloseUp(bool accept)
{
    finishPopup(accept);
}

void TdxDBGrid::openPopup()
{
    // A second call while open closes the pop-up as accepted, so DropDown toggles.
    if (popup_) {
        finishPopup(true);
        return;
    }
    const QModelIndex index = currentIndex();
    if (!index.isValid())
        return;
    auto *column = dynamic_cast<TdxDBGridPopupColumn *>(columns_[static_cast<size_t>(index.column())]);
    if (!column || !cellEditable(index))
        return;
    if (!editor_)
        ShowEditor();
    if (!editor_)
        return;
    // The pop-up opens only when Fire returns true for the OnInitPopup handler.
    if (!Fire(column, column->OnInitPopup, column))
        return;
    QWidget *control = column->PopupControl();
    // editor_ is checked again because the handler runs in between and may have closed the editor.
    if (!control || !editor_)
        return;
    popup_ = std::make_unique<GridPopup>(this, column, control);
    const QRect cell = delegate_->dataRect(visualRect(index));
    // The pop-up is placed against the cell's data rect in screen coordinates.
    popup_->place(QRect(viewport()->mapToGlobal(cell.topLeft()), cell.size()));
    // A list's cursor starts on its first item, whatever an earlier opening left.
    if (auto *list = qobject_cast<QAbstractItemView *>(control); list && list->model() && list->model()->rowCount() > 0)
        list->setCurrentIndex(list->model()->index(0, 0));
    popup_->show();
    popup_->raise();
    popup_->activateWindow();
    // The keys go to the first control that takes them (a panel takes none), and the pop-up
    // shows where they go, as after a Tab.
    QWidget *first = control;
    // When the control itself takes no Tab focus, the focus chain is walked once around from it,
    // taking the first enabled, visible descendant that does.
    if (!(control->focusPolicy() & Qt::TabFocus))
        for (QWidget *w = control->nextInFocusChain(); w && w != control; w = w->nextInFocusChain())
            if (control->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(control)) {
                first = w;
                break;
            }
    popup_->setAttribute(Qt::WA_KeyboardFocusChange);
    first->setFocus(Qt::TabFocusReason);
}

void TdxDBGrid::dropPopup()
{
    if (!popup_)
        return;
    // popup_ is emptied before hiding, so PopupOpen reports false to anything hiding sets off.
    std::unique_ptr<GridPopup> popup = std::move(popup_);
    popup->restoreControl();
    popup->hide();
    // The object is released from the unique_ptr and left to the event loop to delete.
    popup.release()->deleteLater();
}

void TdxDBGrid::finishPopup(bool accept)
{
    if (!popup_)
        return;
    std::unique_ptr<GridPopup> popup = std::move(popup_);
    popup->restoreControl();
    popup->hide();
    TdxDBGridPopupColumn *column = popup->column();
    popup.release()->deleteLater();
    // The pop-up is already closed even when it has no column; then nothing is written.
    if (!column)
        return;
    QPointer<QWidget> editor = editor_;
    const QString before = editor ? GridDelegate::editorText(editor) : QString();
    QString text = before;
    bool accepted = accept;
    // The handler may change text and accepted; the grid stops here when Fire returns false.
    if (!Fire(column, column->OnCloseUp, column, text, accepted))
        return;
    // The focus goes back to the editor only if it is still the grid's editor.
    if (editor && editor == editor_) {
        activateWindow();
        editor->setFocus(Qt::PopupFocusReason);
    }
    // Taken as typed: only a changed text, on the row the editor still stands on.
    if (!accepted || text == before || !editor || editor != editor_ || !editorOnCurrentRecord())
        return;
    // Example: editor shows "A" and the handler returns "B", accepted → the editor shows "B", the
    // field gets "B", and "B" becomes the text Escape reverts to.
    delegate_->setEditorText(editor, text);
    if (Guarded(this, [&] { writeCell(column, text); }))
        editorOriginal_ = text;
    else if (editor)
        delegate_->setEditorText(editor, editorOriginal_);
}

// ---- data link ----

void TdxDBGrid::ActiveChanged()
{
    if (destroying_)
        return;
    // The data set opened or closed, so the model is refreshed with its argument set to true,
    // unlike the refresh in DataSetChanged.
    model_->refresh(true);
}

void TdxDBGrid::DataSetChanged()
{
    if (destroying_)
        return;
    {
        // Following the rows never moves the data set.
        const QScopedValueRollback<bool> syncing(syncing_, true);
        model_->refresh();
    }
    // A new row under the editor that was posted meanwhile is that record now.
    if (editor_ && editorRecord_ == kPendingRecord && editorIndex_.isValid()) {
        const db::TDataSet *ds = DataSet();
        const int dataRow = model_->dataRow(editorIndex_.row());
        // Once posted, the row has a bookmark, and the editor takes it as its record so
        // editorOnCurrentRecord keeps matching.
        if (ds && dataRow >= 0 && !ds->IsPendingRow(dataRow))
            editorRecord_ = ds->RowBookmark(dataRow);
    }
    // Runs after the refresh, with syncing_ already restored.
    syncCurrent();
}

void TdxDBGrid::DataSetScrolled()
{
    if (destroying_)
        return;
    syncCurrent();
}

void TdxDBGrid::RecordChanged(db::TField *)
{
    if (destroying_)
        return;
    const db::TDataSet *ds = DataSet();
    if (!ds)
        return;
    // Only the current record's row repaints.
    const int row = model_->viewRow(ds->CurrentRow());
    model_->rowChanged(row); // also refills an open editor that holds no change of its own
    viewport()->update();
}

void TdxDBGrid::EditingChanged()
{
    if (destroying_)
        return;
    // A change of editing state only needs a repaint.
    viewport()->update();
}

void TdxDBGrid::UpdateData()
{
    // A post begins: the open editor's change goes into its field first. An error here stops the
    // post and reaches whoever posted.
    if (!editor_ || !editorOnCurrentRecord())
        return;
    const QString text = GridDelegate::editorText(editor_);
    if (text == editorOriginal_)
        return;
    // Not guarded: the exception stops the post. editorOriginal_ moves only after a successful
    // write, so a failed post keeps the change.
    writeCell(columns_[static_cast<size_t>(editorIndex_.column())], text);
    editorOriginal_ = text;
}

// ---- keys and mouse ----

void TdxDBGrid::keyPressEvent(QKeyEvent *event)
{
    // The keypad flag is dropped, so keypad Enter, Insert and Delete count as plain keys.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const QModelIndex current = currentIndex();
    switch (event->key()) {
    case Qt::Key_Insert:
        if (mods == Qt::NoModifier && optDB_.Contains(edgoCanInsert)) {
            insertRow();
            return;
        }
        break;
    case Qt::Key_Delete:
        if (mods == Qt::ControlModifier && optDB_.Contains(edgoCanDelete)) {
            deleteRow();
            return;
        }
        break;
    case Qt::Key_Escape:
        // Escape is always consumed, even with nothing to cancel.
        cancelKey();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (mods == Qt::NoModifier && optBehavior_.Contains(edgoEnterShowEditor) && cellEditable(current)) {
            // Enter on a check column opens no editor; Space toggles it instead.
            if (dynamic_cast<TdxDBGridCheckColumn *>(columns_[static_cast<size_t>(current.column())]))
                return;
            ShowEditor();
            return;
        }
        break;
    case Qt::Key_Space:
        if (mods == Qt::NoModifier && current.isValid() &&
            dynamic_cast<TdxDBGridCheckColumn *>(columns_[static_cast<size_t>(current.column())])) {
            toggleCheck(current);
            return;
        }
        break;
    case Qt::Key_F4:
    case Qt::Key_Down:
        // Alt+Down and F4 drop a cell down, as in the cell's editor.
        if ((mods == (event->key() == Qt::Key_F4 ? Qt::NoModifier : Qt::AltModifier)) && current.isValid() &&
            Columns(current.column())->ButtonCount() > 0) {
            ShowEditor();
            ClickButton(dropButton(Columns(current.column())));
            return;
        }
        // A plain Down on the last row is always consumed; it appends only with edgoCanAppend and
        // edgoEditing.
        if (mods == Qt::NoModifier && current.isValid() && current.row() == model_->rowCount() - 1) {
            // Only a grid that may append adds a row below the last one.
            if (optDB_.Contains(edgoCanAppend) && optBehavior_.Contains(edgoEditing))
                if (db::TDataSet *ds = DataSet()) {
                    // The editor's text is written before Append moves the data set to a new row.
                    commitEditor();
                    Guarded(this, [ds] { ds->Append(); });
                }
            return;
        }
        break;
    default:
        break;
    }
    QTableView::keyPressEvent(event);
}

void TdxDBGrid::mousePressEvent(QMouseEvent *event)
{
    pressPos_ = event->position().toPoint();
    pressIndex_ = indexAt(pressPos_);
    dragging_ = false;
    pressedButton_ = -1;
    QTableView::mousePressEvent(event);
    // Set after the base press, which may already have made the pressed cell current.
    pressMayEdit_ = event->button() == Qt::LeftButton && pressIndex_.isValid();
    if (pressMayEdit_ && pressIndex_ == currentIndex()) {
        // A cell button counts only on the current cell; its pressed look is repainted.
        pressedButton_ = delegate_->buttonAt(pressIndex_, pressPos_);
        if (pressedButton_ >= 0)
            viewport()->update(visualRect(pressIndex_));
    }
}

void TdxDBGrid::mouseMoveEvent(QMouseEvent *event)
{
    // A drag starts only in automatic mode, from a press that hit no button, with no editor open,
    // after the platform drag distance.
    if ((event->buttons() & Qt::LeftButton) && dragMode_ == dmAutomatic && pressIndex_.isValid() && !dragging_ &&
        pressedButton_ < 0 && !editor_ &&
        (event->position().toPoint() - pressPos_).manhattanLength() >= QApplication::startDragDistance()) {
        dragging_ = true;
        auto *drag = new QDrag(this);
        drag->setMimeData(NewControlDragData(this));
        // exec blocks until the drag ends; moves until then reach the base class no more.
        drag->exec(Qt::MoveAction);
        return;
    }
    if (dragging_)
        return;
    QTableView::mouseMoveEvent(event);
}

void TdxDBGrid::mouseReleaseEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    // A click needs press and release on the same current cell, with no drag in between.
    const bool click = pressMayEdit_ && !dragging_ && event->button() == Qt::LeftButton && index.isValid() &&
                       index == pressIndex_ && index == currentIndex();
    const int button = pressedButton_;
    pressedButton_ = -1;
    pressMayEdit_ = false;
    QTableView::mouseReleaseEvent(event);
    if (button >= 0)
        viewport()->update(visualRect(index));
    if (!click)
        return;
    TdxDBGridColumn *column = columns_[static_cast<size_t>(index.column())];
    if (dynamic_cast<TdxDBGridCheckColumn *>(column)) {
        toggleCheck(index);
        return;
    }
    // A button fires only if released over the same button it was pressed on.
    if (button >= 0 && delegate_->buttonAt(index, pos) == button) {
        ClickButton(button);
        return;
    }
    // With edgoImmediateEditor, a click on the current editable cell opens its editor.
    if (optBehavior_.Contains(edgoImmediateEditor) && cellEditable(index) && !editor_)
        ShowEditor();
}

void TdxDBGrid::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A double click is two clicks (a check box toggles twice), never a gesture of its own.
    mousePressEvent(event);
}

void TdxDBGrid::focusOutEvent(QFocusEvent *event)
{
    QTableView::focusOutEvent(event);
    // Nothing is cancelled while a pop-up is open, when the window loses activation, or when a
    // pop-up takes the focus.
    if (!optDB_.Contains(edgoCancelOnExit) || popup_ || event->reason() == Qt::ActiveWindowFocusReason ||
        event->reason() == Qt::PopupFocusReason)
        return;
    // Leaving the grid drops a new row that holds nothing yet.
    QWidget *to = QApplication::focusWidget();
    // Focus moving to the grid's own editor or another child does not count as leaving.
    if (to && (to == this || isAncestorOf(to)))
        return;
    db::TDataSet *ds = DataSet();
    // Only an insert with nothing modified is cancelled; an edited new row stays.
    if (ds && ds->Active() && ds->State() == db::dsInsert && !ds->Modified())
        Guarded(this, [ds] { ds->Cancel(); });
}

// ---- painting ----

void TdxDBGrid::reportPaintError(std::exception_ptr error)
{
    // Never a message box in the middle of painting: the error is shown right after.
    if (paintErrorPending_)
        return;
    // Errors raised before the timer runs are dropped, so one paint shows at most one message.
    paintErrorPending_ = true;
    // A zero timer runs once control returns to the event loop, after the paint has finished.
    QTimer::singleShot(0, this, [this, error] {
        paintErrorPending_ = false;
        try {
            std::rethrow_exception(error);
        } catch (...) {
            HandleCurrentException(this);
        }
    });
}

} // namespace vcl
