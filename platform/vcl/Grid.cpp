// The data-aware grid: the model over the data set, the delegate that draws and edits cells, the
// pop-up window of pop-up columns, the keys and mouse gestures of in-place editing, drag and drop,
// and the layout storage.
#include "Grid.h"

#include "Dialogs.h"
#include "win32/Drop.h"
#include "win32/IniFiles.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QComboBox>
#include <QDrag>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QScreen>
#include <QSizeGrip>
#include <QStyledItemDelegate>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <numeric>

namespace vcl {

namespace {

constexpr int kButtonWidth = 16;
constexpr qint64 kPendingRecord = -1;

bool isEditingState(const db::TDataSet *ds)
{
    return ds && (ds->State() == db::dsEdit || ds->State() == db::dsInsert);
}

QString fieldText(db::TFieldType type, const QVariant &value)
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

// The three dots of an ellipsis button.
QIcon ellipsisIcon(const QColor &ink)
{
    QPixmap pm(12, 12);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    for (int i = 0; i < 3; ++i)
        p.fillRect(2 + i * 3, 8, 2, 2, ink);
    return QIcon(pm);
}

void paintButton(QPainter *p, QWidget *w, const QRect &r, TdxEditButtonKind kind, bool sunken)
{
    QStyleOptionButton opt;
    opt.initFrom(w);
    opt.rect = r;
    opt.state = QStyle::State_Enabled | (sunken ? QStyle::State_Sunken : QStyle::State_Raised);
    w->style()->drawControl(QStyle::CE_PushButtonBevel, &opt, p, w);
    const QColor ink = w->palette().color(QPalette::ButtonText);
    if (kind == bkDown) {
        QStyleOption arrow;
        arrow.initFrom(w);
        arrow.rect = QRect(r.center().x() - 4, r.center().y() - 3, 9, 7);
        arrow.palette.setColor(QPalette::ButtonText, ink);
        w->style()->drawPrimitive(QStyle::PE_IndicatorArrowDown, &arrow, p, w);
    } else {
        const int y = r.bottom() - 5;
        const int x = r.center().x() - 4;
        for (int i = 0; i < 3; ++i)
            p->fillRect(x + i * 3, y, 2, 2, ink);
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The model: one row per row of the data set (in the view's sort order), one column per grid
// column. Roles: display text, the check state of check columns, the stored value (UserRole).

class GridModel : public QAbstractTableModel {
public:
    explicit GridModel(TdxDBGrid *grid) : QAbstractTableModel(grid), grid_(grid) {}

    int rowCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(order_.size());
    }
    int columnCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : grid_->ColumnCount();
    }

    QVariant value(int viewRow, const TdxDBGridColumn *column) const
    {
        const db::TDataSet *ds = grid_->DataSet();
        const db::TField *field = column->Field();
        if (!ds || !field || viewRow < 0 || viewRow >= rowCount())
            return {};
        return ds->RowValue(dataRow(viewRow), field->Index());
    }

    QString previewText(int viewRow) const
    {
        const db::TDataSet *ds = grid_->DataSet();
        if (!ds || grid_->PreviewFieldName().isEmpty() || viewRow < 0 || viewRow >= rowCount())
            return {};
        const db::TField *field = ds->FindField(grid_->PreviewFieldName());
        return field ? fieldText(field->DataType(), ds->RowValue(dataRow(viewRow), field->Index())) : QString();
    }

    QVariant data(const QModelIndex &index, int role) const override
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

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || section < 0 || section >= columnCount())
            return {};
        const TdxDBGridColumn *column = grid_->Columns(section);
        if (role == Qt::DisplayRole)
            return column->HeaderText();
        if (role == Qt::FontRole) {
            // Narrow columns keep their whole caption in a narrowed font.
            const int indicator = column->Sorted() != csNone ? 14 : 0;
            return FitFont(grid_->horizontalHeader()->font(), column->HeaderText(), column->Width() - 8 - indicator, 65);
        }
        return {};
    }

    Qt::ItemFlags flags(const QModelIndex &index) const override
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

    bool setData(const QModelIndex &index, const QVariant &value, int role) override
    {
        if (!index.isValid() || role != Qt::EditRole)
            return false;
        grid_->writeCell(grid_->Columns(index.column()), value);
        return true;
    }

    QStringList mimeTypes() const override { return {QStringLiteral("application/x-wendelmark-control-drag")}; }
    QMimeData *mimeData(const QModelIndexList &) const override { return NewControlDragData(grid_); }

    int dataRow(int viewRow) const { return order_.at(static_cast<size_t>(viewRow)); }
    int viewRow(int dataRow) const
    {
        if (dataRow < 0 || dataRow >= static_cast<int>(inverse_.size()))
            return -1;
        return inverse_[static_cast<size_t>(dataRow)];
    }

    // Follows the data set: a new row count or a new order resets the view, anything else repaints.
    void refresh(bool forceReset = false)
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

    void rowChanged(int viewRow)
    {
        if (viewRow >= 0 && viewRow < rowCount() && columnCount() > 0)
            emit dataChanged(index(viewRow, 0), index(viewRow, columnCount() - 1));
    }

    void columnsChanged()
    {
        beginResetModel();
        setOrder(computeOrder());
        endResetModel();
    }

    void insertColumn(int at)
    {
        beginInsertColumns({}, at, at);
        endInsertColumns();
    }
    void beginRemove(int at) { beginRemoveColumns({}, at, at); }
    void endRemove() { endRemoveColumns(); }

    void setSort(int column, bool descending)
    {
        sortColumn_ = column;
        descending_ = descending;
        refresh();
    }
    int sortColumn() const { return sortColumn_; }

private:
    void setOrder(std::vector<int> order)
    {
        order_ = std::move(order);
        inverse_.assign(order_.size(), -1);
        for (size_t v = 0; v < order_.size(); ++v)
            inverse_[static_cast<size_t>(order_[v])] = static_cast<int>(v);
    }

    std::vector<int> computeOrder() const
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

    TdxDBGrid *grid_;
    std::vector<int> order_;
    std::vector<int> inverse_;
    int sortColumn_ = -1;
    bool descending_ = false;
};

// ---------------------------------------------------------------------------------------------
// Row changes: every change of the focused row goes through the data set first, which posts or
// drops the row being left; when it refuses, the focus stays where it is.

class GridSelection : public QItemSelectionModel {
public:
    GridSelection(GridModel *model, TdxDBGrid *grid) : QItemSelectionModel(model, grid), grid_(grid), model_(model) {}

    void setCurrentIndex(const QModelIndex &index, QItemSelectionModel::SelectionFlags command) override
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

private:
    TdxDBGrid *grid_;
    GridModel *model_;
};

// ---------------------------------------------------------------------------------------------
// The cell editors.

// The button that Alt+Down presses: the one marked Default, else the last.
int dropButton(const TdxDBGridColumn *column)
{
    if (auto *b = dynamic_cast<const TdxDBGridButtonColumn *>(column); b && b->DefaultButton() >= 0)
        return b->DefaultButton();
    return column->ButtonCount() - 1;
}

class CellLineEdit : public QLineEdit {
public:
    CellLineEdit(QWidget *parent, TdxDBGrid *grid, TdxDBGridColumn *column)
        : QLineEdit(parent), grid_(grid), column_(column)
    {
        setFrame(false);
        const QColor ink = palette().color(QPalette::ButtonText);
        for (int i = 0; i < column->ButtonCount(); ++i) {
            auto *b = new QToolButton(this);
            b->setFocusPolicy(Qt::NoFocus);
            b->setCursor(Qt::ArrowCursor);
            if (column->ButtonKind(i) == bkDown)
                b->setArrowType(Qt::DownArrow);
            else
                b->setIcon(ellipsisIcon(ink));
            connect(b, &QToolButton::clicked, this, [this, i] { grid_->ClickButton(i); });
            buttons_.push_back(b);
        }
        setTextMargins(0, 0, kButtonWidth * static_cast<int>(buttons_.size()), 0);
        if (auto *popup = dynamic_cast<TdxDBGridPopupColumn *>(column); popup && popup->HideEditCursor())
            setReadOnly(true);
        if (db::TField *field = column->Field(); field && field->DataType() == db::ftString && field->Size() > 0)
            setMaxLength(field->Size());
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLineEdit::resizeEvent(event);
        int x = width();
        for (auto it = buttons_.rbegin(); it != buttons_.rend(); ++it) {
            x -= kButtonWidth;
            (*it)->setGeometry(x, 0, kButtonWidth, height());
        }
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        // Alt+Down and F4 press the drop-down (or the default) button.
        const bool drop = (event->key() == Qt::Key_Down && event->modifiers() == Qt::AltModifier) ||
                          (event->key() == Qt::Key_F4 && event->modifiers() == Qt::NoModifier);
        if (drop && !buttons_.empty() && column_) {
            grid_->ClickButton(dropButton(column_));
            return;
        }
        QLineEdit::keyPressEvent(event);
    }

private:
    TdxDBGrid *grid_;
    QPointer<TdxDBGridColumn> column_;
    std::vector<QToolButton *> buttons_;
};

// ---------------------------------------------------------------------------------------------
// The delegate: draws the cells (grid lines, check boxes, buttons, the preview line, the focused
// cell, the custom colours of OnCustomDrawCell) and makes, fills and reads the editors.

class GridDelegate : public QStyledItemDelegate {
public:
    explicit GridDelegate(TdxDBGrid *grid) : QStyledItemDelegate(grid), grid_(grid) {}

    bool buttonsShown(const QModelIndex &index) const
    {
        return grid_->OptionsView().Contains(edgoShowButtonAlways) || index == grid_->currentIndex();
    }

    QRect dataRect(const QRect &cell) const { return QRect(cell.left(), cell.top(), cell.width(), grid_->dataRowHeight()); }

    QRect buttonRect(const QRect &cell, const TdxDBGridColumn *column, int i) const
    {
        const QRect d = dataRect(cell).adjusted(0, 1, -1, -1);
        const int n = column->ButtonCount();
        return QRect(d.right() + 1 - kButtonWidth * (n - i), d.top(), kButtonWidth, d.height());
    }

    int buttonAt(const QModelIndex &index, const QPoint &pos) const
    {
        const TdxDBGridColumn *column = grid_->Columns(index.column());
        if (!buttonsShown(index))
            return -1;
        const QRect cell = grid_->visualRect(index);
        for (int i = 0; i < column->ButtonCount(); ++i)
            if (buttonRect(cell, column, i).contains(pos))
                return i;
        return -1;
    }

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        TdxDBGridColumn *column = grid_->Columns(index.column());
        const QRect cell = option.rect;
        const QRect data = dataRect(cell);
        const QPalette &pal = grid_->palette();
        const bool active = grid_->hasFocus() || (grid_->editor_ && grid_->editor_->hasFocus());
        const bool selected = index.row() == grid_->currentIndex().row();
        const bool focused = index == grid_->currentIndex();
        const db::TDataSet *ds = grid_->DataSet();
        const bool newRow = ds && ds->IsPendingRow(grid_->model_->dataRow(index.row()));

        // The focused row is tinted; its focused cell has the highlight.
        const QColor base = pal.color(QPalette::Base);
        const QColor h = pal.color(QPalette::Active, QPalette::Highlight);
        const QColor rowTint((h.red() + 3 * base.red()) / 4, (h.green() + 3 * base.green()) / 4,
                             (h.blue() + 3 * base.blue()) / 4);
        QColor background = selected ? rowTint : base;
        QColor ink = pal.color(QPalette::Text);
        if (focused) {
            background = active ? h : h.lighter(170);
            ink = active ? pal.color(QPalette::Active, QPalette::HighlightedText) : pal.color(QPalette::Text);
        }

        // The row's background under the preview line.
        const QRect preview(cell.left(), data.bottom() + 1, cell.width(), cell.bottom() - data.bottom());
        if (preview.height() > 0)
            p->fillRect(preview, selected ? rowTint : base);

        QString text = index.data(Qt::EditRole).toString();
        TColor color = FromQColor(background);
        TFont font;
        font.Set(grid_->font().family(), -grid_->fontMetrics().ascent(), {}, FromQColor(ink));
        Qt::Alignment alignment = column->Alignment();
        bool done = false;
        if (column->OnCustomDrawCell) {
            TdxTreeListNode node(index.row());
            try {
                column->OnCustomDrawCell(column, p, data, &node, column, selected, focused, newRow, text, color, &font,
                                         alignment, done);
            } catch (...) {
                grid_->reportPaintError(std::current_exception());
            }
        }
        if (!done) {
            p->fillRect(data, ToQColor(color));
            QRect textRect = data.adjusted(3, 0, -3, 0);
            if (column->ButtonCount() > 0 && buttonsShown(index))
                textRect.setRight(buttonRect(cell, column, 0).left() - 2);
            if (auto *check = dynamic_cast<TdxDBGridCheckColumn *>(column)) {
                QStyleOptionButton box;
                box.initFrom(grid_);
                const int s = 13;
                box.rect = QRect(data.center().x() - s / 2, data.center().y() - s / 2, s, s);
                box.state = QStyle::State_Enabled |
                            (check->IsChecked(index.data(Qt::UserRole)) ? QStyle::State_On : QStyle::State_Off);
                grid_->style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, p, grid_);
            } else {
                p->setPen(ToQColor(font.Color()));
                QFont drawn = grid_->font();
                drawn.setBold(font.Style().Contains(fsBold));
                drawn.setItalic(font.Style().Contains(fsItalic));
                drawn.setUnderline(font.Style().Contains(fsUnderline));
                const QFont cellFont = FitFont(drawn, text, textRect.width(), 80);
                p->setFont(cellFont);
                const QString shown = QFontMetrics(cellFont).elidedText(text, Qt::ElideRight, textRect.width());
                p->drawText(textRect, static_cast<int>(alignment | Qt::AlignVCenter) | Qt::TextSingleLine, shown);
            }
        }
        if (column->ButtonCount() > 0 && buttonsShown(index))
            for (int i = 0; i < column->ButtonCount(); ++i)
                paintButton(p, grid_, buttonRect(cell, column, i), column->ButtonKind(i),
                            grid_->pressedButton_ == i && grid_->pressIndex_ == index);

        // The preview line runs across the whole row; each cell draws its own piece of it.
        if (preview.height() > 0) {
            const QString previewText = grid_->model_->previewText(index.row());
            if (!previewText.isEmpty()) {
                const int left = grid_->columnViewportPosition(grid_->firstVisibleColumn());
                const int right = grid_->columnViewportPosition(grid_->lastVisibleColumn()) +
                                  grid_->columnWidth(grid_->lastVisibleColumn());
                const QRect line(left + 12, preview.top(), std::max(0, right - left - 16), preview.height());
                p->save();
                p->setClipRect(preview);
                p->setPen(QColor(0, 0, 160));
                p->setFont(grid_->font());
                p->drawText(line, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                            grid_->fontMetrics().elidedText(previewText, Qt::ElideRight, line.width()));
                p->restore();
            }
        }

        // Grid lines: between the cells of the data line, and under every row.
        p->save();
        p->setPen(pal.color(QPalette::Mid).lighter(125));
        p->drawLine(data.topRight(), data.bottomRight());
        p->drawLine(cell.bottomLeft(), cell.bottomRight());
        p->restore();
    }

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        TdxDBGridColumn *column = grid_->Columns(index.column());
        QWidget *editor = nullptr;
        switch (column->Editor()) {
        case TdxDBGridColumn::EditorKind::Time: {
            auto *time = new QTimeEdit(parent);
            time->setDisplayFormat(QStringLiteral("HH:mm:ss"));
            time->setFrame(false);
            time->setButtonSymbols(QAbstractSpinBox::NoButtons);
            connect(time, &QTimeEdit::timeChanged, grid_, [this, time] { userChanged(time); });
            editor = time;
            break;
        }
        case TdxDBGridColumn::EditorKind::Pick: {
            auto *combo = new QComboBox(parent);
            combo->setFrame(false);
            if (auto *pick = dynamic_cast<TdxDBGridPickColumn *>(column))
                combo->addItems(pick->Items());
            connect(combo, &QComboBox::activated, grid_, [this, combo] {
                userChanged(combo);
                grid_->commitEditor();
            });
            editor = combo;
            break;
        }
        case TdxDBGridColumn::EditorKind::Text: {
            auto *line = new CellLineEdit(parent, grid_, column);
            connect(line, &QLineEdit::textEdited, grid_, [this, line] { userChanged(line); });
            editor = line;
            break;
        }
        case TdxDBGridColumn::EditorKind::None:
            return nullptr;
        }
        editor->setFont(grid_->font());
        editor->setAutoFillBackground(true);
        // Known at once: a key that opens the editor reaches it before edit() returns.
        grid_->editor_ = editor;
        grid_->editorIndex_ = index;
        const db::TDataSet *ds = grid_->DataSet();
        const int dataRow = grid_->model_->dataRow(index.row());
        grid_->editorRecord_ = ds && ds->IsPendingRow(dataRow) ? kPendingRecord : (ds ? ds->RowBookmark(dataRow) : 0);
        return editor;
    }

    // Everything selected, the beginning in view.
    static void selectFromStart(QWidget *editor)
    {
        if (auto *line = qobject_cast<QLineEdit *>(editor))
            line->setSelection(int(line->text().size()), -int(line->text().size()));
    }

    static QString editorText(const QWidget *editor)
    {
        if (auto *line = qobject_cast<const QLineEdit *>(editor))
            return line->text();
        if (auto *time = qobject_cast<const QTimeEdit *>(editor))
            return time->time().toString(QStringLiteral("HH:mm:ss"));
        if (auto *combo = qobject_cast<const QComboBox *>(editor))
            return combo->currentText();
        return {};
    }

    void setEditorText(QWidget *editor, const QString &text) const
    {
        const QSignalBlocker block(editor);
        if (auto *line = qobject_cast<QLineEdit *>(editor)) {
            // As the cell shows it: narrowed to fit, its beginning in view.
            const int column = grid_->editorIndex_.column();
            const int buttons = column >= 0 ? kButtonWidth * grid_->Columns(column)->ButtonCount() : 0;
            line->setFont(FitFont(grid_->font(), text, line->width() - buttons - 6, 80));
            line->setText(text);
            selectFromStart(line);
        }
        else if (auto *time = qobject_cast<QTimeEdit *>(editor))
            time->setTime(text.isEmpty() ? QTime(0, 0) : QTime::fromString(text, QStringLiteral("HH:mm:ss")));
        else if (auto *combo = qobject_cast<QComboBox *>(editor)) {
            const int at = combo->findText(text);
            combo->setCurrentIndex(at);
            if (at < 0)
                combo->setCurrentText(text);
        }
    }

    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        // Qt refills open editors whenever their row changes; an editor that holds a change of
        // the user's keeps it.
        const char *const filled = "vclFilled";
        if (editor->property(filled).toBool() && editorText(editor) != grid_->editorOriginal_)
            return;
        editor->setProperty(filled, true);
        setEditorText(editor, index.data(Qt::EditRole).toString());
        grid_->editorOriginal_ = editorText(editor);
    }

    void setModelData(QWidget *editor, QAbstractItemModel *, const QModelIndex &index) const override
    {
        if (editor != grid_->editor_ || !grid_->editorOnCurrentRecord())
            return;
        const QString text = editorText(editor);
        if (text == grid_->editorOriginal_)
            return;
        TdxDBGridColumn *column = grid_->Columns(index.column());
        if (Guarded(grid_, [&] { grid_->writeCell(column, text); }))
            grid_->editorOriginal_ = text;
        else
            setEditorText(editor, grid_->editorOriginal_);
    }

    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        editor->setGeometry(dataRect(option.rect).adjusted(0, 0, -1, -1));
    }

    bool editorEvent(QEvent *, QAbstractItemModel *, const QStyleOptionViewItem &, const QModelIndex &) override
    {
        return false; // the grid handles its mouse gestures itself
    }

    bool eventFilter(QObject *object, QEvent *event) override
    {
        auto *editor = qobject_cast<QWidget *>(object);
        if (!editor)
            return false;
        if (event->type() == QEvent::KeyPress) {
            auto *key = static_cast<QKeyEvent *>(event);
            if (key->key() == Qt::Key_Escape) {
                grid_->cancelKey();
                return true;
            }
        }
        // The editor's own pop-up takes the focus without closing the editor.
        if (event->type() == QEvent::FocusOut && grid_->popup_)
            return false;
        return QStyledItemDelegate::eventFilter(object, event);
    }

    void userChanged(QWidget *editor) const
    {
        if (editor != grid_->editor_ || editorText(editor) == grid_->editorOriginal_)
            return;
        if (!grid_->beginRowEdit()) {
            setEditorText(editor, grid_->editorOriginal_);
            QMetaObject::invokeMethod(grid_, [g = QPointer<TdxDBGrid>(grid_)] { if (g) g->HideEditor(); }, Qt::QueuedConnection);
        }
    }

private:
    TdxDBGrid *grid_;
};

// ---------------------------------------------------------------------------------------------
// The pop-up window of a pop-up column. It borrows the column's control while it is open and
// closes on a click outside it, when the program loses the focus, on Esc and on its close button.

class GridPopup : public QFrame {
public:
    GridPopup(TdxDBGrid *grid, TdxDBGridPopupColumn *column, QWidget *control)
        : QFrame(grid, Qt::Tool | Qt::FramelessWindowHint), grid_(grid), column_(column), control_(control),
          oldParent_(control->parentWidget()), oldGeometry_(control->geometry()),
          oldVisible_(control::Visible(control))
    {
        setAttribute(Qt::WA_ShowWithoutActivating, false);
        switch (column->PopupFormBorderStyle()) {
        case pbsNone: setFrameStyle(QFrame::NoFrame); break;
        case pbsSimple: setFrameStyle(QFrame::Box | QFrame::Plain); break;
        case pbsDialog:
        case pbsSysPanel: setFrameStyle(QFrame::Panel | QFrame::Raised); setLineWidth(2); break;
        }
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0); // the frame keeps its own margin
        layout->setSpacing(0);
        const QSize controlSize = control->size();
        control->setParent(this);
        layout->addWidget(control, 1);
        control->show();
        if (column->PopupFormBorderStyle() == pbsSysPanel) {
            // A small bar with a close button and a size grip, as system panels have.
            auto *bar = new QWidget(this);
            auto *h = new QHBoxLayout(bar);
            h->setContentsMargins(1, 0, 0, 0);
            bar->setFixedHeight(16);
            auto *close = new QToolButton(bar);
            close->setText(QStringLiteral("×"));
            close->setAutoRaise(true);
            close->setFixedSize(14, 14);
            close->setFocusPolicy(Qt::NoFocus);
            connect(close, &QToolButton::clicked, grid, [g = QPointer<TdxDBGrid>(grid)] { if (g) g->CloseUp(true); });
            h->addWidget(close);
            h->addStretch(1);
            h->addWidget(new QSizeGrip(bar));
            layout->addWidget(bar);
        }
        // The control keeps its designed size; the user may enlarge the window with the grip.
        const int bar = column->PopupFormBorderStyle() == pbsSysPanel ? 16 : 0;
        resize(controlSize.width() + 2 * frameWidth(), controlSize.height() + 2 * frameWidth() + bar);
        qApp->installEventFilter(this);
    }

    ~GridPopup() override
    {
        qApp->removeEventFilter(this);
        restoreControl();
    }

    void restoreControl()
    {
        if (!control_ || restored_)
            return;
        restored_ = true;
        control_->setParent(oldParent_);
        control_->setGeometry(oldGeometry_);
        control_->setVisible(false);
        if (oldVisible_ && oldParent_)
            control_->setVisible(true);
        if (oldParent_)
            control::AlignChildren(oldParent_);
    }

    TdxDBGridPopupColumn *column() const { return column_; }

    void place(const QRect &cellGlobal)
    {
        QRect r(cellGlobal.bottomLeft() + QPoint(0, 1), size());
        if (QScreen *screen = QGuiApplication::screenAt(cellGlobal.center())) {
            const QRect area = screen->availableGeometry();
            if (r.bottom() > area.bottom())
                r.moveBottom(cellGlobal.top() - 1);
            if (r.right() > area.right())
                r.moveRight(area.right());
            if (r.left() < area.left())
                r.moveLeft(area.left());
        }
        setGeometry(r);
    }

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto *w = qobject_cast<QWidget *>(object);
            if (!w || !w->isWidgetType())
                break;
            QWidget *win = w->window();
            // Clicks in the pop-up, and in a message box shown meanwhile, leave it open.
            if (win == this || win->isModal() || win == QApplication::activeModalWidget())
                break;
            if (auto *menuOrPopup = QApplication::activePopupWidget(); menuOrPopup && win == menuOrPopup)
                break;
            closeNow(true);
            break;
        }
        case QEvent::ApplicationDeactivate:
            if (!QApplication::activeModalWidget())
                closeNow(true);
            break;
        case QEvent::KeyPress:
            if (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
                auto *w = qobject_cast<QWidget *>(object);
                if (w && w->window() == this) {
                    closeNow(false);
                    return true;
                }
            }
            break;
        default:
            break;
        }
        return false;
    }

private:
    void closeNow(bool accept)
    {
        // At once: the close-up takes its text before the click that closed the pop-up goes on.
        if (grid_)
            grid_->finishPopup(accept);
    }

    QPointer<TdxDBGrid> grid_;
    QPointer<TdxDBGridPopupColumn> column_;
    QPointer<QWidget> control_;
    QPointer<QWidget> oldParent_;
    QRect oldGeometry_;
    bool oldVisible_;
    bool restored_ = false;
};

// ---------------------------------------------------------------------------------------------
// Columns

TdxDBGridColumn::TdxDBGridColumn(TdxDBGrid *grid) : QObject(grid), grid_(grid)
{
    grid_->addColumn(this);
}

TdxDBGridColumn::~TdxDBGridColumn()
{
    if (grid_)
        grid_->removeColumn(this);
}

void TdxDBGridColumn::SetFieldName(const QString &name)
{
    fieldName_ = name;
    grid_->model_->columnsChanged();
    grid_->applyLayout();
}

db::TField *TdxDBGridColumn::Field() const
{
    const db::TDataSet *ds = grid_->DataSet();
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
    width_ = std::max(width, minWidth_);
    grid_->applyLayout();
}

void TdxDBGridColumn::SetMinWidth(int width)
{
    minWidth_ = width;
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
    return fieldText(field ? field->DataType() : db::ftString, value);
}

void TdxDBGridButtonColumn::ButtonClicked(int index)
{
    Fire(this, OnButtonClick, this, index);
}

int TdxDBGridButtonColumn::DefaultButton() const
{
    for (size_t i = 0; i < buttons_.size(); ++i)
        if (buttons_[i].Default)
            return static_cast<int>(i);
    return -1;
}

void TdxDBGridPopupColumn::ButtonClicked(int)
{
    Grid()->DropDown();
}

int TdxTreeListBand::Width() const
{
    int w = 0;
    for (int i = 0; i < grid_->ColumnCount(); ++i)
        if (grid_->Columns(i)->Visible())
            w += grid_->Columns(i)->Width();
    return w;
}

// ---------------------------------------------------------------------------------------------
// The grid

TdxDBGrid::TdxDBGrid(QWidget *parent)
    : TControlOf<QTableView>(parent), band_(new TdxTreeListBand(this))
{
    model_ = new GridModel(this);
    delegate_ = new GridDelegate(this);
    setModel(model_);
    setSelectionModel(new GridSelection(model_, this));
    setItemDelegate(delegate_);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::EditKeyPressed);
    setShowGrid(false);
    setWordWrap(false);
    setTabKeyNavigation(true);
    setDragEnabled(false);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDropIndicatorShown(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsMovable(false);
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setMinimumSectionSize(4);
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
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int logical) {
        if (!optBehavior_.Contains(edgoAutoSort) || logical < 0 || logical >= ColumnCount())
            return;
        TdxDBGridColumn *c = Columns(logical);
        Guarded(this, [&] { sortBy(c, c->sorted_ == csUp ? csDown : csUp); });
    });
    connect(model_, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        if (popup_)
            finishPopup(false);
        editor_ = nullptr;
    });
    connect(model_, &QAbstractItemModel::modelReset, this, [this] {
        applyLayout();
        syncCurrent();
    });
    WindowProc = [this](win32::TMessage &m) { DefaultWindowProc(m); };
    SetOptionsBehavior(optBehavior_);
    SetOptionsCustomize(optCustomize_);
    applyRowHeight();
}

TdxDBGrid::~TdxDBGrid()
{
    destroying_ = true;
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
    TDataLink::SetDataSource(nullptr);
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
    const int at = ColumnCount();
    columns_.push_back(column);
    model_->insertColumn(at);
    applyLayout();
}

void TdxDBGrid::removeColumn(TdxDBGridColumn *column)
{
    if (destroying_)
        return;
    const auto it = std::find(columns_.begin(), columns_.end(), column);
    if (it == columns_.end())
        return;
    const int at = static_cast<int>(it - columns_.begin());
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
    index = std::clamp(index, 0, ColumnCount());
    columns_.insert(columns_.begin() + index, column);
    model_->columnsChanged();
}

TdxDBGridColumn *TdxDBGrid::ColumnByFieldName(const QString &fieldName) const
{
    for (TdxDBGridColumn *c : columns_)
        if (c->FieldName().compare(fieldName, Qt::CaseInsensitive) == 0)
            return c;
    return nullptr;
}

TdxDBGridColumn *TdxDBGrid::ColumnByName(const QString &name) const
{
    for (TdxDBGridColumn *c : columns_)
        if (c->Name() == name)
            return c;
    return nullptr;
}

int TdxDBGrid::VisibleColumnCount() const
{
    return static_cast<int>(std::count_if(columns_.begin(), columns_.end(), [](auto *c) { return c->Visible(); }));
}

TdxDBGridColumn *TdxDBGrid::VisibleColumns(int visibleIndex) const
{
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
    resizing_ = true;
    for (int i = 0; i < ColumnCount(); ++i) {
        const TdxDBGridColumn *c = columns_[static_cast<size_t>(i)];
        setColumnHidden(i, !c->Visible());
        if (horizontalHeader()->sectionSize(i) != c->Width() && c->Visible())
            horizontalHeader()->resizeSection(i, c->Width());
    }
    resizing_ = false;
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
    return std::max(fontMetrics().height() + 5, 18);
}

int TdxDBGrid::previewHeight() const
{
    if (!optView_.Contains(edgoPreview) || previewLines_ <= 0)
        return 0;
    return previewLines_ * fontMetrics().height() + 3;
}

void TdxDBGrid::applyRowHeight()
{
    const int h = dataRowHeight() + previewHeight();
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(h);
}

void TdxDBGrid::changeEvent(QEvent *event)
{
    QTableView::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        applyRowHeight();
}

void TdxDBGrid::SetOptionsBehavior(TdxDBGridOptionsBehavior options)
{
    optBehavior_ = options;
    horizontalHeader()->setSectionsClickable(options.Contains(edgoAutoSort));
    setTabKeyNavigation(options.Contains(edgoTabs));
    if (!options.Contains(edgoEditing))
        HideEditor();
}

void TdxDBGrid::SetOptionsCustomize(TdxDBGridOptionsCustomize options)
{
    optCustomize_ = options;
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
    commitEditor();
    model_->setSort(sort == csNone ? -1 : column->Index(), sort == csDown);
    applyLayout();
    syncCurrent();
}

// ---- focus ----

TdxTreeListNode *TdxDBGrid::FocusedNode()
{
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
    return CellRect(node ? node->Index() : FocusedNumber(), visibleColumn);
}

QRect TdxDBGrid::CellRect(int row, int visibleColumn) const
{
    const TdxDBGridColumn *column = VisibleColumns(visibleColumn);
    if (!column || row < 0 || row >= model_->rowCount())
        return {};
    const QRect r = delegate_->dataRect(visualRect(model_->index(row, column->Index())));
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
    if (current.isValid() && previous.isValid() && current.column() != previous.column() && !destroying_)
        Fire(this, OnChangeColumn, this, FocusedNode(), current.column());
}

// ---- rows ----

bool TdxDBGrid::moveToViewRow(int viewRow)
{
    db::TDataSet *ds = DataSet();
    if (!ds || !ds->Active() || viewRow < 0 || viewRow >= model_->rowCount())
        return true;
    commitEditor();
    const int dataRow = model_->dataRow(viewRow);
    return Guarded(this, [&] { ds->MoveToRow(dataRow); });
}

void TdxDBGrid::syncCurrent()
{
    if (destroying_)
        return;
    const db::TDataSet *ds = DataSet();
    const int row = ds && ds->Active() ? model_->viewRow(ds->CurrentRow()) : -1;
    int column = currentIndex().isValid() ? currentIndex().column() : firstVisibleColumn();
    if (column >= 0 && column < ColumnCount() && !columns_[static_cast<size_t>(column)]->Visible())
        column = firstVisibleColumn();
    const QModelIndex target = row >= 0 && ColumnCount() > 0 ? model_->index(row, column) : QModelIndex();
    if (target == currentIndex())
        return;
    if (editor_ && (!target.isValid() || target.row() != editorIndex_.row() || !editorOnCurrentRecord()))
        HideEditor();
    syncing_ = true;
    selectionModel()->setCurrentIndex(target, QItemSelectionModel::NoUpdate);
    syncing_ = false;
    if (target.isValid())
        scrollTo(target);
}

bool TdxDBGrid::editorOnCurrentRecord() const
{
    const db::TDataSet *ds = DataSet();
    if (!ds || !ds->Active() || !editorIndex_.isValid())
        return false;
    const int current = ds->CurrentRow();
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
    return ds && ds->Active() && field && field->DataType() != db::ftAutoInc && !column->ReadOnly();
}

bool TdxDBGrid::beginRowEdit()
{
    db::TDataSet *ds = DataSet();
    if (!ds || !ds->Active())
        return false;
    if (isEditingState(ds))
        return true;
    if (DataSource() && !DataSource()->AutoEdit())
        return false;
    return Guarded(this, [ds] { ds->Edit(); }) && isEditingState(ds);
}

void TdxDBGrid::writeCell(TdxDBGridColumn *column, const QVariant &value)
{
    db::TField *field = column ? column->Field() : nullptr;
    if (!field || !beginRowEdit())
        return;
    if (column->Editor() == TdxDBGridColumn::EditorKind::Time) {
        const QString text = value.toString();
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
    if (!check || !cellEditable(index) || index.row() != currentIndex().row())
        return;
    const bool checked = check->IsChecked(model_->value(index.row(), check));
    Guarded(this, [&] { writeCell(check, checked ? check->ValueUnchecked() : check->ValueChecked()); });
}

void TdxDBGrid::commitEditor()
{
    if (editor_)
        commitData(editor_);
}

void TdxDBGrid::insertRow()
{
    db::TDataSet *ds = DataSet();
    if (!ds || !ds->Active())
        return;
    commitEditor();
    HideEditor();
    Guarded(this, [ds] { ds->Insert(); });
}

void TdxDBGrid::deleteRow()
{
    db::TDataSet *ds = DataSet();
    if (!ds || !ds->Active() || ds->IsEmpty())
        return;
    if (optDB_.Contains(edgoConfirmDelete)) {
        MessageBoxInfo box;
        box.Text = QStringLiteral("Delete record?");
        box.Caption = QStringLiteral("Confirm");
        box.Icon = TMsgBoxIcon::Question;
        box.Buttons = {{QStringLiteral("OK"), IDOK}, {QStringLiteral("Cancel"), IDCANCEL}};
        box.DefaultAnswer = IDOK;
        box.EscapeAnswer = IDCANCEL;
        if (ShowMessageBox(box) == IDCANCEL)
            return;
    }
    HideEditor();
    Guarded(this, [ds] { ds->Delete(); });
}

void TdxDBGrid::cancelKey()
{
    db::TDataSet *ds = DataSet();
    if (editor_ && GridDelegate::editorText(editor_) != editorOriginal_) {
        // First the editor's change goes.
        delegate_->setEditorText(editor_, editorOriginal_);
        HideEditor();
        return;
    }
    HideEditor();
    if (isEditingState(ds))
        Guarded(this, [ds] { ds->Cancel(); });
}

// ---- editors ----

bool TdxDBGrid::edit(const QModelIndex &index, EditTrigger trigger, QEvent *event)
{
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
    if (index < 0 || index >= column->ButtonCount())
        return;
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
    if (!Fire(column, column->OnInitPopup, column))
        return;
    QWidget *control = column->PopupControl();
    if (!control || !editor_)
        return;
    popup_ = std::make_unique<GridPopup>(this, column, control);
    const QRect cell = delegate_->dataRect(visualRect(index));
    popup_->place(QRect(viewport()->mapToGlobal(cell.topLeft()), cell.size()));
    popup_->show();
    popup_->raise();
    popup_->activateWindow();
    control->setFocus(Qt::PopupFocusReason);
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
    if (!column)
        return;
    QPointer<QWidget> editor = editor_;
    const QString before = editor ? GridDelegate::editorText(editor) : QString();
    QString text = before;
    bool accepted = accept;
    if (!Fire(column, column->OnCloseUp, column, text, accepted))
        return;
    if (editor && editor == editor_) {
        activateWindow();
        editor->setFocus(Qt::PopupFocusReason);
    }
    // Taken as typed: only a changed text, on the row the editor still stands on.
    if (!accepted || text == before || !editor || editor != editor_ || !editorOnCurrentRecord())
        return;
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
    model_->refresh(true);
}

void TdxDBGrid::DataSetChanged()
{
    if (destroying_)
        return;
    model_->refresh();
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
    const int row = model_->viewRow(ds->CurrentRow());
    model_->rowChanged(row); // also refills an open editor that holds no change of its own
    viewport()->update();
}

void TdxDBGrid::EditingChanged()
{
    if (destroying_)
        return;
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
    writeCell(columns_[static_cast<size_t>(editorIndex_.column())], text);
    editorOriginal_ = text;
}

// ---- keys and mouse ----

void TdxDBGrid::keyPressEvent(QKeyEvent *event)
{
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
        cancelKey();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (mods == Qt::NoModifier && optBehavior_.Contains(edgoEnterShowEditor) && cellEditable(current)) {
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
    case Qt::Key_Down:
        if (mods == Qt::AltModifier && current.isValid() && Columns(current.column())->ButtonCount() > 0) {
            ShowEditor();
            ClickButton(dropButton(Columns(current.column())));
            return;
        }
        if (mods == Qt::NoModifier && current.isValid() && current.row() == model_->rowCount() - 1) {
            // Only a grid that may append adds a row below the last one.
            if (optDB_.Contains(edgoCanAppend) && optBehavior_.Contains(edgoEditing))
                if (db::TDataSet *ds = DataSet()) {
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
    pressMayEdit_ = event->button() == Qt::LeftButton && pressIndex_.isValid();
    if (pressMayEdit_ && pressIndex_ == currentIndex()) {
        pressedButton_ = delegate_->buttonAt(pressIndex_, pressPos_);
        if (pressedButton_ >= 0)
            viewport()->update(visualRect(pressIndex_));
    }
}

void TdxDBGrid::mouseMoveEvent(QMouseEvent *event)
{
    if ((event->buttons() & Qt::LeftButton) && dragMode_ == dmAutomatic && pressIndex_.isValid() && !dragging_ &&
        pressedButton_ < 0 && !editor_ &&
        (event->position().toPoint() - pressPos_).manhattanLength() >= QApplication::startDragDistance()) {
        dragging_ = true;
        auto *drag = new QDrag(this);
        drag->setMimeData(NewControlDragData(this));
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
    if (button >= 0 && delegate_->buttonAt(index, pos) == button) {
        ClickButton(button);
        return;
    }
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
    if (!optDB_.Contains(edgoCancelOnExit) || popup_ || event->reason() == Qt::ActiveWindowFocusReason ||
        event->reason() == Qt::PopupFocusReason)
        return;
    // Leaving the grid drops a new row that holds nothing yet.
    QWidget *to = QApplication::focusWidget();
    if (to && (to == this || isAncestorOf(to)))
        return;
    db::TDataSet *ds = DataSet();
    if (ds && ds->Active() && ds->State() == db::dsInsert && !ds->Modified())
        Guarded(this, [ds] { ds->Cancel(); });
}

// ---- drag and drop, window messages ----

namespace {
QStringList localFiles(const QMimeData *data)
{
    QStringList files;
    if (!data || !data->hasUrls())
        return files;
    for (const QUrl &url : data->urls())
        if (url.isLocalFile())
            files << url.toLocalFile();
    return files;
}
} // namespace

bool TdxDBGrid::askDragOver(const QDropEvent *event, TDragState state)
{
    TObject *source = ControlDragSource(event->mimeData());
    if (!source || !OnDragOver)
        return false;
    const QPoint pos = event->position().toPoint();
    bool accept = true;
    if (!Fire(this, OnDragOver, this, source, pos.x(), pos.y(), state, accept))
        return false;
    return accept;
}

void TdxDBGrid::dragEnterEvent(QDragEnterEvent *event)
{
    if (AcceptsFiles(this) && !localFiles(event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
        return;
    }
    if (!ControlDragSource(event->mimeData())) {
        event->ignore();
        return;
    }
    event->accept(); // the grid follows the drag and answers each move
    if (askDragOver(event, dsDragEnter))
        event->acceptProposedAction();
}

void TdxDBGrid::dragMoveEvent(QDragMoveEvent *event)
{
    if (AcceptsFiles(this) && !localFiles(event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
        return;
    }
    if (askDragOver(event, dsDragMove))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TdxDBGrid::dragLeaveEvent(QDragLeaveEvent *event)
{
    event->accept();
}

void TdxDBGrid::dropEvent(QDropEvent *event)
{
    const QStringList files = localFiles(event->mimeData());
    if (AcceptsFiles(this) && !files.isEmpty()) {
        event->acceptProposedAction();
        win32::TMessage message;
        message.Msg = win32::WM_DROPFILES;
        message.WParam = win32::CreateDropHandle(files);
        Guarded(this, [&] { WindowProc(message); });
        return;
    }
    TObject *source = ControlDragSource(event->mimeData());
    if (!source) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    const QPoint pos = event->position().toPoint();
    Fire(this, OnDragDrop, this, source, pos.x(), pos.y());
}

void TdxDBGrid::DefaultWindowProc(win32::TMessage &message)
{
    // A drop nobody took is released here; releasing one twice does no harm.
    if (message.Msg == win32::WM_DROPFILES)
        win32::DragFinish(message.WParam);
}

win32::LRESULT TdxDBGrid::Perform(win32::UINT msg, win32::WPARAM wParam, win32::LPARAM lParam)
{
    win32::TMessage message;
    message.Msg = msg;
    message.WParam = wParam;
    message.LParam = lParam;
    WindowProc(message);
    return message.Result;
}

void TdxDBGrid::reportPaintError(std::exception_ptr error)
{
    // Never a message box in the middle of painting: the error is shown right after.
    if (paintErrorPending_)
        return;
    paintErrorPending_ = true;
    QTimer::singleShot(0, this, [this, error] {
        paintErrorPending_ = false;
        try {
            std::rethrow_exception(error);
        } catch (...) {
            HandleCurrentException(this);
        }
    });
}

// ---- layout storage ----

void TdxDBGrid::Loaded()
{
    if (optBehavior_.Contains(edgoStoreToIniFile) && !iniFileName_.isEmpty())
        LoadFromIniFile(iniFileName_);
}

void TdxDBGrid::LoadFromIniFile(const QString &fileName)
{
    const win32::TMemIniFile ini(fileName);
    const QString path = QLatin1Char('\\') + iniSectionName_;
    if (ini.SectionExists(path + QStringLiteral("\\Band\\Band0")))
        band_->SetVisible(ini.ReadBool(path + QStringLiteral("\\Band\\Band0"), QStringLiteral("Visible"), true));
    std::vector<std::pair<int, TdxDBGridColumn *>> stored;
    TdxDBGridColumn *sorted = nullptr;
    TdxTreeListColumnSort sortedHow = csNone;
    for (TdxDBGridColumn *c : columns_) {
        if (c->Name().isEmpty())
            continue;
        const QString section = path + QStringLiteral("\\Columns\\") + c->Name();
        if (!ini.SectionExists(section))
            continue;
        c->minWidth_ = ini.ReadInteger(section, QStringLiteral("MinWidth"), c->minWidth_);
        c->width_ = std::max(ini.ReadInteger(section, QStringLiteral("Width"), c->width_), c->minWidth_);
        c->visible_ = ini.ReadBool(section, QStringLiteral("Visible"), c->visible_);
        const int sort = ini.ReadInteger(section, QStringLiteral("Sorted"), 0);
        if (sort == csUp || sort == csDown) {
            sorted = c;
            sortedHow = static_cast<TdxTreeListColumnSort>(sort);
        }
        stored.emplace_back(ini.ReadInteger(section, QStringLiteral("Index"), c->Index()), c);
    }
    // Stored positions first, in their order; columns without one keep their order behind them.
    std::stable_sort(stored.begin(), stored.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<TdxDBGridColumn *> order;
    for (const auto &[pos, c] : stored)
        order.push_back(c);
    for (TdxDBGridColumn *c : columns_)
        if (std::find(order.begin(), order.end(), c) == order.end())
            order.push_back(c);
    if (order != columns_) {
        columns_ = order;
        model_->columnsChanged();
    }
    applyLayout();
    if (sorted)
        sortBy(sorted, sortedHow);
}

void TdxDBGrid::SaveToIniFile(const QString &fileName)
{
    // One image, written once: the layout is some eighty keys.
    win32::TMemIniFile ini(fileName);
    const QString path = QLatin1Char('\\') + iniSectionName_;
    QStringList sections;
    ini.ReadSections(sections);
    for (const QString &s : sections)
        if (s.startsWith(path, Qt::CaseInsensitive))
            ini.EraseSection(s);
    ini.WriteInteger(path, QStringLiteral("BandCount"), BandCount());
    ini.WriteInteger(path, QStringLiteral("ColumnCount"), ColumnCount());
    const QString bandSection = path + QStringLiteral("\\Band\\Band0");
    ini.WriteInteger(bandSection, QStringLiteral("Width"), band_->Width());
    ini.WriteBool(bandSection, QStringLiteral("Visible"), band_->Visible());
    for (TdxDBGridColumn *c : columns_) {
        if (c->Name().isEmpty())
            continue;
        const QString section = path + QStringLiteral("\\Columns\\") + c->Name();
        ini.WriteInteger(section, QStringLiteral("Index"), c->Index());
        ini.WriteInteger(section, QStringLiteral("BandIndex"), c->BandIndex());
        ini.WriteInteger(section, QStringLiteral("RowIndex"), c->RowIndex());
        ini.WriteBool(section, QStringLiteral("Visible"), c->Visible());
        ini.WriteInteger(section, QStringLiteral("Width"), c->Width());
        ini.WriteInteger(section, QStringLiteral("MinWidth"), c->MinWidth());
        ini.WriteInteger(section, QStringLiteral("Sorted"), c->Sorted());
    }
    ini.UpdateFile();
}

} // namespace vcl
