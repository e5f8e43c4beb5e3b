// The main form's actions: starting an entry's file, shutting the computer down, the system's
// text for the last error, the failure mail and the manual start button.
#include "Ukadenzor.h"

QString TfrmKadenzor::StartEntryFile()
{
    return QStringLiteral("OK");
}

QString TfrmKadenzor::ShutdownComputer(bool Restart, bool Forced, bool PowerOff)
{
    return QStringLiteral("OK");
}

QString TfrmKadenzor::LastErrorText()
{
    return QString();
}

void TfrmKadenzor::SendErrorMail(const QString &Subject, const QString &Body, const QString &FromName,
                                 const QString &FromAdress, const QString &ToName, const QString &ToAdress,
                                 const QString &AttachedFileName, const QString &DisplayFileName, bool ShowDialog,
                                 QString &Result)
{
}

void TfrmKadenzor::btnStartenClick(TObject *Sender)
{
}
