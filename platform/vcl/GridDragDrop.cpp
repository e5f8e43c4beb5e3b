// The grid's drag and drop and its window procedure: dropped local files become a WM_DROPFILES
// message through WindowProc; a drag of the grid's own rows (or of another control) asks
// OnDragOver and ends in OnDragDrop.
#include "Grid.h"

#include "win32/Drop.h"

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

namespace vcl {

namespace {

QStringList localFiles(const QMimeData *data)
{
    QStringList files;
    if (!data || !data->hasUrls())
        return files;
    for (const QUrl &url : data->urls())
        if (url.isLocalFile())
            files << url.toLocalFile();
    return files;
}

} // namespace

bool TdxDBGrid::askDragOver(const QDropEvent *event, TDragState state)
{
    TObject *source = ControlDragSource(event->mimeData());
    if (!source || !OnDragOver)
        return false;
    const QPoint pos = event->position().toPoint();
    bool accept = true;
    if (!Fire(this, OnDragOver, this, source, pos.x(), pos.y(), state, accept))
        return false;
    return accept;
}

void TdxDBGrid::dragEnterEvent(QDragEnterEvent *event)
{
    if (AcceptsFiles(this) && !localFiles(event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
        return;
    }
    if (!ControlDragSource(event->mimeData())) {
        event->ignore();
        return;
    }
    event->accept(); // the grid follows the drag and answers each move
    if (askDragOver(event, dsDragEnter))
        event->acceptProposedAction();
}

void TdxDBGrid::dragMoveEvent(QDragMoveEvent *event)
{
    if (AcceptsFiles(this) && !localFiles(event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
        return;
    }
    if (askDragOver(event, dsDragMove))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TdxDBGrid::dragLeaveEvent(QDragLeaveEvent *event)
{
    event->accept();
}

void TdxDBGrid::dropEvent(QDropEvent *event)
{
    const QStringList files = localFiles(event->mimeData());
    if (AcceptsFiles(this) && !files.isEmpty()) {
        event->acceptProposedAction();
        win32::TMessage message;
        message.Msg = win32::WM_DROPFILES;
        message.WParam = win32::CreateDropHandle(files);
        Guarded(this, [&] { WindowProc(message); });
        return;
    }
    TObject *source = ControlDragSource(event->mimeData());
    if (!source) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    const QPoint pos = event->position().toPoint();
    Fire(this, OnDragDrop, this, source, pos.x(), pos.y());
}

void TdxDBGrid::DefaultWindowProc(win32::TMessage &message)
{
    // A drop nobody took is released here; releasing one twice does no harm.
    if (message.Msg == win32::WM_DROPFILES)
        win32::DragFinish(message.WParam);
}

win32::LRESULT TdxDBGrid::Perform(win32::UINT msg, win32::WPARAM wParam, win32::LPARAM lParam)
{
    win32::TMessage message;
    message.Msg = msg;
    message.WParam = wParam;
    message.LParam = lParam;
    WindowProc(message);
    return message.Result;
}

} // namespace vcl
