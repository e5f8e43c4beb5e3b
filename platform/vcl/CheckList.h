// The check list: a list of items, each with a check box. OnChange reports a toggle by the user (a
// click on an item, or the space bar on the focused item), with the item already in its new state;
// setting a check from code reports nothing.
#pragma once

#include "Controls.h"
#include "StdControls.h"

#include <QListWidget>

namespace vcl {

enum TFrameStyle { fsNone, fsFlat, fsGroove, fsBump, fsLowered, fsButtonDown, fsRaised, fsButtonUp, fsStatus, fsPopup };

using TStateChangeEvent = std::function<void(TObject *Sender, int Index, TCheckBoxState NewState)>;

class TRzCheckList : public TControlOf<QListWidget> {
public:
    explicit TRzCheckList(QWidget *parent);

    void SetItems(const QStringList &items);
    void Add(const QString &item);
    QStringList Items() const;
    int Count() const { return count(); }
    bool ItemChecked(int index) const;
    void SetItemChecked(int index, bool checked);
    TCheckBoxState ItemState(int index) const;
    void SetItemIndex(int index) { setCurrentRow(index); }
    void SetItemHeight(int height);
    // A click anywhere on an item toggles it (otherwise only a click on its check box does).
    void SetToggleOnItemClick(bool toggle) { toggleOnItemClick_ = toggle; }
    void SetBorderStyle(TBorderStyle style);
    void SetFrameStyle(TFrameStyle style);

    TStateChangeEvent OnChange;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void toggle(int index);
    void updateFrame();
    QRect checkRect(const QModelIndex &index) const;
    int itemHeight_ = 15;
    bool toggleOnItemClick_ = false;
    TBorderStyle borderStyle_ = bsSingle;
    TFrameStyle frameStyle_ = fsNone;
};

} // namespace vcl
