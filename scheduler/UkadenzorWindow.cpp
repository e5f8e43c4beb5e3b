// The main form's handlers around the window's life: the question before closing, the closing
// steps, the end of the session, the tray menu, minimising to the tray, help and the log window.
#include "Ukadenzor.h"

void TfrmKadenzor::FormCloseQuery(TObject *Sender, bool &CanClose)
{
}

void TfrmKadenzor::FormClose(TObject *Sender, vcl::TCloseAction &Action)
{
}

void TfrmKadenzor::shutdown(win32::TMessage &Msg)
{
    // Until the session-end steps exist, answer as a form without this handler does, so that
    // the program never holds up the end of the session.
    DefaultHandler(Msg);
}

void TfrmKadenzor::Button2Click(TObject *Sender)
{
}

void TfrmKadenzor::Beenden1Click(TObject *Sender)
{
}

void TfrmKadenzor::Wiederherstellen1Click(TObject *Sender)
{
}

void TfrmKadenzor::TrayMinimizeApp(TObject *Sender)
{
}

void TfrmKadenzor::btnHelpClick(TObject *Sender)
{
}
