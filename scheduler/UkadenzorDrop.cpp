// Files dropped on the schedule grid: the hook on the grid's window procedure that passes a drop
// to the form, its removal when the form is destroyed, the drop itself, and the drag-over answers
// of the grid and the bottom panel.
#include "Ukadenzor.h"

void TfrmKadenzor::LBWindowProc(win32::TMessage &Message)
{
    if (Message.Msg == win32::WM_DROPFILES)
        WMDROPFILES(Message);
    // Every message, the drop included, goes on to the grid's own procedure, which also
    // releases a drop.
    SavedGridWindowProc(Message);
}

void TfrmKadenzor::WMDROPFILES(win32::TMessage &Msg)
{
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

void TfrmKadenzor::dxDBGrid1DragOver(TObject *Sender, TObject *Source, int X, int Y, vcl::TDragState State,
                                     bool &Accept)
{
}

void TfrmKadenzor::Panel1DragOver(TObject *Sender, TObject *Source, int X, int Y, vcl::TDragState State,
                                  bool &Accept)
{
}
