// Control properties kept on the widgets themselves, the alignment of children, and the drag data.
#include "Controls.h"

#include "Forms.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <algorithm>
#include <vector>

namespace vcl {

namespace {
// These are names of dynamic properties that hold control state on the widget itself, so any
// QWidget can carry it without a subclass.
const char *const kAlign = "vclAlign";
const char *const kHint = "vclHint";
const char *const kShowHint = "vclShowHint";
const char *const kHelpContext = "vclHelpContext";
const char *const kAcceptFiles = "vclAcceptFiles";
const char *const kDesignPos = "vclDesignPos";
const char *const kDragFormat = "application/x-wendelmark-control-drag";

// This is the source of the last drag begun here. The QPointer turns null if that object is
// destroyed before the drop.
QPointer<QObject> &dragSource()
{
    static QPointer<QObject> source;
    return source;
}

void applyHint(QWidget *w)
{
    const bool show = control::ShowHint(w);
    const QString hint = control::Hint(w);
    // The tooltip is cleared while hints are off, but the hint text stays stored and returns when
    // they are turned on.
    w->setToolTip(show ? hint : QString());
    w->setToolTipDuration(Application->HintHidePause());
}
} // namespace

namespace control {

bool Visible(const QWidget *w)
{
    if (w->isWindow())
        return w->isVisible();
    // A child counts as visible unless it was hidden explicitly, even while its window is still
    // hidden, so alignment can place it before the first show.
    return !(w->testAttribute(Qt::WA_WState_ExplicitShowHide) && w->testAttribute(Qt::WA_WState_Hidden));
}

void SetVisible(QWidget *w, bool visible)
{
    // This is skipped only once visibility was set explicitly, so the first call always sets it
    // and marks it explicit.
    if (Visible(w) == visible && w->testAttribute(Qt::WA_WState_ExplicitShowHide))
        return;
    w->setVisible(visible);
    RealignParent(w);
}

TAlign Align(const QWidget *w)
{
    return static_cast<TAlign>(w->property(kAlign).toInt());
}

void SetAlign(QWidget *w, TAlign align)
{
    w->setProperty(kAlign, static_cast<int>(align));
    RealignParent(w);
}

void RealignParent(QWidget *w)
{
    if (!w->isWindow() && w->parentWidget())
        AlignChildren(w->parentWidget());
}

void AlignChildren(QWidget *container)
{
    // Containers nested more than five calls deep return at once and are not aligned in that pass.
    static thread_local int depth = 0;
    if (depth > 4)
        return;
    ++depth;
    std::vector<QWidget *> top, bottom, left, right, client;
    for (QObject *o : container->children()) {
        auto *w = qobject_cast<QWidget *>(o);
        if (!w || w->isWindow() || !Visible(w))
            continue;
        switch (Align(w)) {
        case alTop: top.push_back(w); break;
        case alBottom: bottom.push_back(w); break;
        case alLeft: left.push_back(w); break;
        case alRight: right.push_back(w); break;
        case alClient: client.push_back(w); break;
        case alNone: break;
        }
    }
    auto designed = [](QWidget *w) {
        const QVariant v = w->property(kDesignPos);
        return v.isValid() ? v.toPoint() : QPoint();
    };
    auto byTop = [&](QWidget *a, QWidget *b) { return designed(a).y() < designed(b).y(); };
    auto byLeft = [&](QWidget *a, QWidget *b) { return designed(a).x() < designed(b).x(); };
    // Edge widgets are ordered by the position SetBounds recorded. Widgets without one count as
    // 0,0 and keep their order among the children.
    std::stable_sort(top.begin(), top.end(), byTop);
    std::stable_sort(bottom.begin(), bottom.end(), byTop);
    std::stable_sort(left.begin(), left.end(), byLeft);
    std::stable_sort(right.begin(), right.end(), byLeft);
    // Example: contents 400 by 300 at 0,0, a top panel 30 high, a bottom one 20 high and a left
    // one 100 wide. The top panel takes rows 0 to 29, the bottom one rows 280 to 299, and the left
    // one x 0 to 99 over 250 rows from 30. A client widget then gets 300 by 250 at 100,30.
    QRect r = container->contentsRect();
    for (QWidget *w : top) {
        w->setGeometry(r.left(), r.top(), r.width(), w->height());
        r.setTop(r.top() + w->height());
    }
    // Going in reverse puts the lowest-designed widget at the very bottom. The right group is
    // walked the same way, so the rightmost-designed widget lands at the right edge.
    for (auto it = bottom.rbegin(); it != bottom.rend(); ++it) {
        QWidget *w = *it;
        w->setGeometry(r.left(), r.bottom() + 1 - w->height(), r.width(), w->height());
        r.setBottom(r.bottom() - w->height());
    }
    for (QWidget *w : left) {
        // Heights and widths are clamped at 0 when the edge widgets overfill the container.
        w->setGeometry(r.left(), r.top(), w->width(), std::max(0, r.height()));
        r.setLeft(r.left() + w->width());
    }
    for (auto it = right.rbegin(); it != right.rend(); ++it) {
        QWidget *w = *it;
        w->setGeometry(r.right() + 1 - w->width(), r.top(), w->width(), std::max(0, r.height()));
        r.setRight(r.right() - w->width());
    }
    for (QWidget *w : client)
        w->setGeometry(r.left(), r.top(), std::max(0, r.width()), std::max(0, r.height()));
    // A hidden window gets no resize events; its aligned panels are placed inside at once.
    for (auto *group : {&top, &bottom, &left, &right, &client})
        for (QWidget *w : *group)
            AlignChildren(w);
    --depth;
}

void SetBounds(QWidget *w, int left, int top, int width, int height)
{
    w->setProperty(kDesignPos, QPoint(left, top));
    w->setGeometry(left, top, width, height);
    RealignParent(w);
    // This makes w's own aligned children follow its new size.
    AlignChildren(w);
}

void SetSize(QWidget *w, int width, int height)
{
    w->resize(width, height);
    RealignParent(w);
    AlignChildren(w);
}

QString Hint(const QWidget *w)
{
    return w->property(kHint).toString();
}

void SetHint(QWidget *w, const QString &hint)
{
    w->setProperty(kHint, hint);
    applyHint(w);
}

bool ShowHint(const QWidget *w)
{
    const QVariant v = w->property(kShowHint);
    // Hints show unless they were turned off.
    return v.isValid() ? v.toBool() : true;
}

void SetShowHint(QWidget *w, bool show)
{
    w->setProperty(kShowHint, show);
    applyHint(w);
}

int HelpContext(const QWidget *w)
{
    return w->property(kHelpContext).toInt();
}

void SetHelpContext(QWidget *w, int context)
{
    w->setProperty(kHelpContext, context);
}

int EffectiveHelpContext(const QWidget *w)
{
    // Returns the nearest nonzero context going up the parents, or 0 when none has one.
    for (; w; w = w->parentWidget())
        if (const int c = HelpContext(w))
            return c;
    return 0;
}

void SetColor(QWidget *w, TColor color)
{
    const QColor c = ToQColor(color);
    if (!c.isValid())
        return;
    // An editor's colour is the ground it shows its text on; any other control's is its own
    // background, which the controls on it share, while editors and grids keep their own.
    const bool editor = qobject_cast<QLineEdit *>(w) || qobject_cast<QAbstractSpinBox *>(w) ||
                        qobject_cast<QAbstractItemView *>(w) || qobject_cast<QComboBox *>(w);
    QPalette pal = w->palette();
    pal.setColor(editor ? QPalette::Base : QPalette::Window, c);
    w->setPalette(pal);
    // Without background fill, the Window colour would not be painted on a child widget.
    if (!editor)
        w->setAutoFillBackground(true);
}

} // namespace control

QMimeData *NewControlDragData(TObject *source)
{
    dragSource() = source;
    auto *data = new QMimeData;
    // The payload is the process id, so a drop with this format from another process is not taken
    // as a local control.
    data->setData(QString::fromLatin1(kDragFormat), QByteArray::number(QCoreApplication::applicationPid()));
    return data;
}

TObject *ControlDragSource(const QMimeData *data)
{
    if (!data || !data->hasFormat(QString::fromLatin1(kDragFormat)))
        return nullptr;
    if (data->data(QString::fromLatin1(kDragFormat)) != QByteArray::number(QCoreApplication::applicationPid()))
        return nullptr;
    // This is null when the source object has been destroyed.
    return dragSource().data();
}

void DragAcceptFiles(win32::HWND window, bool accept)
{
    if (!window)
        return;
    window->setProperty(kAcceptFiles, accept);
    // Turning acceptance off only clears the property; the widget's drop acceptance stays as it
    // was, while AcceptsFiles reports false.
    if (accept)
        window->setAcceptDrops(true);
}

bool AcceptsFiles(const QWidget *window)
{
    return window && window->property(kAcceptFiles).toBool();
}

} // namespace vcl
