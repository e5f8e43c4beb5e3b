// The grid's cell editors: the one-line text editor of text, button and pop-up columns, with the
// column's buttons at its right end, and the time editor of time columns. Pick columns use Qt's
// combo box as it is (GridDelegate makes it). Private to the grid.
#pragma once

#include "Editors.h"

#include <QLineEdit>
#include <QPointer>
#include <functional>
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

// The time cell's editor, typed into as a masked field. An empty cell shows 00:00:00 but stays
// empty (Blank) until the user types or steps in it; then that is its time, midnight too.
class CellTimeEdit : public QTimeEdit {
public:
    explicit CellTimeEdit(QWidget *parent);
    bool Blank() const { return blank_; }
    void SetBlank(bool blank) { blank_ = blank; }
    void stepBy(int steps) override;

    std::function<void()> OnEdited; // typed or stepped, whether or not the time changed

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void edited();
    TimeFieldKeys keys_;
    bool blank_ = false;
};

} // namespace vcl
