// The main form's actions: starting an entry's file, shutting the computer down, the system's
// text for the last error, the failure mail and the manual start button. The work itself is in
// Actions.cpp; here the form supplies its rows and windows.
#include "Ukadenzor.h"

#include "Actions.h"

#include "vcl/Dialogs.h"

QString TfrmKadenzor::StartEntryFile()
{
    // Fields without a value read as empty texts.
    const QString path = tblTimer2Pfad->AsString();
    const QString parameters = tblTimer2Paramter->AsString();
    const QString windowState = tblTimer2WindowState->AsString();
    return actions::StartFile(this, path, parameters, windowState);
}

QString TfrmKadenzor::ShutdownComputer(bool Restart, bool Forced, bool PowerOff)
{
    return actions::ShutdownComputer(Restart, Forced, PowerOff);
}

QString TfrmKadenzor::LastErrorText()
{
    return actions::LastErrorText();
}

void TfrmKadenzor::SendErrorMail(const QString &Subject, const QString &Body, const QString &FromName,
                                 const QString &FromAdress, const QString &ToName, const QString &ToAdress,
                                 const QString &AttachedFileName, const QString &DisplayFileName, bool ShowDialog,
                                 QString &Result)
{
    // The mail client's dialog belongs to the application, not to this window; the application
    // object stands for the application's own window. The mail is queued, not waited for: the
    // tick does not read the result, and a slow mail server must not freeze the window.
    const auto applicationWindow = reinterpret_cast<std::uintptr_t>(vcl::Application.get());
    mapi::MailOutbox &outbox = *mailOutbox_;
    actions::SendMail(Subject, Body, FromName, FromAdress, ToName, ToAdress, AttachedFileName, DisplayFileName,
                      ShowDialog, Result, applicationWindow,
                      [&outbox](mapi::LHANDLE session, std::uintptr_t window, const mapi::MapiMessage *message,
                                mapi::FLAGS flags, mapi::ULONG reserved) {
                          return outbox.Send(session, window, message, flags, reserved);
                      });
}

void TfrmKadenzor::btnStartenClick(TObject *Sender)
{
    // The tick's view rereads the table only at each tick (with the scheduler off: never). Read
    // anew here, a row posted or changed in the grid since then starts as the grid shows it.
    if (tblTimer2->State() == db::dsBrowse)
        tblTimer2->Refresh();

    tblTimer2->First();
    bool found = false;
    while (!tblTimer2->Eof()) {
        if (tblTimerID->AsInteger() == tblTimer2ID->AsInteger()) {
            found = true;
            break;
        }
        tblTimer2->Next();
    }
    // Without the grid's row among the stored ones (a row still being inserted, an empty table)
    // the walk ends on some other entry: starting that would start the wrong file.
    if (!found) {
        if (tblTimer->State() != db::dsInsert && tblTimer->IsEmpty())
            vcl::ShowMessage(QStringLiteral("Es ist kein Eintrag ausgewählt."));
        else
            vcl::ShowMessage(QStringLiteral("Der Eintrag ist nicht gespeichert und kann nicht gestartet werden."));
        return;
    }

    const QString result = StartEntryFile();
    if (result != QLatin1String("OK"))
        vcl::ShowMessage(result);
}
