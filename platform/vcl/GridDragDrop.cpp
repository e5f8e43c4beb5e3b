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
#include <QSysInfo>
#include <QUrl>

namespace vcl {

namespace {

// The full paths of the dropped files on this computer. A URL of another scheme names no file; a
// file URL with another computer's name is no local file (read as a path, "//host/x" would be
// this computer's "/x"), and one without a full path would depend on the current folder.
QStringList localFiles(const QMimeData *data)
{
    QStringList files;
    if (!data || !data->hasUrls())
        return files;
    for (const QUrl &url : data->urls()) {
        if (!url.isLocalFile())
            continue;
        const QString host = url.host();
        if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0
            && host.compare(QSysInfo::machineHostName(), Qt::CaseInsensitive) != 0)
            continue;
        const QString path = url.path(QUrl::FullyDecoded);
        if (path.startsWith(QLatin1Char('/')))
            files << path;
    }
    return files;
}

// Dropped files are taken by name: the drop is a copy (or a link), never a move, after which the
// drag source would delete them.
bool acceptFileDrop(QDropEvent *event)
{
    if (event->possibleActions() & Qt::CopyAction)
        event->setDropAction(Qt::CopyAction);
    else if (event->possibleActions() & Qt::LinkAction)
        event->setDropAction(Qt::LinkAction);
    else
        return false;
    event->accept();
    return true;
}

bool isFileDrop(const QWidget *grid, const QDropEvent *event)
{
    return AcceptsFiles(grid) && !localFiles(event->mimeData()).isEmpty();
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
    if (isFileDrop(this, event)) {
        if (!acceptFileDrop(event))
            event->ignore();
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
    if (isFileDrop(this, event)) {
        if (!acceptFileDrop(event))
            event->ignore();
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
        if (!acceptFileDrop(event)) {
            event->ignore();
            return;
        }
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
