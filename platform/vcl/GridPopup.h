// The pop-up window of a pop-up column. It borrows the column's control while it is open and
// closes on a click outside it, when the program loses the focus, on Esc and on its close button;
// each way of closing goes to the grid, which runs the column's close-up. Private to the grid.
#pragma once

#include <QFrame>
#include <QPointer>

namespace vcl {

class TdxDBGrid;
class TdxDBGridPopupColumn;

class GridPopup : public QFrame {
public:
    GridPopup(TdxDBGrid *grid, TdxDBGridPopupColumn *column, QWidget *control);
    ~GridPopup() override;

    // Gives the control back to its parent, hidden (or visible, as it was) and where it was.
    void restoreControl();
    TdxDBGridPopupColumn *column() const { return column_; }
    // Under the cell (given in global coordinates), or above it where the screen ends below.
    void place(const QRect &cellGlobal);

protected:
    bool eventFilter(QObject *object, QEvent *event) override;

private:
    void closeNow(bool accept);

    QPointer<TdxDBGrid> grid_;
    QPointer<TdxDBGridPopupColumn> column_;
    QPointer<QWidget> control_;
    QPointer<QWidget> oldParent_;
    QRect oldGeometry_;
    bool oldVisible_;
    bool restored_ = false;
};

} // namespace vcl
