// The data-aware grid. It shows the rows of its data source's data set (a table view over a model
// fed by the data set), one column per field it is bound to, with a preview line under every row. It edits the rows in place: a change in a cell puts the row in
// edit state, moving to another row posts a row with changes and drops one without, Insert begins
// a row before the focused one, Ctrl+Del deletes after a question, Esc takes back the open editor's
// change and then the row. It sorts its view by a header click, stores its column layout in an
// ini file, runs every window message through a replaceable window procedure (dropped files
// arrive there as WM_DROPFILES) and lets its rows be dragged.
#pragma once

#include "DataControls.h"
#include "Forms.h"
#include "GridColumns.h"

#include <QPointer>
#include <QTableView>
#include <exception>
#include <memory>
#include <vector>

namespace vcl {

class TdxDBGrid;
class GridModel;
class GridDelegate;
class GridPopup;

enum TdxDBGridOptionBehavior {
    edgoAutoSort,
    edgoCaseInsensitive,
    edgoCollapsedStoring,
    edgoDragCollapse,
    edgoDragExpand,
    edgoDragScroll,
    edgoEditing,
    edgoEnterShowEditor,
    edgoEnterThrough,
    edgoHorzThrough,
    edgoImmediateEditor,
    edgoMultiSelect,
    edgoStoreToIniFile,
    edgoStoreToRegistry,
    edgoTabs,
    edgoTabThrough,
    edgoVertThrough
};
enum TdxDBGridOptionCustomize {
    edgoBandMoving,
    edgoBandPanelSizing,
    edgoBandSizing,
    edgoColumnMoving,
    edgoColumnSizing,
    edgoExtCustomizing,
    edgoFullSizing,
    edgoNotHideColumn,
    edgoRowSizing
};
enum TdxDBGridOptionView {
    edgoAutoWidth,
    edgoBandHeaderWidth,
    edgoDrawEndEllipsis,
    edgoHideFocusRect,
    edgoIndicator,
    edgoInvertSelect,
    edgoPreview,
    edgoRowSelect,
    edgoShowButtonAlways,
    edgoUseBitmap
};
enum TdxDBGridOptionDB {
    edgoCanAppend,
    edgoCancelOnExit,
    edgoCanDelete,
    edgoCanInsert,
    edgoCanNavigation,
    edgoConfirmDelete,
    edgoLoadAllRecords,
    edgoPartialLoad,
    edgoSmartRefresh,
    edgoSmartReload,
    edgoSyncSelection,
    edgoUseBookmarks,
    edgoUseLocate
};
using TdxDBGridOptionsBehavior = Set<TdxDBGridOptionBehavior>;
using TdxDBGridOptionsCustomize = Set<TdxDBGridOptionCustomize>;
using TdxDBGridOptionsView = Set<TdxDBGridOptionView>;
using TdxDBGridOptionsDB = Set<TdxDBGridOptionDB>;

enum TdxLookAndFeel { lfStandard, lfFlat, lfUltraFlat };

using TWindowProcedure = std::function<void(win32::TMessage &Message)>;
using TChangeColumnEvent = std::function<void(TObject *Sender, TdxTreeListNode *Node, int Column)>;

class TdxDBGrid : public TControlOf<QTableView>, public TDataLink, public TLoadable {
public:
    explicit TdxDBGrid(QWidget *parent);
    ~TdxDBGrid() override;

    // Data.
    void SetDataSource(TDataSource *source) { TDataLink::SetDataSource(source); }
    db::TDataSet *DataSet() const { return LinkedDataSet(); }
    // The rows are told apart by their records' bookmarks, so a key field adds nothing.
    void SetKeyField(const QString &) {}

    // Columns, in their order (Index).
    int ColumnCount() const { return static_cast<int>(columns_.size()); }
    TdxDBGridColumn *Columns(int index) const { return columns_.at(static_cast<size_t>(index)); }
    int VisibleColumnCount() const;
    TdxDBGridColumn *VisibleColumns(int visibleIndex) const;
    int BandCount() const { return 1; }

    // Options.
    void SetOptionsBehavior(TdxDBGridOptionsBehavior options);
    void SetOptionsCustomize(TdxDBGridOptionsCustomize options);
    TdxDBGridOptionsView OptionsView() const { return optView_; }
    void SetOptionsView(TdxDBGridOptionsView options);
    TdxDBGridOptionsDB OptionsDB() const { return optDB_; }
    void SetOptionsDB(TdxDBGridOptionsDB options) { optDB_ = options; }
    // The grid takes the desktop's look whatever look is asked for.
    void SetLookAndFeel(TdxLookAndFeel) {}
    // The header has the one row that every grid here has.
    void SetHeaderPanelRowCount(int) {}
    QString PreviewFieldName() const { return previewFieldName_; }
    void SetPreviewFieldName(const QString &name);
    void SetPreviewLines(int lines);
    TDragMode DragMode() const { return dragMode_; }
    void SetDragMode(TDragMode mode) { dragMode_ = mode; }

    // The focused row and column, and the focused column's field.
    TdxTreeListNode *FocusedNode();
    int FocusedNumber() const; // the focused row's position in the view; -1 without rows
    int FocusedColumn() const; // the focused column's Index; -1 without one
    void SetFocusedColumn(int index);
    db::TField *FocusedField() const;
    // The rectangle of the cell of node's row in the column at visible position visibleColumn, in
    // the grid's client coordinates (inside its border), without the preview line.
    QRect CellRect(TdxTreeListNode *node, int visibleColumn) const;
    QRect CellRect(int row, int visibleColumn) const;

    // Editing from code: opens or closes the focused cell's editor.
    void ShowEditor();
    void HideEditor();
    bool Editing() const;
    // The focused cell's editor widget (null when closed): a QLineEdit for text, button and
    // pop-up columns, a QTimeEdit or a QComboBox for the others.
    QWidget *InplaceEditor() const;
    // Opens the pop-up of the focused cell's pop-up column; closes an open one (Accept preset).
    void DropDown();
    void CloseUp(bool accept = true);
    bool PopupOpen() const;
    // Presses button index of the focused cell's column, as a click on it.
    void ClickButton(int index);

    // Layout storage: section "\" + IniSectionName of IniFileName (a bare name lies in the current
    // folder when read or written). Read when the grid has been loaded, written when it is
    // destroyed, while edgoStoreToIniFile is set. Widths are stored with the resolution of the
    // grid's form; read at another resolution they keep their size on the screen, and a layout
    // without a resolution (written by an older version) is taken as it stands.
    void SetIniFileName(const QString &name) { iniFileName_ = name; }
    void SetIniSectionName(const QString &name) { iniSectionName_ = name; }
    void LoadFromIniFile(const QString &fileName);
    void SaveToIniFile(const QString &fileName);
    void Loaded() override;

    // Every message to the grid passes through WindowProc; the default (DefaultWindowProc)
    // releases a drop that nobody handled. Perform sends a message through it.
    TWindowProcedure WindowProc;
    void DefaultWindowProc(win32::TMessage &message);
    win32::LRESULT Perform(win32::UINT msg, win32::WPARAM wParam = 0, win32::LPARAM lParam = 0);

    TChangeColumnEvent OnChangeColumn;
    TDragOverEvent OnDragOver;
    TDragDropEvent OnDragDrop;

    // The data link.
    void ActiveChanged() override;
    void DataSetChanged() override;
    void DataSetScrolled() override;
    void RecordChanged(db::TField *field) override;
    void EditingChanged() override;
    void UpdateData() override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void changeEvent(QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override;
    bool edit(const QModelIndex &index, EditTrigger trigger, QEvent *event) override;

private:
    friend class TdxDBGridColumn;
    friend class TdxDBGridPopupColumn;
    friend class GridModel;
    friend class GridDelegate;
    friend class GridSelection;
    friend class GridPopup;

    // Columns and layout.
    void addColumn(TdxDBGridColumn *column);
    void removeColumn(TdxDBGridColumn *column);
    void moveColumn(TdxDBGridColumn *column, int index);
    void applyLayout();
    int layoutPixelsPerInch();
    void applyRowHeight();
    void sortBy(TdxDBGridColumn *column, TdxTreeListColumnSort sort);
    int dataRowHeight() const;
    int previewHeight() const;
    int firstVisibleColumn() const;
    int lastVisibleColumn() const;

    // Rows and editing.
    bool moveToViewRow(int viewRow); // false when the data set refused (the error is shown)
    void syncCurrent();
    bool cellEditable(const QModelIndex &index) const;
    bool editorOnCurrentRecord() const;
    bool beginRowEdit(); // the row enters edit state; false on an error (shown)
    void writeCell(TdxDBGridColumn *column, const QVariant &value);
    void toggleCheck(const QModelIndex &index);
    void commitEditor();
    void insertRow();
    void deleteRow();
    void cancelKey();
    void openPopup();
    void finishPopup(bool accept);
    void dropPopup(); // closes it without its close-up: nothing is written
    bool askDragOver(const QDropEvent *event, TDragState state);
    void reportPaintError(std::exception_ptr error);

    GridModel *model_;
    GridDelegate *delegate_;
    std::vector<TdxDBGridColumn *> columns_;
    std::unique_ptr<TdxTreeListBand> band_;
    TdxTreeListNode focusedNode_;
    TdxDBGridOptionsBehavior optBehavior_{edgoEditing, edgoImmediateEditor, edgoTabs};
    TdxDBGridOptionsCustomize optCustomize_{edgoColumnSizing, edgoBandSizing};
    TdxDBGridOptionsView optView_{edgoBandHeaderWidth, edgoUseBitmap};
    TdxDBGridOptionsDB optDB_{edgoCancelOnExit, edgoCanDelete, edgoCanInsert, edgoCanNavigation,
                              edgoConfirmDelete, edgoUseBookmarks};
    QString previewFieldName_;
    int previewLines_ = 1;
    TDragMode dragMode_ = dmManual;
    QString iniFileName_;
    QString iniSectionName_;
    int layoutPixelsPerInch_ = 0; // the resolution the widths are in; 0 until first asked
    bool syncing_ = false;
    int focusColumn_ = -1; // the column last focused, kept while there are no rows
    bool resizing_ = false;
    bool destroying_ = false;
    bool paintErrorPending_ = false;
    QPoint pressPos_;
    QPersistentModelIndex pressIndex_;
    int pressedButton_ = -1;
    bool pressMayEdit_ = false;
    bool dragging_ = false;
    std::unique_ptr<GridPopup> popup_;
    QPointer<QWidget> editor_;        // the open cell editor
    QString editorOriginal_;          // its text when it opened (or was last refreshed)
    QPersistentModelIndex editorIndex_;
    static constexpr qint64 kPendingRecord = -1;
    qint64 editorRecord_ = 0;         // the record it edits (kPendingRecord: the new row)
};

} // namespace vcl
