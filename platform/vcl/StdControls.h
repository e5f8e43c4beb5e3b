// The standard controls of the forms: label, push button, check box, list box, panel, image and
// speed button. Captions are shown as given; "&" marks the accelerator key.
#pragma once

#include "Controls.h"

#include <QCheckBox>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <memory>

namespace vcl {

// Rows of a list of a fixed height whose texts are narrowed to fit rather than cut.
class ListItemDelegate : public QStyledItemDelegate {
public:
    ListItemDelegate(QObject *parent, const int *height) : QStyledItemDelegate(parent), height_(height) {}
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    const int *height_;
};

// A control with a caption that must fit into the control's designed size.
class TCaptioned {
public:
    // Watches the control for what its caption's fit depends on (size, font, style, visibility,
    // parent); a change of the caption itself is told with CaptionsChanged.
    explicit TCaptioned(QWidget *control);
    virtual ~TCaptioned() = default;
    // The caption as shown and the pixels it has; false when there is none to fit.
    virtual bool CaptionRoom(QString &text, int &width) const = 0;
    // Some caption changed: the windows' shared narrowings are worked out again at the next paint.
    static void CaptionsChanged();
};

// The font a captioned control draws its caption in. The captions of one window share one
// narrowing: the one its most crowded visible caption needs to fit (the forms were laid out for
// a narrower font), so that all of them keep one size; each applies it to its own font.
QFont CaptionFont(const QWidget *control);

class TLabel : public TControlOf<QLabel>, public TCaptioned {
public:
    explicit TLabel(QWidget *parent);
    QString Caption() const { return caption_; }
    void SetCaption(const QString &caption);
    // Every label here takes the size of its text, but no more than its parent has room for: a
    // wider text is narrowed.
    bool AutoSize() const { return true; }
    bool CaptionRoom(QString &text, int &width) const override;

protected:
    void moveEvent(QMoveEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();
    QString caption_;
};

class TButton : public TControlOf<QPushButton>, public TCaptioned {
public:
    explicit TButton(QWidget *parent);
    QString Caption() const { return text(); }
    void SetCaption(const QString &caption)
    {
        setText(caption);
        CaptionsChanged();
    }
    // Pressing the button also sets the modal result of its form.
    int ModalResult() const { return modalResult_; }
    void SetModalResult(int result) { modalResult_ = result; }
    // No button here is a cancel button, which Esc would press.
    bool Cancel() const { return false; }
    // As a click by the user.
    void Click();
    bool CaptionRoom(QString &text, int &width) const override;

    TNotifyEvent OnClick;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    int modalResult_ = 0;
};

enum TCheckBoxState { cbUnchecked, cbChecked, cbGrayed };

// A check box whose OnClick runs whenever its state changes, by the user or by code; setting the
// state it already has runs nothing. An error of a handler run by SetChecked or SetState reaches
// their caller.
class TCheckBox : public TControlOf<QCheckBox>, public TCaptioned {
public:
    explicit TCheckBox(QWidget *parent);
    QString Caption() const { return text(); }
    void SetCaption(const QString &caption)
    {
        setText(caption);
        CaptionsChanged();
    }
    bool Checked() const { return checkState() == Qt::Checked; }
    void SetChecked(bool checked)
    {
        changes_.FromCode([&] { setCheckState(checked ? Qt::Checked : Qt::Unchecked); });
    }
    void SetState(TCheckBoxState state);
    bool CaptionRoom(QString &text, int &width) const override;

    TNotifyEvent OnClick;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ChangeEvents changes_;
};

// A list box with single selection. OnClick runs when the user picks an entry (a click on an
// entry, or a move with the keys), not when code changes the selection.
class TListBox : public TControlOf<QListWidget> {
public:
    explicit TListBox(QWidget *parent);
    void SetItems(const QStringList &items);
    int Count() const { return count(); }
    QString Item(int index) const;
    int ItemIndex() const { return currentRow(); }
    void SetItemIndex(int index);
    bool Selected(int index) const;
    void SetItemHeight(int height);

    TNotifyEvent OnClick;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    int itemHeight_ = 13;
};

enum TBevelCut { bvNone, bvLowered, bvRaised, bvSpace };

// A panel: a raised (or flat) area that holds other controls and places its aligned children.
// A drag of a control's rows is accepted over the panel itself, not over its child controls,
// when OnDragOver is bound and leaves Accept true (it comes preset to true).
class TPanel : public TControlOf<QFrame> {
public:
    explicit TPanel(QWidget *parent);
    void SetBevelOuter(TBevelCut bevel);

    TDragOverEvent OnDragOver;
    TDragDropEvent OnDragDrop;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void updateFrame();
    bool askDragOver(const QDropEvent *event, TDragState state);
    TBevelCut bevelOuter_ = bvRaised;
};

// An image. Its picture starts empty; the first drawing on its Canvas creates a picture of the
// control's size with a transparent ground. AutoSize gives the control the picture's size.
class TImage : public TControlOf<QWidget> {
public:
    explicit TImage(QWidget *parent);
    ~TImage() override;
    bool HasPicture() const { return !picture_.isNull(); }
    QImage Picture() const { return picture_; }
    TCanvas *Canvas();
    void SetAutoSize(bool autoSize);
    void SetTransparent(bool transparent);
    void Click();

    TNotifyEvent OnClick;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void pictureChanged();
    QImage picture_;
    std::unique_ptr<TCanvas> canvas_;
    bool autoSize_ = false;
    bool transparent_ = false;
};

// A speed button. With a GroupIndex above 0 it stays down when pressed: a click presses it and
// releases the others of its group, or, with AllowAllUp, toggles it; then OnClick runs. Setting
// Down from code runs no handler.
class TSpeedButton : public TControlOf<QToolButton>, public TCaptioned {
public:
    explicit TSpeedButton(QWidget *parent);
    QString Caption() const { return text(); }
    void SetCaption(const QString &caption)
    {
        setText(caption);
        CaptionsChanged();
    }
    bool Down() const { return grouped() ? isChecked() : false; }
    void SetDown(bool down);
    bool Flat() const { return autoRaise(); }
    void SetFlat(bool flat) { setAutoRaise(flat); }
    void SetGroupIndex(int index);
    void SetAllowAllUp(bool allow) { allowAllUp_ = allow; }
    void Click();
    bool CaptionRoom(QString &text, int &width) const override;

    TNotifyEvent OnClick;

protected:
    void nextCheckState() override;
    void paintEvent(QPaintEvent *event) override;

private:
    bool grouped() const { return groupIndex_ > 0; }
    void releaseOthers();
    int groupIndex_ = 0;
    bool allowAllUp_ = false;
};

} // namespace vcl
