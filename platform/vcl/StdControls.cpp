// The standard controls.
#include "StdControls.h"

#include "Forms.h"

#include <QApplication>
#include <qdrawutil.h>
#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QStyledItemDelegate>

#include <memory>
#include <tuple>
#include <vector>

namespace vcl {

namespace {

// Null when the control's window is not a TForm.
TForm *parentForm(QWidget *w)
{
    return dynamic_cast<TForm *>(w->window());
}

// Each single '&' is dropped, and "&&" becomes one '&'. For example, "Save && &Quit" gives "Save &
// Quit". A trailing lone '&' is dropped too.
QString withoutAccelerators(const QString &s)
{
    QString out;
    for (int i = 0; i < s.size(); ++i) {
        if (s.at(i) == QLatin1Char('&')) {
            if (i + 1 < s.size() && s.at(i + 1) == QLatin1Char('&'))
                out += QLatin1Char('&'), ++i;
            continue;
        }
        out += s.at(i);
    }
    return out;
}

// A window's shared narrowing, and the state of the captions it was worked out for.
struct CaptionFit {
    // generation is compared with captionGeneration. stretch starts at 100 and is only ever
    // lowered by std::min.
    quint64 generation = 0;
    int stretch = 100;
};

// Counts the changes of anything a caption's fit depends on, in any window. Painting asks for
// the fit at every repaint of every caption (the heartbeat repaints a button every tick), so the
// fit is worked out again only after such a change, not by walking the window at every paint.
quint64 captionGeneration = 1;

// Installed on every captioned control. Each listed event can change a caption's room or width, so
// it bumps the generation. It returns false, so every event still reaches its control.
class CaptionWatcher : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ShowToParent:
        case QEvent::HideToParent:
        case QEvent::FontChange:
        case QEvent::StyleChange:
        case QEvent::ParentChange:
        case QEvent::Polish:
            TCaptioned::CaptionsChanged();
            break;
        default:
            break;
        }
        return false;
    }
};

} // namespace

TCaptioned::TCaptioned(QWidget *control)
{
    // One watcher serves the whole program. It is made by the first captioned control and parented
    // to the application, so it outlives every control.
    static CaptionWatcher *watcher = new CaptionWatcher(qApp);
    control->installEventFilter(watcher);
}

void TCaptioned::CaptionsChanged()
{
    // One bump makes every window's cached fit stale at once. Each window works its fit out again
    // at its next caption paint.
    ++captionGeneration;
}

// Every caption in a window shares one narrowing: the smallest FitStretch among the window's
// visible captioned controls that have non-empty text and room. That stretch is cached on the
// window as a shared_ptr property and then applied to this control's own font.
QFont CaptionFont(const QWidget *control)
{
    QWidget *window = control->window();
    auto fit = window->property("wmCaptionFit").value<std::shared_ptr<CaptionFit>>();
    if (!fit || fit->generation != captionGeneration) {
        fit = std::make_shared<CaptionFit>();
        fit->generation = captionGeneration;
        for (const QWidget *w : window->findChildren<const QWidget *>()) {
            const auto *captioned = dynamic_cast<const TCaptioned *>(w);
            QString text;
            int width = 0;
            // This skips controls hidden within the window, controls whose CaptionRoom declines
            // (word-wrapped labels), and empty captions.
            if (!captioned || !w->isVisibleTo(window) || !captioned->CaptionRoom(text, width) || text.isEmpty())
                continue;
            fit->stretch = std::min(fit->stretch, FitStretch(w->font(), text, width, 70));
        }
        window->setProperty("wmCaptionFit", QVariant::fromValue(fit));
    }
    return Narrowed(control->font(), fit->stretch);
}

// The row height comes through the pointer to the list's itemHeight_, so SetItemHeight reaches
// every row.
QSize ListItemDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QSize s = QStyledItemDelegate::sizeHint(option, index);
    s.setHeight(*height_);
    // Every row is as wide as the list: the first row's width would cut the longer ones.
    if (auto *view = qobject_cast<const QAbstractItemView *>(parent()))
        s.setWidth(view->viewport()->width());
    return s;
}

void ListItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QWidget *w = opt.widget;
    QStyle *style = w ? w->style() : QApplication::style();
    const QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, w);
    // The font is fitted to each item's own text, separately from the window's caption narrowing.
    opt.font = FitFont(opt.font, opt.text, text.width() - 8); // the style keeps a margin each side
    opt.fontMetrics = QFontMetrics(opt.font);
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, w);
}

// ---------------------------------------------------------------------------------------------
// TLabel

TLabel::TLabel(QWidget *parent) : TControlOf<QLabel>(parent), TCaptioned(this)
{
    setTextFormat(Qt::PlainText);
}

void TLabel::SetCaption(const QString &caption)
{
    caption_ = caption;
    refresh();
}

// The shown text drops accelerators. A new text can change the window's fit, so the generation is
// bumped. The label takes its size hint, but its width is cut at the parent's right edge when it
// starts inside the parent. For example, with a parent 200 wide, x at 150 and a hint of 80, the
// width becomes 50.
void TLabel::refresh()
{
    // No label here focuses a control through an accelerator, so none is shown.
    setText(withoutAccelerators(caption_));
    CaptionsChanged();
    QSize size = sizeHint();
    if (const QWidget *p = parentWidget(); p && !isWindow() && x() + size.width() > p->width() && p->width() > x())
        size.setWidth(p->width() - x());
    resize(size);
}

void TLabel::moveEvent(QMoveEvent *event)
{
    QLabel::moveEvent(event);
    // A move changes the room left before the parent's edge, so the width is worked out again.
    refresh();
}

bool TLabel::CaptionRoom(QString &text, int &width) const
{
    // Word-wrapped labels take no part in the window's narrowing.
    if (wordWrap())
        return false;
    text = withoutAccelerators(this->text());
    width = contentsRect().width();
    return true;
}

void TLabel::paintEvent(QPaintEvent *event)
{
    const QString shown = withoutAccelerators(text());
    const QFont fitted = CaptionFont(this);
    // The label draws itself when no narrowing applies. Otherwise only the plain text is drawn, in
    // the contents rectangle, with the label's alignment.
    if (fitted == font() || wordWrap()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter p(this);
    p.setFont(fitted);
    p.setPen(palette().color(foregroundRole()));
    p.drawText(contentsRect(), static_cast<int>(alignment()), shown);
}

// ---------------------------------------------------------------------------------------------
// TButton

TButton::TButton(QWidget *parent) : TControlOf<QPushButton>(parent), TCaptioned(this)
{
    setAutoDefault(false);
    connect(this, &QPushButton::clicked, this, [this] {
        // The form's modal result is set before OnClick fires.
        if (modalResult_ != 0)
            if (TForm *form = parentForm(this))
                form->SetModalResult(modalResult_);
        Fire(this, OnClick, this);
    });
}

void TButton::Click()
{
    click();
}

void TButton::keyPressEvent(QKeyEvent *event)
{
    // A focused button is pressed with Enter as with Space.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        // animateClick shows the press and then emits clicked, so Enter runs the same modal-result
        // and OnClick path as a click does.
        animateClick();
        return;
    }
    QPushButton::keyPressEvent(event);
}

bool TButton::CaptionRoom(QString &text, int &width) const
{
    QStyleOptionButton opt;
    initStyleOption(&opt);
    text = withoutAccelerators(this->text());
    width = style()->subElementRect(QStyle::SE_PushButtonContents, &opt, this).width() - 4;
    return true;
}

void TButton::paintEvent(QPaintEvent *)
{
    // A caption wider than the designed button is narrowed rather than cut.
    QStylePainter p(this);
    QStyleOptionButton opt;
    initStyleOption(&opt);
    p.setFont(CaptionFont(this));
    p.drawControl(QStyle::CE_PushButton, opt);
}

// ---------------------------------------------------------------------------------------------
// TCheckBox

TCheckBox::TCheckBox(QWidget *parent) : TControlOf<QCheckBox>(parent), TCaptioned(this)
{
    // Changes made by SetState run inside changes_.FromCode. Changes made by the user go straight
    // to Notify.
    connect(this, &QCheckBox::stateChanged, this, [this](int) { changes_.Notify(this, OnClick, this); });
}

bool TCheckBox::CaptionRoom(QString &text, int &width) const
{
    QStyleOptionButton opt;
    initStyleOption(&opt);
    text = withoutAccelerators(this->text());
    width = style()->subElementRect(QStyle::SE_CheckBoxContents, &opt, this).width() - 2;
    return true;
}

void TCheckBox::paintEvent(QPaintEvent *)
{
    QStylePainter p(this);
    QStyleOptionButton opt;
    initStyleOption(&opt);
    p.setFont(CaptionFont(this));
    p.drawControl(QStyle::CE_CheckBox, opt);
}

void TCheckBox::SetState(TCheckBoxState state)
{
    changes_.FromCode([&] {
        // Tristate is switched on only for cbGrayed. Later checked or unchecked states leave it
        // on.
        if (state == cbGrayed)
            setTristate(true);
        setCheckState(state == cbChecked ? Qt::Checked : state == cbGrayed ? Qt::PartiallyChecked : Qt::Unchecked);
    });
}

// ---------------------------------------------------------------------------------------------
// TListBox

TListBox::TListBox(QWidget *parent) : TControlOf<QListWidget>(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    // The delegate is given the address of itemHeight_, not its value, so later heights apply
    // without making a new delegate.
    setItemDelegate(new ListItemDelegate(this, &itemHeight_));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setUniformItemSizes(true);
}

void TListBox::SetItems(const QStringList &items)
{
    clear();
    addItems(items);
}

QString TListBox::Item(int index) const
{
    const QListWidgetItem *it = item(index);
    return it ? it->text() : QString();
}

void TListBox::SetItemIndex(int index)
{
    // Signals are blocked, so choosing from code emits none. An index below zero also clears any
    // selection.
    const QSignalBlocker block(this);
    setCurrentRow(index);
    if (index < 0)
        clearSelection();
}

bool TListBox::Selected(int index) const
{
    const QListWidgetItem *it = item(index);
    return it && it->isSelected();
}

void TListBox::SetItemHeight(int height)
{
    itemHeight_ = height;
    // This relays out the items, so the view asks the delegate for the new row height.
    doItemsLayout();
}

void TListBox::mouseReleaseEvent(QMouseEvent *event)
{
    // Whether the release is on an item is read before the base handling. OnClick fires only for a
    // left-button release over an item.
    const bool onItem = event->button() == Qt::LeftButton && itemAt(event->position().toPoint());
    QListWidget::mouseReleaseEvent(event);
    if (onItem)
        Fire(this, OnClick, this);
}

void TListBox::keyPressEvent(QKeyEvent *event)
{
    const int before = currentRow();
    QListWidget::keyPressEvent(event);
    // OnClick fires only when the key moved the current row to a real row.
    if (currentRow() != before && currentRow() >= 0)
        Fire(this, OnClick, this);
}

// ---------------------------------------------------------------------------------------------
// TPanel

TPanel::TPanel(QWidget *parent) : TControlOf<QFrame>(parent)
{
    setAcceptDrops(true);
    updateFrame();
}

void TPanel::SetBevelOuter(TBevelCut bevel)
{
    bevelOuter_ = bevel;
    updateFrame();
}

// Any bevel other than raised or lowered gives no frame. The children are aligned again after the
// frame changes.
void TPanel::updateFrame()
{
    if (bevelOuter_ == bvRaised) {
        setFrameStyle(QFrame::Panel | QFrame::Raised);
    } else if (bevelOuter_ == bvLowered) {
        setFrameStyle(QFrame::Panel | QFrame::Sunken);
    } else {
        setFrameStyle(QFrame::NoFrame);
    }
    setLineWidth(1);
    control::AlignChildren(this);
}

void TPanel::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    control::AlignChildren(this);
}

// Refused when the drag is not a control drag, when there is no OnDragOver handler, or when the
// point is over a child. The handler may clear accept. When Fire returns false the drag is
// refused.
bool TPanel::askDragOver(const QDropEvent *event, TDragState state)
{
    TObject *source = ControlDragSource(event->mimeData());
    const QPoint pos = event->position().toPoint();
    // Only the panel itself has the handler; its child controls refuse every drag.
    if (!source || !OnDragOver || childAt(pos))
        return false;
    bool accept = true;
    if (!Fire(this, OnDragOver, this, source, pos.x(), pos.y(), state, accept))
        return false;
    return accept;
}

void TPanel::dragEnterEvent(QDragEnterEvent *event)
{
    // Entering is always let through so that moves over the panel are asked about.
    if (ControlDragSource(event->mimeData()))
        event->accept();
    else
        event->ignore();
    // When the handler accepts on entry, the proposed action is taken at once.
    if (askDragOver(event, dsDragEnter))
        event->acceptProposedAction();
}

void TPanel::dragMoveEvent(QDragMoveEvent *event)
{
    if (askDragOver(event, dsDragMove))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TPanel::dropEvent(QDropEvent *event)
{
    // Any control drag source is dropped and reported through OnDragDrop.
    TObject *source = ControlDragSource(event->mimeData());
    if (!source) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    const QPoint pos = event->position().toPoint();
    Fire(this, OnDragDrop, this, source, pos.x(), pos.y());
}

// ---------------------------------------------------------------------------------------------
// TImage

TImage::TImage(QWidget *parent) : TControlOf<QWidget>(parent) {}

TImage::~TImage() = default;

// The picture is made on first use at the control's size, or 32 x 32 when the control has no size.
// Its canvas calls pictureChanged on each change, so the control repaints and can auto-size.
TCanvas *TImage::Canvas()
{
    if (picture_.isNull()) {
        const QSize size = this->size().isEmpty() ? QSize(32, 32) : this->size();
        picture_ = QImage(size, QImage::Format_ARGB32_Premultiplied);
        picture_.fill(Qt::transparent);
        // A new picture drops the old canvas, so the next canvas is made for the new picture.
        canvas_.reset();
    }
    if (!canvas_)
        canvas_ = std::make_unique<TCanvas>(&picture_, [this] { pictureChanged(); });
    return canvas_.get();
}

void TImage::SetAutoSize(bool autoSize)
{
    autoSize_ = autoSize;
    pictureChanged();
}

void TImage::SetTransparent(bool transparent)
{
    transparent_ = transparent;
    update();
}

void TImage::Click()
{
    Fire(this, OnClick, this);
}

void TImage::pictureChanged()
{
    // With auto-size on, the control takes the picture's size. For example, a 48 x 20 picture
    // makes the control 48 x 20.
    if (autoSize_ && !picture_.isNull() && size() != picture_.size())
        SetBounds(Left(), Top(), picture_.width(), picture_.height());
    update();
}

void TImage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (!transparent_)
        p.fillRect(rect(), palette().window());
    if (!picture_.isNull())
        p.drawImage(0, 0, picture_);
}

void TImage::mouseReleaseEvent(QMouseEvent *event)
{
    // A press that is dragged out before release clicks nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Click();
}

// ---------------------------------------------------------------------------------------------
// TSpeedButton

TSpeedButton::TSpeedButton(QWidget *parent) : TControlOf<QToolButton>(parent), TCaptioned(this)
{
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    setFocusPolicy(Qt::NoFocus);
    connect(this, &QToolButton::clicked, this, [this] { Fire(this, OnClick, this); });
}

void TSpeedButton::SetGroupIndex(int index)
{
    groupIndex_ = index;
    // Only a button in a group can be checked.
    setCheckable(grouped());
}

void TSpeedButton::SetDown(bool down)
{
    // Ungrouped buttons never stay down.
    if (!grouped())
        return;
    setChecked(down);
    // Pressing a button down releases the others in its group.
    if (down)
        releaseOthers();
}

void TSpeedButton::Click()
{
    click();
}

// This replaces the toolkit's toggling. A button that is up goes down and releases its group. A
// button that is down goes up only when all may be up.
void TSpeedButton::nextCheckState()
{
    if (!grouped())
        return;
    if (!isChecked())
        SetDown(true);
    else if (allowAllUp_)
        SetDown(false);
}

bool TSpeedButton::CaptionRoom(QString &text, int &width) const
{
    text = withoutAccelerators(this->text());
    // Eight pixels are kept off the contents width for the label's margins.
    width = contentsRect().width() - 8;
    return true;
}

void TSpeedButton::paintEvent(QPaintEvent *)
{
    QStylePainter p(this);
    QStyleOptionToolButton opt;
    initStyleOption(&opt);
    opt.font = CaptionFont(this);
    if (!autoRaise()) {
        p.drawComplexControl(QStyle::CC_ToolButton, opt);
        return;
    }
    // Flat: no face of its own, a thin lowered frame while pressed and a raised one under the
    // mouse. The style draws a pressed flat button as a pressed raised one, which would hide the
    // heartbeat of the pressed "Aktiv" button.
    if (isDown() || isChecked())
        qDrawShadeRect(&p, rect(), palette(), true, 1);
    else if (isEnabled() && (opt.state & QStyle::State_MouseOver))
        qDrawShadeRect(&p, rect(), palette(), false, 1);
    p.drawControl(QStyle::CE_ToolButtonLabel, opt);
}

void TSpeedButton::releaseOthers()
{
    if (!parentWidget())
        return;
    // Only siblings under the same parent with the same group index are released. setChecked is
    // used rather than SetDown, so no release cascades.
    for (QObject *o : parentWidget()->children())
        if (auto *other = dynamic_cast<TSpeedButton *>(o); other && other != this && other->groupIndex_ == groupIndex_)
            other->setChecked(false);
}

} // namespace vcl
