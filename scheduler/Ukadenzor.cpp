// The main form's start-up: making sure both tables exist, scaling to the screen, help, the drop
// hook, reading the settings and the autostart value, switching the scheduler, the computer's
// name, and opening the three tables with one repair each.
#include "Ukadenzor.h"

#include "NextStart.h"
#include "ProgramFolder.h"

#include "htmlhelp/HtmlHelp.h"
#include "tables/UtblTimer.h"
#include "tables/utbllog.h"
#include "win32/IniFiles.h"
#include "win32/Registry.h"
#include "win32/System.h"

#include <QDir>
#include <QFileInfo>
#include <memory>

htmlhelp::THookHelpSystem *HelpHook = nullptr;

namespace {

const QString RunKey = QStringLiteral("\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");

// Whether folder holds a file of that name; names match without regard to case, as on the
// system the tables were made for, and only a regular file counts (not a folder, FIFO or device).
bool FileExistsIn(const QString &folder, const QString &name)
{
    const QDir dir(folder);
    if (QFileInfo(dir.filePath(name)).isFile())
        return true;
    const QStringList entries = dir.entryList(QDir::Files | QDir::Hidden);
    for (const QString &entry : entries)
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

void TfrmKadenzor::FormCreate(TObject *Sender)
{
    // 1. The program folder.
    const QString folder = ProgramFolder();

    // 2. Both tables exist.
    if (!FileExistsIn(folder, QStringLiteral("timer.dat")))
        CreateTimerTable(folder);
    if (!FileExistsIn(folder, QStringLiteral("log.dat")))
        CreateLogTable(folder);

    // 3. Scale the window and five columns to the resolution: product first, quotient cut. A
    //    width read from the stored layout is already at this resolution (the grid keeps the
    //    resolution it was stored at): scaled again, it would grow at every start.
    const int ppi = PixelsPerInch();
    auto scaled = [ppi](int v) { return int(qint64(v) * ppi / 96); };
    SetWidth(scaled(Width()));
    SetHeight(scaled(Height()));
    for (vcl::TdxDBGridColumn *c : std::initializer_list<vcl::TdxDBGridColumn *>{
             dxDBGrid1Aktiv, dxDBGrid1Intervall, dxDBGrid1Uhrzeit, dxDBGrid1Pfad, dxDBGrid1Parameter})
        if (!c->WidthFromStoredLayout())
            c->SetWidth(scaled(c->Width()));

    // 4. Help on the program's help file; hints stay up for 20 seconds.
    HelpHook = new htmlhelp::THookHelpSystem(folder + QStringLiteral("Wendelmark.chm"), QString(),
                                             htmlhelp::THelpMode::HtmlHelpApi);
    vcl::Application->SetHintHidePause(20000);

    // 5. Drop hook: files dropped on the grid reach the form through LBWindowProc.
    SavedGridWindowProc = dxDBGrid1->WindowProc;
    dxDBGrid1->WindowProc = [this](win32::TMessage &Message) { LBWindowProc(Message); };
    vcl::DragAcceptFiles(dxDBGrid1, true);

    // 6. Settings. A control given another state runs its handler, which writes the value back;
    //    an error there ends the start-up. Both objects go on every way out.
    {
        const auto registry = std::make_unique<win32::TRegistry>();
        const auto ini = std::make_unique<win32::TIniFile>(folder + QStringLiteral("Wendelmark.ini"));

        registry->SetRootKey(win32::HKEY_LOCAL_MACHINE);
        registry->OpenKey(RunKey, false); // a key it does not reach reads as no value
        chkAutostart->SetChecked(!registry->ReadString(QStringLiteral("WendelMark")).isEmpty());

        const QString app = QStringLiteral("App");
        chkminimized->SetChecked(ini->ReadBool(app, QStringLiteral("minimized"), false));
        chkAktiviert->SetChecked(ini->ReadBool(app, QStringLiteral("aktiviert"), false));
        chkMail->SetChecked(ini->ReadBool(app, QStringLiteral("mail"), true));
        edMail->SetText(ini->ReadString(app, QStringLiteral("mailadresse"), QString()));

        if (chkminimized->Checked())
            SetWindowState(vcl::wsMinimized); // acted on when the message loop shows the form

        Timer->SetEnabled(chkAktiviert->Checked());
        if (!Timer->Enabled())
            btnAktivClick(this);
    }

    // 7. The computer's name for failure mails; empty when the system cannot tell it.
    {
        const auto buffer = std::make_unique<char[]>(200);
        win32::DWORD size = 200;
        if (win32::GetComputerNameA(buffer.get(), &size))
            ComputerName = QString::fromLocal8Bit(buffer.get());
    }

    // 8. The three table objects on their files: the schedule's two views (the grid's and the
    //    tick's) and the log; the grid's view and the log get one repair each.
    tblLog->TableName = folder + QStringLiteral("log.DAT");
    tblTimer->TableName = folder + QStringLiteral("Timer.DAT");
    OpenWithRepair(tblTimer, QStringLiteral("Timertabelle defekt. Es wird versucht die Tabelle zu reparieren."),
                   TimerTableLayout());
    tblTimer2->TableName = folder + QStringLiteral("Timer.DAT");
    tblTimer2->Open();
    OpenWithRepair(tblLog, QStringLiteral("Logtabelle defekt. Es wird versucht die Tabelle zu reparieren."),
                   LogTableLayout());
}

void TfrmKadenzor::OpenWithRepair(db::TDBISAMTable *Table, const QString &Message, const db::TTableLayout &Layout)
{
    try {
        Table->Open();
        return;
    } catch (...) {
        // Whatever the error, the table gets one repair.
    }
    vcl::ShowMessage(Message);
    // The copy is named after the table name as opened; its source is the file that name
    // reaches. A failed copy does not stop the repair.
    const QByteArray source = QFile::encodeName(Table->FullPath());
    const QByteArray backup = QFile::encodeName(Table->TableName + QStringLiteral(".bak"));
    win32::CopyFileA(source.constData(), backup.constData(), 0);
    // Errors from here on end the start-up. A file that has lost its own layout is read by the
    // layout the program creates the table with.
    Table->RepairTable(Layout);
    Table->Open();
}

rtl::TDateTime TfrmKadenzor::CalcNextStart(db::TDataSet *Table, rtl::TDateTime Base)
{
    return ::CalcNextStart(*Table, Base);
}
