// The data-aware grid and its column kinds. The grid shows the rows of its data source's data set
// (a table view over a model fed by the data set), one column per field it is bound to, with a
// preview line under every row. It edits the rows in place: a change in a cell puts the row in
// edit state, moving to another row posts a row with changes and drops one without, Insert begins
// a row before the focused one, Ctrl+Del deletes after a question, Esc takes back the open editor's
// change and then the row. It sorts its view by a header click, stores its column layout in an
// ini file, runs every window message through a replaceable window procedure (dropped files
// arrive there as WM_DROPFILES) and lets its rows be dragged.
#pragma once

#include "DataControls.h"
#include "Forms.h"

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
enum TdxTreeListColumnSort { csNone, csUp, csDown };
enum TdxEditButtonKind { bkEllipsis, bkDown, bkGlyph };
enum TdxPopupBorderStyle { pbsNone, pbsDialog, pbsSimple, pbsSysPanel };

// A row of the grid as its events see it.
class TdxTreeListNode {
public:
    explicit TdxTreeListNode(int index = -1) : index_(index) {}
    int Index() const { return index_; } // the row's position in the grid's view

private:
    friend class TdxDBGrid;
    int index_;
};

class TdxDBGridColumn;
using TdxGridDrawCellEvent = std::function<void(
    TObject *Sender, QPainter *ACanvas, const QRect &ARect, TdxTreeListNode *ANode, TdxDBGridColumn *AColumn,
    bool ASelected, bool AFocused, bool ANewItemRow, QString &AText, TColor &AColor, TFont *AFont,
    Qt::Alignment &AAlignment, bool &ADone)>;

// A text column bound to a field by FieldName; the base of every column kind. A column without a
// caption shows its field's name.
class TdxDBGridColumn : public QObject {
public:
    explicit TdxDBGridColumn(TdxDBGrid *grid);
    ~TdxDBGridColumn() override;

    QString Name() const { return objectName(); }
    void SetName(const QString &name) { setObjectName(name); }
    TdxDBGrid *Grid() const { return grid_; }
    QString FieldName() const { return fieldName_; }
    void SetFieldName(const QString &name);
    db::TField *Field() const;
    QString Caption() const { return caption_; }
    void SetCaption(const QString &caption);
    QString HeaderText() const; // the caption, or the field's name
    int Width() const { return width_; }
    void SetWidth(int width);
    int MinWidth() const { return minWidth_; }
    void SetMinWidth(int width);
    bool Visible() const { return visible_; }
    void SetVisible(bool visible);
    // The position among all of the grid's columns, hidden ones included.
    int Index() const;
    void SetIndex(int index);
    // The position among the visible columns; -1 while hidden.
    int VisibleIndex() const;
    TdxTreeListColumnSort Sorted() const { return sorted_; }
    void SetSorted(TdxTreeListColumnSort sorted);
    int BandIndex() const { return 0; }
    int RowIndex() const { return 0; }
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool readOnly) { readOnly_ = readOnly; }
    Qt::Alignment Alignment() const { return alignment_; }
    void SetAlignment(Qt::Alignment alignment) { alignment_ = alignment; }

    TdxGridDrawCellEvent OnCustomDrawCell;

    // What the grid asks of a column kind.
    enum class EditorKind { Text, Time, Pick, None };
    virtual EditorKind Editor() const { return EditorKind::Text; }
    // The buttons drawn at the right of the cell (and in its editor).
    virtual int ButtonCount() const { return 0; }
    virtual TdxEditButtonKind ButtonKind(int index) const { return bkEllipsis; }
    virtual void ButtonClicked(int index) {}
    // The text a cell shows for a stored value.
    virtual QString DisplayText(const QVariant &value) const;

private:
    friend class TdxDBGrid;
    TdxDBGrid *grid_;
    QString fieldName_;
    QString caption_;
    int width_ = 64;
    int minWidth_ = 4;
    bool visible_ = true;
    bool readOnly_ = false;
    TdxTreeListColumnSort sorted_ = csNone;
    Qt::Alignment alignment_ = Qt::AlignLeft | Qt::AlignVCenter;
};

class TdxDBGridMaskColumn : public TdxDBGridColumn {
public:
    using TdxDBGridColumn::TdxDBGridColumn;
    QString EditMask() const { return editMask_; }
    void SetEditMask(const QString &mask) { editMask_ = mask; }

private:
    QString editMask_;
};

class TdxDBGridTimeColumn : public TdxDBGridColumn {
public:
    using TdxDBGridColumn::TdxDBGridColumn;
    EditorKind Editor() const override { return EditorKind::Time; }
};

class TdxDBGridDateColumn : public TdxDBGridColumn {
public:
    using TdxDBGridColumn::TdxDBGridColumn;
};

struct TdxEditButton {
    TdxEditButtonKind Kind = bkEllipsis;
    bool Default = false;
};

// A text column with buttons; a press of button i runs OnButtonClick(column, i).
class TdxDBGridButtonColumn : public TdxDBGridColumn {
public:
    using TdxDBGridColumn::TdxDBGridColumn;
    void AddButton(TdxEditButtonKind kind, bool isDefault = false) { buttons_.push_back({kind, isDefault}); }
    const std::vector<TdxEditButton> &Buttons() const { return buttons_; }
    int ButtonCount() const override { return static_cast<int>(buttons_.size()); }
    TdxEditButtonKind ButtonKind(int index) const override { return buttons_.at(static_cast<size_t>(index)).Kind; }
    void ButtonClicked(int index) override;
    // The button that Alt+Down (or F4) presses in the editor; -1 when none is marked.
    int DefaultButton() const;

    std::function<void(TObject *Sender, int AbsoluteIndex)> OnButtonClick;

private:
    std::vector<TdxEditButton> buttons_;
};

// A check box column: ValueChecked shows checked, ValueUnchecked unchecked; a toggle stores them.
class TdxDBGridCheckColumn : public TdxDBGridColumn {
public:
    explicit TdxDBGridCheckColumn(TdxDBGrid *grid) : TdxDBGridColumn(grid) { SetAlignment(Qt::AlignCenter); }
    QString ValueChecked() const { return valueChecked_; }
    void SetValueChecked(const QString &value) { valueChecked_ = value; }
    QString ValueUnchecked() const { return valueUnchecked_; }
    void SetValueUnchecked(const QString &value) { valueUnchecked_ = value; }
    EditorKind Editor() const override { return EditorKind::None; }
    bool IsChecked(const QVariant &value) const { return value.toString() == valueChecked_; }

private:
    QString valueChecked_ = QStringLiteral("True");
    QString valueUnchecked_ = QStringLiteral("False");
};

// A column whose editor picks one of fixed items.
class TdxDBGridPickColumn : public TdxDBGridColumn {
public:
    using TdxDBGridColumn::TdxDBGridColumn;
    QStringList Items() const { return items_; }
    void SetItems(const QStringList &items) { items_ = items; }
    EditorKind Editor() const override { return EditorKind::Pick; }
    int ButtonCount() const override { return 1; }
    TdxEditButtonKind ButtonKind(int) const override { return bkDown; }

private:
    QStringList items_;
};

using TdxPopupEditCloseUpEvent = std::function<void(TObject *Sender, QString &Text, bool &Accept)>;

// A column whose drop-down button shows PopupControl in a pop-up window under the cell. OnInitPopup
// runs before it shows; OnCloseUp runs however it closes (a click outside it, another window
// taking over, Esc, its close button) with the editor's text and Accept. With Accept left set, a
// returned text that differs from the editor's is taken as if typed: the row enters edit state and
// the value reaches the field. An unchanged text changes nothing and starts no edit.
class TdxDBGridPopupColumn : public TdxDBGridColumn {
public:
    using TdxDBGridColumn::TdxDBGridColumn;
    QWidget *PopupControl() const { return popupControl_; }
    void SetPopupControl(QWidget *control) { popupControl_ = control; }
    TdxPopupBorderStyle PopupFormBorderStyle() const { return border_; }
    void SetPopupFormBorderStyle(TdxPopupBorderStyle style) { border_ = style; }
    // The editor shows no text cursor and takes no typing; the pop-up sets its text.
    bool HideEditCursor() const { return hideEditCursor_; }
    void SetHideEditCursor(bool hide) { hideEditCursor_ = hide; }
    int ButtonCount() const override { return 1; }
    TdxEditButtonKind ButtonKind(int) const override { return bkDown; }
    void ButtonClicked(int index) override;

    TNotifyEvent OnInitPopup;
    TdxPopupEditCloseUpEvent OnCloseUp;

private:
    QPointer<QWidget> popupControl_;
    TdxPopupBorderStyle border_ = pbsDialog;
    bool hideEditCursor_ = false;
};

// The one band that holds the columns; its width and visibility are stored with the layout.
class TdxTreeListBand {
public:
    int Width() const;
    bool Visible() const { return visible_; }
    void SetVisible(bool visible) { visible_ = visible; }

private:
    friend class TdxDBGrid;
    explicit TdxTreeListBand(TdxDBGrid *grid) : grid_(grid) {}
    TdxDBGrid *grid_;
    bool visible_ = true;
};

using TWindowProcedure = std::function<void(win32::TMessage &Message)>;
using TChangeColumnEvent = std::function<void(TObject *Sender, TdxTreeListNode *Node, int Column)>;

class TdxDBGrid : public TControlOf<QTableView>, public TDataLink, public TLoadable {
public:
    explicit TdxDBGrid(QWidget *parent);
    ~TdxDBGrid() override;

    // Data.
    TDataSource *DataSource() const { return TDataLink::DataSource(); }
    void SetDataSource(TDataSource *source) { TDataLink::SetDataSource(source); }
    db::TDataSet *DataSet() const { return LinkedDataSet(); }
    QString KeyField() const { return keyField_; }
    void SetKeyField(const QString &field) { keyField_ = field; }

    // Columns, in their order (Index).
    int ColumnCount() const { return static_cast<int>(columns_.size()); }
    TdxDBGridColumn *Columns(int index) const { return columns_.at(static_cast<size_t>(index)); }
    TdxDBGridColumn *ColumnByFieldName(const QString &fieldName) const;
    TdxDBGridColumn *ColumnByName(const QString &name) const;
    int VisibleColumnCount() const;
    TdxDBGridColumn *VisibleColumns(int visibleIndex) const;
    TdxTreeListBand *Bands(int index) const { return index == 0 ? band_.get() : nullptr; }
    int BandCount() const { return 1; }

    // Options.
    TdxDBGridOptionsBehavior OptionsBehavior() const { return optBehavior_; }
    void SetOptionsBehavior(TdxDBGridOptionsBehavior options);
    TdxDBGridOptionsCustomize OptionsCustomize() const { return optCustomize_; }
    void SetOptionsCustomize(TdxDBGridOptionsCustomize options);
    TdxDBGridOptionsView OptionsView() const { return optView_; }
    void SetOptionsView(TdxDBGridOptionsView options);
    TdxDBGridOptionsDB OptionsDB() const { return optDB_; }
    void SetOptionsDB(TdxDBGridOptionsDB options) { optDB_ = options; }
    TdxLookAndFeel LookAndFeel() const { return lookAndFeel_; }
    void SetLookAndFeel(TdxLookAndFeel look) { lookAndFeel_ = look; }
    int HeaderPanelRowCount() const { return 1; }
    void SetHeaderPanelRowCount(int) {}
    QString PreviewFieldName() const { return previewFieldName_; }
    void SetPreviewFieldName(const QString &name);
    int PreviewLines() const { return previewLines_; }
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
    // destroyed, while edgoStoreToIniFile is set.
    QString IniFileName() const { return iniFileName_; }
    void SetIniFileName(const QString &name) { iniFileName_ = name; }
    QString IniSectionName() const { return iniSectionName_; }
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
    void applyRowHeight();
    void columnWidthChanged(TdxDBGridColumn *column);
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
    bool askDragOver(const QDropEvent *event, TDragState state);
    void reportPaintError(std::exception_ptr error);

    GridModel *model_;
    GridDelegate *delegate_;
    std::vector<TdxDBGridColumn *> columns_;
    std::unique_ptr<TdxTreeListBand> band_;
    TdxTreeListNode focusedNode_;
    QString keyField_;
    TdxDBGridOptionsBehavior optBehavior_{edgoEditing, edgoImmediateEditor, edgoTabs};
    TdxDBGridOptionsCustomize optCustomize_{edgoColumnSizing, edgoBandSizing};
    TdxDBGridOptionsView optView_{edgoBandHeaderWidth, edgoUseBitmap};
    TdxDBGridOptionsDB optDB_{edgoCancelOnExit, edgoCanDelete, edgoCanInsert, edgoCanNavigation,
                              edgoConfirmDelete, edgoUseBookmarks};
    TdxLookAndFeel lookAndFeel_ = lfStandard;
    QString previewFieldName_;
    int previewLines_ = 1;
    TDragMode dragMode_ = dmManual;
    QString iniFileName_;
    QString iniSectionName_;
    bool syncing_ = false;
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
    qint64 editorRecord_ = 0;         // the record it edits (-1: the new row)
};

} // namespace vcl
