// The data source, data links and the record navigator.
#include "DataControls.h"

#include "Dialogs.h"
#include "rtl/Messages.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace vcl {

// ---------------------------------------------------------------------------------------------
// TDataLink

TDataLink::~TDataLink()
{
    // Only leaves the source: the control that would be told is already gone.
    unlink();
}

// Removes every entry of this link from the source's list with erase-remove and forgets the
// source, without calling ActiveChanged, so the destructor can use it while the derived control is
// already gone.
void TDataLink::unlink()
{
    if (source_)
        source_->links_.erase(std::remove(source_->links_.begin(), source_->links_.end(), this), source_->links_.end());
    source_ = nullptr;
}

// Re-setting the same source returns early without a notification; otherwise the link leaves the
// old source, joins the new one, and always gets ActiveChanged, even when the new source is null.
void TDataLink::SetDataSource(TDataSource *source)
{
    if (source == source_)
        return;
    unlink();
    source_ = source;
    if (source_)
        source_->links_.push_back(this);
    ActiveChanged();
}

// Null both when no source is set and when the source has no data set.
db::TDataSet *TDataLink::LinkedDataSet() const
{
    return source_ ? source_->DataSet() : nullptr;
}

// ---------------------------------------------------------------------------------------------
// TDataSource

TDataSource::~TDataSource()
{
    // Stops observing first, so no data-set notification reaches links during teardown.
    if (dataSet_)
        dataSet_->RemoveObserver(this);
    dataSet_ = nullptr;
    // The list is copied and cleared before anyone is told. Each link then sees source_ null, so
    // its LinkedDataSet returns null inside ActiveChanged, and a SetDataSource call from there
    // cannot touch a list being iterated.
    const std::vector<TDataLink *> links = links_;
    links_.clear();
    for (TDataLink *link : links) {
        link->source_ = nullptr;
        link->ActiveChanged();
    }
}

// Moves the observer registration from the old data set to the new one, then tells every link and
// fires OnStateChange, including when the data set is cleared to null.
void TDataSource::SetDataSet(db::TDataSet *dataSet)
{
    if (dataSet == dataSet_)
        return;
    if (dataSet_)
        dataSet_->RemoveObserver(this);
    dataSet_ = dataSet;
    if (dataSet_)
        dataSet_->AddObserver(this);
    ActiveChanged();
}

// Iterates over a copy. Before each call it checks that the link is still in links_, so a link
// removed or destroyed by an earlier callback is skipped. A link added during the loop is first
// told at the next notification.
template <class F> void TDataSource::toLinks(F f)
{
    // A link may go away while it is told.
    const std::vector<TDataLink *> links = links_;
    for (TDataLink *link : links)
        if (std::find(links_.begin(), links_.end(), link) != links_.end())
            f(link);
}

// Each notification reaches the links first and the source's own event last, so handlers of
// OnStateChange or OnDataChange see controls already updated.
void TDataSource::ActiveChanged()
{
    toLinks([](TDataLink *l) { l->ActiveChanged(); });
    Fire(this, OnStateChange, this);
}

void TDataSource::DataSetChanged()
{
    toLinks([](TDataLink *l) { l->DataSetChanged(); });
    // A whole-set change and a scroll both report OnDataChange with a null field; only
    // RecordChanged passes the changed field.
    Fire(this, OnDataChange, this, nullptr);
}

void TDataSource::DataSetScrolled()
{
    toLinks([](TDataLink *l) { l->DataSetScrolled(); });
    Fire(this, OnDataChange, this, nullptr);
}

void TDataSource::RecordChanged(db::TField *field)
{
    toLinks([field](TDataLink *l) { l->RecordChanged(field); });
    Fire(this, OnDataChange, this, field);
}

void TDataSource::EditingChanged()
{
    toLinks([](TDataLink *l) { l->EditingChanged(); });
    Fire(this, OnStateChange, this);
}

// No event fires here; only the links are asked to write their values back.
void TDataSource::UpdateData()
{
    // A control's error here (text that is no valid value) stops the post that asked.
    toLinks([](TDataLink *l) { l->UpdateData(); });
}

// ---------------------------------------------------------------------------------------------
// TDBNavigator

namespace {

// Indexed by TNavigateBtn, so the order must match the enum's ten values.
const char *const kHints[10] = {"Erster Datensatz",     "Vorheriger Datensatz", "Nächster Datensatz",
                                "Letzter Datensatz",    "Datensatz einfügen",   "Datensatz löschen",
                                "Datensatz bearbeiten", "Übernehmen",           "Bearbeiten abbrechen",
                                "Daten aktualisieren"};

// The buttons' pictures, drawn so that they stay sharp at every size.
QIcon glyph(TNavigateBtn button, const QColor &ink)
{
    // All coordinates are in this 16-by-16 space. The triangle helper draws a shape 5 wide between
    // y 3.5 and 12.5, pointing at y 8, with x as its left edge. For nbFirst the bar covers x 4 to
    // 5.6 and the triangle x 6.5 to 11.5.
    const int s = 16;
    QPixmap pm(s, s);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    auto triangle = [&](double x, bool left) {
        QPainterPath path;
        if (left) {
            path.moveTo(x + 5, 3.5);
            path.lineTo(x, 8);
            path.lineTo(x + 5, 12.5);
        } else {
            path.moveTo(x, 3.5);
            path.lineTo(x + 5, 8);
            path.lineTo(x, 12.5);
        }
        path.closeSubpath();
        p.drawPath(path);
    };
    switch (button) {
    case nbFirst:
        p.drawRect(QRectF(4, 3.5, 1.6, 9));
        triangle(6.5, true);
        break;
    case nbPrior: triangle(5.5, true); break;
    case nbNext: triangle(5.5, false); break;
    case nbLast:
        triangle(4.5, false);
        p.drawRect(QRectF(10.4, 3.5, 1.6, 9));
        break;
    case nbInsert:
        p.drawRect(QRectF(3, 7, 10, 2));
        p.drawRect(QRectF(7, 3, 2, 10));
        break;
    case nbDelete: p.drawRect(QRectF(3, 7, 10, 2)); break;
    case nbEdit: {
        QPainterPath path;
        path.moveTo(3, 11);
        path.lineTo(8, 4);
        path.lineTo(13, 11);
        path.closeSubpath();
        p.drawPath(path);
        break;
    }
    case nbPost: {
        QPen pen(ink, 2);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF({QPointF(3, 8.5), QPointF(6.5, 12), QPointF(13, 4)}));
        break;
    }
    case nbCancel: {
        QPen pen(ink, 2);
        p.setPen(pen);
        p.drawLine(QPointF(4, 4), QPointF(12, 12));
        p.drawLine(QPointF(12, 4), QPointF(4, 12));
        break;
    }
    case nbRefresh: {
        QPen pen(ink, 1.8);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // Angles are in sixteenths of a degree. The arc starts at 60° and runs 280°, leaving a gap
        // near the top right where the arrow head is drawn.
        p.drawArc(QRectF(3.5, 3.5, 9, 9), 60 * 16, 280 * 16);
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        QPainterPath head;
        head.moveTo(10, 1.5);
        head.lineTo(13.5, 4.8);
        head.lineTo(9, 6.2);
        head.closeSubpath();
        p.drawPath(head);
        break;
    }
    }
    return QIcon(pm);
}

} // namespace

// Buttons are created in enum order, so index i is the TNavigateBtn with value i. The icon colour
// is taken from the palette once, here.
TDBNavigator::TDBNavigator(QWidget *parent) : TControlOf<QWidget>(parent)
{
    for (int i = 0; i < 10; ++i) {
        auto *b = new QToolButton(this);
        const auto which = static_cast<TNavigateBtn>(i);
        b->setIcon(glyph(which, palette().color(QPalette::ButtonText)));
        b->setToolTip(QString::fromUtf8(kHints[i]));
        b->setFocusPolicy(Qt::NoFocus);
        connect(b, &QToolButton::clicked, this, [this, which] { BtnClick(which); });
        buttons_[static_cast<size_t>(i)] = b;
    }
    // No source is linked yet, so the data set is null and all ten buttons start disabled.
    updateButtons();
}

QString TDBNavigator::ButtonHint(TNavigateBtn button) const
{
    // The button must be one of the ten enum values; it indexes the table directly.
    return QString::fromUtf8(kHints[button]);
}

void TDBNavigator::SetVisibleButtons(TButtonSet buttons)
{
    visible_ = buttons;
    for (int i = 0; i < 10; ++i)
        buttons_[static_cast<size_t>(i)]->setVisible(buttons.Contains(static_cast<TNavigateBtn>(i)));
    // Hidden buttons get no new geometry; only the visible ones share the width.
    layoutButtons();
}

void TDBNavigator::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutButtons();
}

void TDBNavigator::layoutButtons()
{
    std::vector<QToolButton *> shown;
    for (int i = 0; i < 10; ++i)
        if (visible_.Contains(static_cast<TNavigateBtn>(i)))
            shown.push_back(buttons_[static_cast<size_t>(i)]);
    // Returning early when no button is shown also avoids dividing by zero below.
    if (shown.empty())
        return;
    // Equal widths; the pixels left over go to the first buttons.
    const int n = static_cast<int>(shown.size());
    // Example: a width of 103 with 10 buttons gives w = 10 and extra = 3. The post-decrement gives
    // the first three buttons 11 pixels and the rest 10, so x ends at exactly 103.
    const int w = width() / n;
    int extra = width() - w * n;
    int x = 0;
    for (QToolButton *b : shown) {
        const int bw = w + (extra-- > 0 ? 1 : 0);
        b->setGeometry(x, 0, bw, height());
        x += bw;
    }
}

void TDBNavigator::updateButtons()
{
    // On the first row Bof holds, so First and Prior are disabled. An inactive set counts as
    // empty. Edit is off while editing, Post and Cancel are on only then, and Insert stays enabled
    // during an edit.
    const db::TDataSet *ds = LinkedDataSet();
    const bool active = ds && ds->Active();
    const bool editing = active && (ds->State() == db::dsEdit || ds->State() == db::dsInsert);
    const bool empty = !active || ds->IsEmpty();
    const bool up = active && !ds->Bof();
    const bool down = active && !ds->Eof();
    buttons_[nbFirst]->setEnabled(up);
    buttons_[nbPrior]->setEnabled(up);
    buttons_[nbNext]->setEnabled(down);
    buttons_[nbLast]->setEnabled(down);
    buttons_[nbInsert]->setEnabled(active);
    buttons_[nbDelete]->setEnabled(active && !empty);
    buttons_[nbEdit]->setEnabled(active && !editing);
    buttons_[nbPost]->setEnabled(editing);
    buttons_[nbCancel]->setEnabled(editing);
    buttons_[nbRefresh]->setEnabled(active);
}

void TDBNavigator::BtnClick(TNavigateBtn button)
{
    // OnClick fires only when Guarded returns true.
    if (Guarded(this, [&] { act(button); }))
        Fire(this, OnClick, this, button);
}

// The buttons' enabled states are not consulted, so BtnClick acts even for a disabled button.
// Without an active data set nothing happens.
void TDBNavigator::act(TNavigateBtn button)
{
    db::TDataSet *ds = LinkedDataSet();
    if (!ds || !ds->Active())
        return;
    switch (button) {
    case nbFirst: ds->First(); break;
    case nbPrior: ds->Prior(); break;
    case nbNext: ds->Next(); break;
    case nbLast: ds->Last(); break;
    case nbInsert: ds->Insert(); break;
    case nbDelete:
        // The callback returns true for every dialog answer except mrCancel; DeleteConfirmed
        // receives it as the confirmation.
        ds->DeleteConfirmed([this] {
            return MessageDlg(QString::fromUtf8(rtl::msg::DeleteRecordQuestion), mtConfirmation, mbOKCancel, 0) !=
                   mrCancel;
        });
        break;
    case nbEdit: ds->Edit(); break;
    case nbPost: ds->Post(); break;
    case nbCancel: ds->Cancel(); break;
    case nbRefresh: ds->Refresh(); break;
    }
}

} // namespace vcl
