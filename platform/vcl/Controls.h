// What every control shares: the properties the forms set (name, bounds, visibility, hint, help
// context, alignment, font, colour), the alignment of children inside forms and panels, and the
// drag-and-drop vocabulary (dragging a control's own rows, and files dropped from outside).
#pragma once

#include "Classes.h"
#include "Graphics.h"
#include "win32/Win32Types.h"

#include <QWidget>
#include <memory>

class QMimeData;

namespace vcl {

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };
// Borders of forms; controls use bsNone and bsSingle.
enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
using TBorderStyle = TFormBorderStyle;

enum TDragState { dsDragEnter, dsDragLeave, dsDragMove };
enum TDragMode { dmManual, dmAutomatic };
using TDragOverEvent =
    std::function<void(TObject *Sender, TObject *Source, int X, int Y, TDragState State, bool &Accept)>;
using TDragDropEvent = std::function<void(TObject *Sender, TObject *Source, int X, int Y)>;

// Property helpers that work on any widget; the control classes below use them.
namespace control {
// The control's own Visible flag: true unless it was hidden, even while its window is not shown.
bool Visible(const QWidget *w);
void SetVisible(QWidget *w, bool visible);
TAlign Align(const QWidget *w);
void SetAlign(QWidget *w, TAlign align);
// Places the aligned children of a form or panel: top and bottom bars first, then left and right
// ones, then the one that fills the rest. Bars stack in the order of their described positions;
// among equal positions the one created first lies nearer the top (or the left).
void AlignChildren(QWidget *container);
// Bounds as the description gives them; the position is also the control's place among the
// bars of its alignment.
void SetBounds(QWidget *w, int left, int top, int width, int height);
void SetSize(QWidget *w, int width, int height);
void RealignParent(QWidget *w);
QString Hint(const QWidget *w);
void SetHint(QWidget *w, const QString &hint);
bool ShowHint(const QWidget *w);
void SetShowHint(QWidget *w, bool show);
int HelpContext(const QWidget *w);
void SetHelpContext(QWidget *w, int context);
// The help context of w or of the nearest parent that has one; 0 when none has.
int EffectiveHelpContext(const QWidget *w);
void SetColor(QWidget *w, TColor color);
} // namespace control

// The mime data of a drag that a control starts of its own rows (drag mode automatic), and the
// control that started it. Such drags never leave the program.
QMimeData *NewControlDragData(TObject *source);
TObject *ControlDragSource(const QMimeData *data);

// Registers a window as a target for files dropped from outside: a drop of local files on it then
// becomes a WM_DROPFILES message (see the grid's WindowProc).
void DragAcceptFiles(win32::HWND window, bool accept);
bool AcceptsFiles(const QWidget *window);

// The common properties, mixed into a Qt widget class.
template <class W> class TControlOf : public W {
public:
    template <class... A> explicit TControlOf(A &&...args) : W(std::forward<A>(args)...)
    {
        // Controls are visible unless described otherwise, also when added to a shown window.
        if (QWidget *p = this->parentWidget(); p && p->isVisible() && !this->isWindow())
            this->show();
    }

    void SetName(const QString &name) { this->setObjectName(name); }

    int Left() const { return this->x(); }
    int Top() const { return this->y(); }
    int Width() const { return this->width(); }
    int Height() const { return this->height(); }
    void SetLeft(int v) { SetBounds(v, Top(), Width(), Height()); }
    void SetTop(int v) { SetBounds(Left(), v, Width(), Height()); }
    void SetWidth(int v) { control::SetSize(this, v, Height()); }
    void SetHeight(int v) { control::SetSize(this, Width(), v); }
    void SetBounds(int left, int top, int width, int height) { control::SetBounds(this, left, top, width, height); }

    bool Visible() const { return control::Visible(this); }
    void SetVisible(bool visible) { control::SetVisible(this, visible); }
    void SetEnabled(bool enabled) { this->setEnabled(enabled); }

    void SetHint(const QString &hint) { control::SetHint(this, hint); }
    void SetShowHint(bool show) { control::SetShowHint(this, show); }
    void SetHelpContext(int context) { control::SetHelpContext(this, context); }

    void SetAlign(TAlign align) { control::SetAlign(this, align); }
    void SetColor(TColor color) { control::SetColor(this, color); }
    TFont *Font()
    {
        if (!font_)
            font_ = std::make_unique<TFont>(this);
        return font_.get();
    }

    void SetTabStop(bool stop) { this->setFocusPolicy(stop ? Qt::StrongFocus : Qt::NoFocus); }

private:
    std::unique_ptr<TFont> font_;
};

} // namespace vcl
