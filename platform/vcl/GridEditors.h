// The grid's cell editors: the one-line text editor of text, button and pop-up columns, with the
// column's buttons at its right end. Time and pick columns use Qt's time editor and combo box as
// they are (GridDelegate makes them). Private to the grid.
#pragma once

#include <QLineEdit>
#include <QPointer>
#include <vector>

class QToolButton;

namespace vcl {

class TdxDBGrid;
class TdxDBGridColumn;

// The width of a button at the right of a cell, drawn or in the editor.
constexpr int kButtonWidth = 16;

// The button that Alt+Down presses: the one marked Default, else the last.
int dropButton(const TdxDBGridColumn *column);

class CellLineEdit : public QLineEdit {
public:
    CellLineEdit(QWidget *parent, TdxDBGrid *grid, TdxDBGridColumn *column);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    TdxDBGrid *grid_;
    QPointer<TdxDBGridColumn> column_;
    std::vector<QToolButton *> buttons_;
};

} // namespace vcl
