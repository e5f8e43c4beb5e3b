// The log viewer and its form description. It has no table object of its own: it shows, refreshes
// and changes the main form's log table, to which the tick appends its failure records.
#include "UfrmLog.h"

#include "scheduler/Ukadenzor.h"

#include "vcl/Dialogs.h"

TfrmLog *frmLog = nullptr;

namespace {
const QString LogCaption = QStringLiteral("LogDB");
// While the log table is closed (the start-up could neither open nor repair it).
const QString ClosedLogCaption = QStringLiteral("LogDB - Logtabelle nicht geöffnet");
} // namespace

TfrmLog::TfrmLog(QWidget *owner) : vcl::TForm(owner)
{
    CreateComponents();
    ShowLogState();
}

TfrmLog::~TfrmLog()
{
    if (frmLog == this)
        frmLog = nullptr;
}

// ---- form description ----
// Components, their properties and event bindings, in pixels at 96 pixels per inch. The timer
// runs from here on, whether the window shows or not.
void TfrmLog::CreateComponents()
{
    using namespace vcl;
    SetName(QStringLiteral("frmLog"));
    SetCaption(LogCaption);
    SetBounds(271, 203, 556, 480);
    SetColor(clBtnFace);
    Font()->Set(QStringLiteral("MS Sans Serif"), -11);

    DBNavigator1 = new TDBNavigator(this);
    DBNavigator1->SetName(QStringLiteral("DBNavigator1"));
    DBNavigator1->SetBounds(0, 392, 548, 25);
    DBNavigator1->SetAlign(alBottom);
    DBNavigator1->SetVisibleButtons({nbFirst, nbPrior, nbNext, nbLast, nbDelete, nbRefresh});
    DBNavigator1->SetShowHint(true);

    Panel1 = new TPanel(this);
    Panel1->SetName(QStringLiteral("Panel1"));
    Panel1->SetBounds(0, 417, 548, 36);
    Panel1->SetAlign(alBottom);

    Button1 = new TButton(Panel1);
    Button1->SetName(QStringLiteral("Button1"));
    Button1->SetBounds(8, 4, 75, 25);
    Button1->SetCaption(QStringLiteral("Alle löschen"));
    Button1->OnClick = [this](TObject *Sender) { Button1Click(Sender); };

    dxDBGrid1 = new TdxDBGrid(this);
    dxDBGrid1->SetName(QStringLiteral("dxDBGrid1"));
    dxDBGrid1->SetBounds(0, 0, 548, 392);
    dxDBGrid1->SetAlign(alClient);
    dxDBGrid1->SetLookAndFeel(lfFlat);
    // Without edgoEditing no cell opens an editor; without edgoCanInsert and edgoCanAppend no
    // row is added.
    dxDBGrid1->SetOptionsBehavior({edgoAutoSort, edgoDragScroll, edgoEnterShowEditor, edgoImmediateEditor,
                                   edgoTabThrough, edgoVertThrough});
    dxDBGrid1->SetOptionsDB(
        {edgoCancelOnExit, edgoCanDelete, edgoCanNavigation, edgoConfirmDelete, edgoUseBookmarks});
    dxDBGrid1->SetOptionsView({edgoBandHeaderWidth, edgoPreview, edgoUseBitmap});
    dxDBGrid1->SetPreviewFieldName(QStringLiteral("Pfad"));

    auto column = [](auto *c, const char *name, const char *fieldName, int width) {
        c->SetName(QString::fromLatin1(name));
        c->SetFieldName(QString::fromLatin1(fieldName));
        c->SetWidth(width);
        return c;
    };
    dxDBGrid1ID = column(new TdxDBGridMaskColumn(dxDBGrid1), "dxDBGrid1ID", "ID", 49);
    dxDBGrid1ID->SetVisible(false);
    dxDBGrid1Pfad = column(new TdxDBGridMaskColumn(dxDBGrid1), "dxDBGrid1Pfad", "Pfad", 189);
    dxDBGrid1Fehler = column(new TdxDBGridMaskColumn(dxDBGrid1), "dxDBGrid1Fehler", "Fehler", 226);
    dxDBGrid1Zeit = column(new TdxDBGridDateColumn(dxDBGrid1), "dxDBGrid1Zeit", "Zeit", 113);

    DataSource1 = new TDataSource(this);
    DataSource1->SetName(QStringLiteral("DataSource1"));
    DataSource1->SetDataSet(frmKadenzor->tblLog);

    Timer1 = new TTimer(this);
    Timer1->SetName(QStringLiteral("Timer1"));
    Timer1->OnTimer = [this](TObject *Sender) { Timer1Timer(Sender); };

    // References to components described further down, as the description resolves them once
    // every component has been read.
    DBNavigator1->SetDataSource(DataSource1);
    dxDBGrid1->SetDataSource(DataSource1);
}
// ---- end of form description ----

void TfrmLog::Timer1Timer(TObject *Sender)
{
    // Runs every second for as long as the window exists, shown or hidden.
    ShowLogState();
    if (frmKadenzor->tblLog->Active())
        frmKadenzor->tblLog->Refresh();
}

void TfrmLog::Button1Click(TObject *Sender)
{
    // The engine empties the table at once; it needs the exclusive open that the start-up makes.
    const QString question = QStringLiteral("Wirklich alle Eintäge löschen?");
    if (vcl::MessageDlg(question, vcl::mtConfirmation, vcl::mbYesNo, 0) == vcl::mrYes)
        frmKadenzor->tblLog->EmptyTable();
}

void TfrmLog::ShowLogState()
{
    // A log table that the start-up could neither open nor repair stays closed for the whole run.
    // Refreshing it would raise the closed-table error every second; instead the caption says
    // once why the window is empty, and "Alle löschen" rests until there is a table to empty.
    const bool open = frmKadenzor->tblLog->Active();
    SetCaption(open ? LogCaption : ClosedLogCaption);
    Button1->SetEnabled(open);
}
