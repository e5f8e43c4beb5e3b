// Files dropped on the schedule grid: the hook on the grid's window procedure that passes a drop
// to the form, its removal when the form is destroyed, the drop itself, and the drag-over answers
// of the grid and the bottom panel.
#include "Ukadenzor.h"

#include "LongPaths.h"

#include "win32/Drop.h"

#include <QFileInfo>
#include <QScopeGuard>
#include <memory>

namespace {

// A dropped name that can become an entry: it is found and is a file. A link counts as what it
// points to; a folder, a name not found and a device, pipe or socket (nothing that could be
// started or opened as a document) do not count.
bool IsExistingFile(const QString &name)
{
    return QFileInfo(name).isFile();
}

} // namespace

void TfrmKadenzor::LBWindowProc(win32::TMessage &Message)
{
    if (Message.Msg == win32::WM_DROPFILES)
        WMDROPFILES(Message);
    // Every message, the drop included, goes on to the grid's own procedure.
    SavedGridWindowProc(Message);
}

void TfrmKadenzor::WMDROPFILES(win32::TMessage &Msg)
{
    const auto drop = static_cast<win32::HDROP>(Msg.WParam);
    // An error ends the drop and goes on to the default handler; the rows posted so far stay, and
    // the drop is released on that way out as well.
    const auto release = qScopeGuard([drop] { win32::DragFinish(drop); });

    QStringList tooLong; // refused, never stored cut; the other names are still taken
    const win32::UINT count = win32::DragQueryFileA(drop, 0xFFFFFFFFu, nullptr, 0);
    for (win32::UINT i = 0; i < count; ++i) {
        const win32::UINT length = win32::DragQueryFileA(drop, i, nullptr, 0);
        const auto buffer = std::make_unique<char[]>(length + 1);
        win32::DragQueryFileA(drop, i, buffer.get(), length + 1);
        const QString name = QString::fromUtf8(buffer.get());
        if (!IsExistingFile(name))
            continue;
        if (!FitsField(tblTimerPfad, name)) {
            tooLong << name;
            continue;
        }

        // Appending ends the grid's pending row first (posted when it holds changes); the new
        // row gets the insert defaults and is then made inactive, every day at 00:00.
        tblTimer->Append();
        tblTimerPfad->SetAsString(name);
        tblTimerWochentag->SetAsString(QStringLiteral("Jeden Tag"));
        tblTimerUhrzeit->SetAsDateTime(0);
        tblTimerAktiv->SetAsString(QStringLiteral("N"));
        // A start in the past: the post moves it on to the coming midnight.
        tblTimerStartzeit->SetAsDateTime(0);
        tblTimer->Post();
    }
    if (!tooLong.isEmpty())
        RefuseLongPaths(tooLong, tblTimerPfad->Size());
}

void TfrmKadenzor::FormDestroy(TObject *Sender)
{
    // Runs before the components are freed, so no message reaches a form half destroyed. When
    // the start-up ended before the hook was put in place there is nothing to give back, and an
    // empty procedure would break every later message to the grid.
    if (SavedGridWindowProc)
        dxDBGrid1->WindowProc = SavedGridWindowProc;
    vcl::DragAcceptFiles(dxDBGrid1, false);
}

// The grid's own rows may be dragged over the grid and the bottom panel; nothing takes them
// when they are let go.
void TfrmKadenzor::dxDBGrid1DragOver(TObject *Sender, TObject *Source, int X, int Y, vcl::TDragState State,
                                     bool &Accept)
{
    Accept = true;
}

void TfrmKadenzor::Panel1DragOver(TObject *Sender, TObject *Source, int X, int Y, vcl::TDragState State,
                                  bool &Accept)
{
}
