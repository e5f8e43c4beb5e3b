// The grid's delegate: draws the cells (grid lines, check boxes, buttons, the preview line, the
// focused cell, the custom colours of OnCustomDrawCell) and makes, fills and reads the cell
// editors. Private to the grid.
#pragma once

#include <QStyledItemDelegate>

namespace vcl {

class TdxDBGrid;
class TdxDBGridColumn;

class GridDelegate : public QStyledItemDelegate {
public:
    explicit GridDelegate(TdxDBGrid *grid);

    // Where a cell's parts lie: its data line (without the preview line), its buttons, and the
    // button under pos (-1 for none).
    QRect dataRect(const QRect &cell) const;
    bool buttonsShown(const QModelIndex &index) const;
    QRect buttonRect(const QRect &cell, const TdxDBGridColumn *column, int i) const;
    int buttonAt(const QModelIndex &index, const QPoint &pos) const;

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &) const override;
    bool editorEvent(QEvent *, QAbstractItemModel *, const QStyleOptionViewItem &, const QModelIndex &) override;
    bool eventFilter(QObject *object, QEvent *event) override;

    // An editor's text, and setting it without counting as the user's change.
    static QString editorText(const QWidget *editor);
    void setEditorText(QWidget *editor, const QString &text) const;
    // Everything selected, the beginning in view.
    static void selectFromStart(QWidget *editor);
    // The user changed the editor's text: the row enters edit state, or the change goes back.
    void userChanged(QWidget *editor) const;

private:
    TdxDBGrid *grid_;
};

} // namespace vcl
