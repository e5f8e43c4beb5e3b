// The settings controls of the bottom panel: each writes its own key of Wendelmark.ini at the
// moment it changes; "Autostart" writes or deletes the autostart value.
#include "Ukadenzor.h"

#include "ProgramFolder.h"

#include "win32/IniFiles.h"
#include "win32/Registry.h"

namespace {

// Writes one key of section "App"; the settings file object goes whether the write succeeds or
// raises "nach %s kann nicht geschrieben werden".
void WriteAppKey(const QString &key, const QString &value)
{
    win32::TIniFile ini(ProgramFolder() + QStringLiteral("Wendelmark.ini"));
    ini.WriteString(QStringLiteral("App"), key, value);
}

QString Flag(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace

void TfrmKadenzor::chkminimizedClick(TObject *Sender)
{
    WriteAppKey(QStringLiteral("minimized"), Flag(chkminimized->Checked()));
}

void TfrmKadenzor::chkAktiviertClick(TObject *Sender)
{
    WriteAppKey(QStringLiteral("aktiviert"), Flag(chkAktiviert->Checked()));
}

void TfrmKadenzor::chkMailClick(TObject *Sender)
{
    WriteAppKey(QStringLiteral("mail"), Flag(chkMail->Checked()));
}

void TfrmKadenzor::edMailChange(TObject *Sender)
{
    // The whole text, untrimmed; an empty text is written as an empty value.
    WriteAppKey(QStringLiteral("mailadresse"), edMail->Text());
}

void TfrmKadenzor::chkAutostartClick(TObject *Sender)
{
    SetAutostart(ExecutablePath(), QStringLiteral("WendelMark"), chkAutostart->Checked());
}

void TfrmKadenzor::SetAutostart(const QString &Path, const QString &ValueName, bool Enable)
{
    win32::TRegistry registry; // closes its key and goes on every way out
    registry.SetRootKey(win32::HKEY_LOCAL_MACHINE);
    // Without write access there the key can be neither opened nor created: nothing happens.
    if (!registry.OpenKey(QStringLiteral("\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"), true))
        return;
    if (Enable)
        registry.WriteString(ValueName, QLatin1Char('"') + Path + QLatin1Char('"'));
    else
        registry.DeleteValue(ValueName);
    registry.CloseKey();
}
