// The main form's handlers around the window's life: the question before closing, the closing
// steps, the end of the session, the tray menu, minimising to the tray, help and the log window.
#include "Ukadenzor.h"

#include "logviewer/UfrmLog.h"

#include "htmlhelp/HtmlHelp.h"

void TfrmKadenzor::FormCloseQuery(TObject *Sender, bool &CanClose)
{
    if (SessionEnding) {
        CanClose = true;
        return;
    }
    const QString question =
        QStringLiteral("Wirklich beenden ?\n\rWenn Sie beenden werden keine Programme mehr gestartet.");
    CanClose = vcl::Application->MessageBox(question, QStringLiteral("Beenden"), vcl::MB_OKCANCEL) == vcl::IDOK;
}

void TfrmKadenzor::FormClose(TObject *Sender, vcl::TCloseAction &Action)
{
    Tray->SetEnabled(false);
    // Releasing the hook gives the application its previous help handler back.
    delete HelpHook;
    HelpHook = nullptr;
    // Without the help library no help window can be open, and there is nothing to call.
    if (htmlhelp::HelpLibraryLoaded())
        htmlhelp::HtmlHelpA(nullptr, nullptr, htmlhelp::HH_CLOSE_ALL, 0);
}

void TfrmKadenzor::shutdown(win32::TMessage &Msg)
{
    // Set for good: if the end of the session is called off, a later close asks nothing either.
    // The form's own answer then finds the close allowed; the window stays as it is, and when the
    // session ends the message loop stops without the closing steps.
    SessionEnding = true;
    DefaultHandler(Msg);
}

void TfrmKadenzor::Button2Click(TObject *Sender)
{
    if (!frmLog)
        vcl::CreateForm<TfrmLog>(this, &frmLog);
    frmLog->Show();
}

void TfrmKadenzor::Beenden1Click(TObject *Sender)
{
    Close();
}

void TfrmKadenzor::Wiederherstellen1Click(TObject *Sender)
{
    Tray->RestoreApp();
}

void TfrmKadenzor::TrayMinimizeApp(TObject *Sender)
{
    // An open edit holds the row's lock, which keeps the tick away from the row while the
    // window is out of sight. A new row is left to the user.
    if (tblTimer->State() == db::dsEdit)
        tblTimer->Post();
}

void TfrmKadenzor::btnHelpClick(TObject *Sender)
{
    // No hook when the start-up ended before it set help up.
    if (HelpHook)
        HelpHook->HelpContext(1);
}
