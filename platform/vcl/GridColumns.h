// The grid's column kinds and its band. A column is bound to a field of the grid's data set by
// name; its kind decides how a cell is drawn and edited (text, time, a pick list, a check box,
// buttons, a drop-down pop-up). Columns belong to their grid (TdxDBGrid, Grid.h).
#pragma once

#include "Classes.h"
#include "Graphics.h"
#include "db/DataSet.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <vector>

class QPainter;

namespace vcl {

class TdxDBGrid;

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
    void SetFieldName(const QString &name);
    db::TField *Field() const;
    void SetCaption(const QString &caption);
    QString HeaderText() const; // the caption, or the field's name
    int Width() const { return width_; }
    void SetWidth(int width);
    // Whether the width in force was read from a stored layout (already at the screen's
    // resolution), not given by the form's description.
    bool WidthFromStoredLayout() const { return widthStored_; }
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
    bool widthStored_ = false;
    bool visible_ = true;
    TdxTreeListColumnSort sorted_ = csNone;
    Qt::Alignment alignment_ = Qt::AlignLeft | Qt::AlignVCenter;
};

class TdxDBGridMaskColumn : public TdxDBGridColumn {
public:
    using TdxDBGridColumn::TdxDBGridColumn;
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

// The one band that holds the columns; its width (the visible columns' widths together, at most
// the largest whole number) and visibility are stored with the layout.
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

} // namespace vcl
