// The grid's delegate: painting a cell with its buttons and preview line, and the life of a cell
// editor from its making to writing its text into the field.
#include "GridDelegate.h"

#include "Grid.h"
#include "GridEditors.h"
#include "GridModel.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QPainter>
#include <QTimeEdit>

namespace vcl {

namespace {

// Draws one cell button: a bevel that is sunken while pressed, then a down arrow for bkDown or
// three small dots near the bottom for any other kind.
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
        // A 9 by 7 box around the centre: with the centre at (20,10) it spans x 16 to 24 and y 7
        // to 13.
        arrow.rect = QRect(r.center().x() - 4, r.center().y() - 3, 9, 7);
        arrow.palette.setColor(QPalette::ButtonText, ink);
        w->style()->drawPrimitive(QStyle::PE_IndicatorArrowDown, &arrow, p, w);
    } else {
        // Three 2 by 2 dots, 3 pixels apart and 5 pixels above the bottom edge.
        const int y = r.bottom() - 5;
        const int x = r.center().x() - 4;
        for (int i = 0; i < 3; ++i)
            p->fillRect(x + i * 3, y, 2, 2, ink);
    }
}

} // namespace

GridDelegate::GridDelegate(TdxDBGrid *grid) : QStyledItemDelegate(grid), grid_(grid) {}

// The data line is the cell's top dataRowHeight pixels; whatever lies below it in the row belongs
// to the preview line.
QRect GridDelegate::dataRect(const QRect &cell) const
{
    return QRect(cell.left(), cell.top(), cell.width(), grid_->dataRowHeight());
}


// With edgoShowButtonAlways buttons show in every cell, otherwise only in the focused cell; paint
// and buttonAt both go by this, so a button can be hit only where it is drawn.
bool GridDelegate::buttonsShown(const QModelIndex &index) const
{
    return grid_->OptionsView().Contains(edgoShowButtonAlways) || index == grid_->currentIndex();
}

QRect GridDelegate::buttonRect(const QRect &cell, const TdxDBGridColumn *column, int i) const
{
    const QRect d = dataRect(cell).adjusted(0, 1, -1, -1);
    const int n = column->ButtonCount();
    // Buttons sit flush right, button i ending (n-1-i) button widths before the data line's right
    // edge: with two buttons, button 1 is the rightmost and button 0 lies left of it.
    return QRect(d.right() + 1 - kButtonWidth * (n - i), d.top(), kButtonWidth, d.height());
}

int GridDelegate::buttonAt(const QModelIndex &index, const QPoint &pos) const
{
    const TdxDBGridColumn *column = grid_->Columns(index.column());
    if (!buttonsShown(index))
        return -1;
    // pos is compared with visualRect, so it must be in the viewport's coordinates.
    const QRect cell = grid_->visualRect(index);
    for (int i = 0; i < column->ButtonCount(); ++i)
        if (buttonRect(cell, column, i).contains(pos))
            return i;
    return -1;
}

void GridDelegate::paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    TdxDBGridColumn *column = grid_->Columns(index.column());
    const QRect cell = option.rect;
    const QRect data = dataRect(cell);
    const QPalette &pal = grid_->palette();
    // The focus may be in the open editor rather than the grid, so the focused cell keeps its full
    // highlight while the user types.
    const bool active = grid_->hasFocus() || (grid_->editor_ && grid_->editor_->hasFocus());
    const bool selected = index.row() == grid_->currentIndex().row();
    const bool focused = index == grid_->currentIndex();
    const db::TDataSet *ds = grid_->DataSet();
    // A pending row is the new row that has not been posted; the custom-draw event gets this as
    // ANewItemRow.
    const bool newRow = ds && ds->IsPendingRow(grid_->model_->dataRow(index.row()));

    // The focused row is tinted; its focused cell has the highlight.
    const QColor base = pal.color(QPalette::Base);
    const QColor h = pal.color(QPalette::Active, QPalette::Highlight);
    // One part highlight to three parts base in each channel: a highlight of (0,120,215) over
    // white (255,255,255) gives (191,221,245).
    const QColor rowTint((h.red() + 3 * base.red()) / 4, (h.green() + 3 * base.green()) / 4,
                         (h.blue() + 3 * base.blue()) / 4);
    QColor background = selected ? rowTint : base;
    QColor ink = pal.color(QPalette::Text);
    if (focused) {
        // Without focus the focused cell gets a lighter highlight and keeps the normal text
        // colour.
        background = active ? h : h.lighter(170);
        ink = active ? pal.color(QPalette::Active, QPalette::HighlightedText) : pal.color(QPalette::Text);
    }

    // The row's background under the preview line.
    const QRect preview(cell.left(), data.bottom() + 1, cell.width(), cell.bottom() - data.bottom());
    // The preview rectangle has no height when the row holds only the data line, and then nothing
    // is filled or drawn there.
    if (preview.height() > 0)
        p->fillRect(preview, selected ? rowTint : base);

    // OnCustomDrawCell may change the text, colour, font and alignment, or set done to say that it
    // drew the cell itself.
    QString text = index.data(Qt::EditRole).toString();
    TColor color = FromQColor(background);
    TFont font;
    font.Set(grid_->font().family(), -grid_->fontMetrics().ascent(), {}, FromQColor(ink));
    Qt::Alignment alignment = column->Alignment();
    bool done = false;
    if (column->OnCustomDrawCell) {
        TdxTreeListNode node(index.row());
        // An exception from the handler must not escape paint, so it is handed to the grid; the
        // cell is then drawn with whatever values the handler left.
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
        // Where buttons show, the text stops 2 pixels before the first button.
        if (column->ButtonCount() > 0 && buttonsShown(index))
            textRect.setRight(buttonRect(cell, column, 0).left() - 2);
        // A check column draws only a 13-pixel box at the centre, ticked when the stored value
        // (UserRole) equals ValueChecked; its text is not drawn.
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
            // Only bold, italic and underline come from the event's font; the family and size stay
            // the grid's, and the pen takes the event's font colour.
            drawn.setBold(font.Style().Contains(fsBold));
            drawn.setItalic(font.Style().Contains(fsItalic));
            drawn.setUnderline(font.Style().Contains(fsUnderline));
            // The font is fitted to the text and width as the editor's is in setEditorText, so the
            // cell and its editor match; text still too wide is cut with an ellipsis at the right.
            const QFont cellFont = FitFont(drawn, text, textRect.width(), 80);
            p->setFont(cellFont);
            const QString shown = QFontMetrics(cellFont).elidedText(text, Qt::ElideRight, textRect.width());
            p->drawText(textRect, static_cast<int>(alignment | Qt::AlignVCenter) | Qt::TextSingleLine, shown);
        }
    }
    // Buttons are drawn even when the handler set done, sunken while the grid records a press of
    // this button in this cell.
    if (column->ButtonCount() > 0 && buttonsShown(index))
        for (int i = 0; i < column->ButtonCount(); ++i)
            paintButton(p, grid_, buttonRect(cell, column, i), column->ButtonKind(i),
                        grid_->pressedButton_ == i && grid_->pressIndex_ == index);

    // The preview line runs across the whole row; each cell draws its own piece of it.
    if (preview.height() > 0) {
        const QString previewText = grid_->model_->previewText(index.row());
        if (!previewText.isEmpty()) {
            // The line runs from the first to the last visible column, indented 12 pixels and
            // ending 4 before the right edge; clipped to this cell's preview part, the pieces that
            // the cells paint join into one line.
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
    // The right edge is drawn only beside the data line, so the preview line shows no cell
    // borders.
    p->setPen(pal.color(QPalette::Mid).lighter(125));
    p->drawLine(data.topRight(), data.bottomRight());
    p->drawLine(cell.bottomLeft(), cell.bottomRight());
    p->restore();
}

QWidget *GridDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const
{
    TdxDBGridColumn *column = grid_->Columns(index.column());
    QWidget *editor = nullptr;
    switch (column->Editor()) {
    case TdxDBGridColumn::EditorKind::Time: {
        auto *time = new CellTimeEdit(parent);
        time->setFrame(false);
        time->setButtonSymbols(QAbstractSpinBox::NoButtons);
        // Both timeChanged and the editor's OnEdited report to userChanged, which ignores values
        // equal to the original.
        connect(time, &QTimeEdit::timeChanged, grid_, [this, time] { userChanged(time); });
        time->OnEdited = [this, time] { userChanged(time); };
        editor = time;
        break;
    }
    case TdxDBGridColumn::EditorKind::Pick: {
        auto *combo = new QComboBox(parent);
        combo->setFrame(false);
        if (auto *pick = dynamic_cast<TdxDBGridPickColumn *>(column))
            combo->addItems(pick->Items());
        // Picking an item starts the row edit and writes the value at once, without waiting for
        // the editor to close.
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
        // A column without an editor (a check column) gets none; Qt then opens no editor for the
        // cell.
        return nullptr;
    }
    editor->setFont(grid_->font());
    editor->setAutoFillBackground(true);
    // Known at once: a key that opens the editor reaches it before edit() returns.
    grid_->editor_ = editor;
    grid_->editorIndex_ = index;
    const db::TDataSet *ds = grid_->DataSet();
    const int dataRow = grid_->model_->dataRow(index.row());
    // The new row is marked kPendingRecord and any other row by its record's bookmark;
    // setModelData writes only while editorOnCurrentRecord holds, so text is not written into
    // another record.
    grid_->editorRecord_ =
        ds && ds->IsPendingRow(dataRow) ? TdxDBGrid::kPendingRecord : (ds ? ds->RowBookmark(dataRow) : 0);
    return editor;
}

void GridDelegate::selectFromStart(QWidget *editor)
{
    if (auto *line = qobject_cast<QLineEdit *>(editor))
        line->setSelection(int(line->text().size()), -int(line->text().size()));
}

QString GridDelegate::editorText(const QWidget *editor)
{
    if (auto *line = qobject_cast<const QLineEdit *>(editor))
        return line->text();
    if (auto *time = qobject_cast<const QTimeEdit *>(editor)) {
        if (auto *cell = dynamic_cast<const CellTimeEdit *>(time); cell && cell->Blank())
            return QString(); // an empty cell the user has not typed or stepped in
        // The same "HH:mm:ss" format that setEditorText parses, so a value read back compares
        // equal to the one filled in.
        return time->time().toString(QStringLiteral("HH:mm:ss"));
    }
    if (auto *combo = qobject_cast<const QComboBox *>(editor))
        return combo->currentText();
    return {};
}

void GridDelegate::setEditorText(QWidget *editor, const QString &text) const
{
    // Blocking the editor's signals keeps filling it from reaching userChanged as if the user had
    // typed.
    const QSignalBlocker block(editor);
    if (auto *line = qobject_cast<QLineEdit *>(editor)) {
        // As the cell shows it: narrowed to fit, its beginning in view.
        const int column = grid_->editorIndex_.column();
        // Without a valid editor index the column is -1 and no button width is taken off.
        const int buttons = column >= 0 ? kButtonWidth * grid_->Columns(column)->ButtonCount() : 0;
        line->setFont(FitFont(grid_->font(), text, line->width() - buttons - 6, 80));
        line->setText(text);
        selectFromStart(line);
    }
    else if (auto *time = qobject_cast<QTimeEdit *>(editor)) {
        // An empty value shows 00:00 but marks the editor blank, so editorText keeps returning
        // empty until the user types or steps.
        time->setTime(text.isEmpty() ? QTime(0, 0) : QTime::fromString(text, QStringLiteral("HH:mm:ss")));
        if (auto *cell = dynamic_cast<CellTimeEdit *>(time))
            cell->SetBlank(text.isEmpty());
    }
    else if (auto *combo = qobject_cast<QComboBox *>(editor)) {
        const int at = combo->findText(text);
        // A value missing from the items clears the choice and then sets the text as given.
        combo->setCurrentIndex(at);
        if (at < 0)
            combo->setCurrentText(text);
    }
}

void GridDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    // Qt refills open editors whenever their row changes; an editor that holds a change of
    // the user's keeps it, and one that shows the value already keeps its caret and selection
    // (a refresh while the user types must not select the text that the next key replaces).
    const char *const filled = "vclFilled";
    if (editor->property(filled).toBool() && editorText(editor) != grid_->editorOriginal_)
        return;
    const QString text = index.data(Qt::EditRole).toString();
    if (editor->property(filled).toBool() && editorText(editor) == text)
        return;
    editor->setProperty(filled, true);
    setEditorText(editor, text);
    // The original is read back from the editor rather than taken from the value, so a value the
    // editor shows differently (a time in another format) does not count as a change.
    grid_->editorOriginal_ = editorText(editor);
}

void GridDelegate::setModelData(QWidget *editor, QAbstractItemModel *, const QModelIndex &index) const
{
    // Only the grid's current editor writes, and only while the row is still the record it was
    // opened on.
    if (editor != grid_->editor_ || !grid_->editorOnCurrentRecord())
        return;
    const QString text = editorText(editor);
    // Unchanged text writes nothing and starts no row edit.
    if (text == grid_->editorOriginal_)
        return;
    TdxDBGridColumn *column = grid_->Columns(index.column());
    // When the write succeeds, the new text becomes the original; when it fails, the editor goes
    // back to the last accepted text.
    if (Guarded(grid_, [&] { grid_->writeCell(column, text); }))
        grid_->editorOriginal_ = text;
    else
        setEditorText(editor, grid_->editorOriginal_);
}

void GridDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &) const
{
    // The editor covers only the data line, one pixel short on the right and at the bottom, so the
    // grid lines stay in view.
    editor->setGeometry(dataRect(option.rect).adjusted(0, 0, -1, -1));
}

bool GridDelegate::editorEvent(QEvent *, QAbstractItemModel *, const QStyleOptionViewItem &, const QModelIndex &)
{
    return false; // the grid handles its mouse gestures itself
}

bool GridDelegate::eventFilter(QObject *object, QEvent *event)
{
    auto *editor = qobject_cast<QWidget *>(object);
    if (!editor)
        return false;
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Esc goes to the grid, which takes back the editor's change first and then the row's; the
        // base filter never sees it.
        if (key->key() == Qt::Key_Escape) {
            grid_->cancelKey();
            return true;
        }
        // Ctrl+Del deletes the row from its editor too (a click opens one), never a word of text.
        if (key->key() == Qt::Key_Delete && (key->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier &&
            grid_->OptionsDB().Contains(edgoCanDelete)) {
            grid_->deleteRow();
            return true;
        }
    }
    // The editor's own pop-up takes the focus without closing the editor.
    if (event->type() == QEvent::FocusOut && grid_->popup_)
        return false;
    // Other keys and a loss of focus get the base delegate's handling.
    return QStyledItemDelegate::eventFilter(object, event);
}

void GridDelegate::userChanged(QWidget *editor) const
{
    // Signals from an editor that is no longer open, or changes back to the original text, start
    // nothing.
    if (editor != grid_->editor_ || editorText(editor) == grid_->editorOriginal_)
        return;
    // When the row cannot enter edit state, the text is put back and the editor is closed later
    // from the event loop, because this runs inside the editor's own signal; the QPointer skips
    // the close if the grid is gone by then.
    if (!grid_->beginRowEdit()) {
        setEditorText(editor, grid_->editorOriginal_);
        QMetaObject::invokeMethod(grid_, [g = QPointer<TdxDBGrid>(grid_)] { if (g) g->HideEditor(); }, Qt::QueuedConnection);
    }
}

} // namespace vcl
