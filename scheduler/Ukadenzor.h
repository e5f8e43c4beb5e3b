// The main window TfrmKadenzor: the schedule grid with its drop-down editors, the command and
// settings panel, the two sessions and three table objects, the tick's timer, the tray icon, the
// file dialog, and every handler bound to them. The form description lives in UkadenzorForm.cpp;
// the handlers live in one file per subject (Ukadenzor*.cpp).
#pragma once

#include "db/DBISAM.h"
#include "rtl/DateTime.h"
#include "vcl/CheckList.h"
#include "vcl/DataControls.h"
#include "vcl/Dialogs.h"
#include "vcl/Editors.h"
#include "vcl/Forms.h"
#include "vcl/Grid.h"
#include "vcl/Images.h"
#include "vcl/Menus.h"
#include "vcl/StdControls.h"
#include "vcl/Timer.h"
#include "vcl/TrayIcon.h"
#include "win32/Win32Types.h"

#include <QString>
#include <cstdint>
#include <memory>

namespace htmlhelp {
class THookHelpSystem;
}
namespace mapi {
class MailOutbox;
}

class TfrmKadenzor : public vcl::TForm {
public:
    // Builds the window from its description (UkadenzorForm.cpp). Create it with
    // Application->CreateForm (or vcl::CreateForm), destroy it with Free.
    explicit TfrmKadenzor(QWidget *owner);
    ~TfrmKadenzor() override;

    using TObject = vcl::TObject;

    // ---- components, in the order of the description ----
    // Database sessions and table objects with their field objects.
    db::TDBISAMSession *DBISAMSession1;
    db::TDBISAMSession *DBISAMSession2;
    db::TDBISAMTable *tblTimer;
    db::TField *tblTimerID;
    db::TField *tblTimerWochentag;
    db::TField *tblTimerUhrzeit;
    db::TField *tblTimerAktiv;
    db::TField *tblTimerStartzeit;
    db::TField *tblTimerIntervall;
    db::TField *tblTimerWindowState;
    db::TField *tblTimerParamter;
    db::TField *tblTimeroperation;
    db::TField *tblTimerPfad;
    db::TField *tblTimernacholen;
    db::TDBISAMTable *tblTimer2;
    db::TField *tblTimer2ID;
    db::TField *tblTimer2Wochentag;
    db::TField *tblTimer2Uhrzeit;
    db::TField *tblTimer2Aktiv;
    db::TField *tblTimer2Startzeit;
    db::TField *tblTimer2Intervall;
    db::TField *tblTimer2WindowState;
    db::TField *tblTimer2Paramter;
    db::TField *tblTimer2operation;
    db::TField *tblTimer2Pfad;
    db::TField *tblTimer2nacholen;
    db::TDBISAMTable *tblLog;
    db::TField *tblLogID;
    db::TField *tblLogPfad;
    db::TField *tblLogFehler;
    db::TField *tblLogZeit;
    vcl::TDataSource *DataSource1;

    // The schedule grid and its columns, in display order.
    vcl::TdxDBGrid *dxDBGrid1;
    vcl::TdxDBGridMaskColumn *dxDBGrid1ID;
    vcl::TdxDBGridPopupColumn *dxDBGrid1Wochentag;
    vcl::TdxDBGridTimeColumn *dxDBGrid1Uhrzeit;
    vcl::TdxDBGridButtonColumn *dxDBGrid1Pfad;
    vcl::TdxDBGridColumn *dxDBGrid1Parameter;
    vcl::TdxDBGridCheckColumn *dxDBGrid1Intervall;
    vcl::TdxDBGridCheckColumn *dxDBGrid1Nachholen;
    vcl::TdxDBGridCheckColumn *dxDBGrid1Aktiv;
    vcl::TdxDBGridPopupColumn *dxDBGrid1Startzeit;
    vcl::TdxDBGridPickColumn *dxDBGrid1WindowState;
    vcl::TDBNavigator *DBNavigator1;

    // The bottom panel.
    vcl::TPanel *Panel1;
    vcl::TButton *btnStarten;
    vcl::TButton *Button1;
    vcl::TButton *Button2;
    vcl::TCheckBox *chkminimized;
    vcl::TCheckBox *chkAktiviert;
    vcl::TCheckBox *chkAutostart;
    vcl::TdxEdit *edMail;
    vcl::TCheckBox *chkMail;
    vcl::TButton *btnHelp;
    vcl::TLabel *Label1;
    vcl::TImage *Image1;
    vcl::TSpeedButton *btnAktiv;

    // The hidden drop-down list and the two pop-ups of the grid.
    vcl::TListBox *ListBox;
    vcl::TRzCheckList *chkWochentag;
    vcl::TPanel *pnlZeit;
    vcl::TMonthCalendar *Calendar;
    vcl::TLabel *Label2;
    vcl::TdxTimeEdit *edZeit;
    vcl::TdxEditStyleController *dxEditStyleController1;

    // Tray icon, its menu and pictures; the tick's timer; the file dialog.
    vcl::TImageList *ImageList1;
    vcl::TPopupMenu *PopupMenu1;
    vcl::TMenuItem *Beenden1;
    vcl::TMenuItem *Wiederherstellen1;
    vcl::TRzTrayIcon *Tray;
    vcl::TTimer *Timer;
    vcl::TOpenDialog *OpenDialog;

    // ---- event handlers, as the description binds them ----
    // Start-up (Ukadenzor.cpp).
    void FormCreate(TObject *Sender);
    // Closing, tray, help and the log window (UkadenzorWindow.cpp).
    void FormCloseQuery(TObject *Sender, bool &CanClose);
    void FormClose(TObject *Sender, vcl::TCloseAction &Action);
    void Button2Click(TObject *Sender);
    void btnHelpClick(TObject *Sender);
    void TrayMinimizeApp(TObject *Sender);
    void Beenden1Click(TObject *Sender);
    void Wiederherstellen1Click(TObject *Sender);
    // Dropped files and the grid's window procedure (UkadenzorDrop.cpp).
    void FormDestroy(TObject *Sender);
    void dxDBGrid1DragOver(TObject *Sender, TObject *Source, int X, int Y, vcl::TDragState State, bool &Accept);
    void Panel1DragOver(TObject *Sender, TObject *Source, int X, int Y, vcl::TDragState State, bool &Accept);
    // Grid editing (UkadenzorGrid.cpp).
    void dxDBGrid1ChangeColumn(TObject *Sender, vcl::TdxTreeListNode *Node, int Column);
    void dxDBGrid1PfadButtonClick(TObject *Sender, int AbsoluteIndex);
    void dxDBGrid1PfadCustomDrawCell(TObject *Sender, QPainter *ACanvas, const QRect &ARect,
                                     vcl::TdxTreeListNode *ANode, vcl::TdxDBGridColumn *AColumn, bool ASelected,
                                     bool AFocused, bool ANewItemRow, QString &AText, vcl::TColor &AColor,
                                     vcl::TFont *AFont, Qt::Alignment &AAlignment, bool &ADone);
    void Button1Click(TObject *Sender);
    void ListBoxClick(TObject *Sender);
    void tblTimerAfterInsert(db::TDataSet *DataSet);
    void tblTimerBeforePost(db::TDataSet *DataSet);
    void tblTimerBeforeScroll(db::TDataSet *DataSet);
    // Weekday and start-time pop-ups (UkadenzorPopups.cpp).
    void dxDBGrid1WochentagInitPopup(TObject *Sender);
    void dxDBGrid1WochentagCloseUp(TObject *Sender, QString &Text, bool &Accept);
    void dxDBGrid1StartzeitInitPopup(TObject *Sender);
    void dxDBGrid1StartzeitCloseUp(TObject *Sender, QString &Text, bool &Accept);
    void chkWochentagChange(TObject *Sender, int Index, vcl::TCheckBoxState NewState);
    void edZeitValidate(TObject *Sender, QString &ErrorText, bool &Accept);
    // The scheduler tick, its switch and the error mark (UkadenzorTick.cpp).
    void TimerTimer(TObject *Sender);
    void btnAktivClick(TObject *Sender);
    void Image1Click(TObject *Sender);
    // Settings and autostart (UkadenzorSettings.cpp).
    void chkminimizedClick(TObject *Sender);
    void chkAktiviertClick(TObject *Sender);
    void chkAutostartClick(TObject *Sender);
    void chkMailClick(TObject *Sender);
    void edMailChange(TObject *Sender);
    // Manual start (UkadenzorActions.cpp).
    void btnStartenClick(TObject *Sender);

    // ---- window messages ----
    // WM_QUERYENDSESSION to the form (UkadenzorWindow.cpp).
    void shutdown(win32::TMessage &Msg);
    // WM_DROPFILES that reached the grid (UkadenzorDrop.cpp).
    void WMDROPFILES(win32::TMessage &Msg);
    // The grid's window procedure while the drop hook is in place (UkadenzorDrop.cpp).
    void LBWindowProc(win32::TMessage &Message);

    // ---- further operations ----
    // The next start of the current row of Table from Base (Ukadenzor.cpp).
    rtl::TDateTime CalcNextStart(db::TDataSet *Table, rtl::TDateTime Base);
    // Actions (UkadenzorActions.cpp): each gives "OK" or a failure text. SendErrorMail gives
    // "OK" once the mail is queued for sending; a mail that cannot go out gives its text at once.
    QString StartEntryFile();
    QString ShutdownComputer(bool Restart, bool Forced, bool PowerOff);
    QString LastErrorText();
    void SendErrorMail(const QString &Subject, const QString &Body, const QString &FromName,
                       const QString &FromAdress, const QString &ToName, const QString &ToAdress,
                       const QString &AttachedFileName, const QString &DisplayFileName, bool ShowDialog,
                       QString &Result);
    // Writes (Enable) or deletes the autostart value ValueName holding Path in double quotes
    // (UkadenzorSettings.cpp).
    void SetAutostart(const QString &Path, const QString &ValueName, bool Enable);

private:
    friend struct TfrmKadenzorTestAccess; // tests reach the private fields through it

    // The form description (UkadenzorForm.cpp).
    void CreateComponents();
    void BindEvents();
    // Opens Table; on any error shows Message, copies the table file to "<table name>.bak" and
    // repairs and opens it once more (Ukadenzor.cpp). Layout: the one the table is created with.
    void OpenWithRepair(db::TDBISAMTable *Table, const QString &Message, const db::TTableLayout &Layout);

    // The tick's own steps (UkadenzorTick.cpp). RefreshGridView rereads the grid's view unless
    // the user is still filling in its pending row; RecordFailure logs, mails and marks a failed
    // action, handing back the first error of writing the log; SwitchSchedulerOff is the switch's
    // off state.
    void RefreshGridView();
    void RecordFailure(const QString &Pfad, const QString &Result, QString &LogError);
    void SwitchSchedulerOff();

    QString ComputerName;
    bool SessionEnding = false;
    std::uint8_t ErrorFlag = 0;
    vcl::TWindowProcedure SavedGridWindowProc;
    // The grid's view missed a tick's refresh while its pending row could not be posted yet.
    bool GridRefreshOwed = false;
    // The log could not be written and the user has been told; cleared when a record is written.
    bool LogWriteFailureShown = false;

    // The sessions and table objects are no window components; the form owns them here. Sessions
    // are declared first so that they go last.
    std::unique_ptr<db::TDBISAMSession> ownedSession1_, ownedSession2_;
    std::unique_ptr<db::TDBISAMTable> ownedTimer_, ownedTimer2_, ownedLog_;

    // The failure mails go out through it, so that no window waits for the mail server. When the
    // form goes it hands over the mails still waiting.
    std::unique_ptr<mapi::MailOutbox> mailOutbox_;
};

// The one main form; set by the program block when it creates the form, before FormCreate runs.
extern TfrmKadenzor *frmKadenzor;

// The help hook, from FormCreate until FormClose releases it.
extern htmlhelp::THookHelpSystem *HelpHook;
