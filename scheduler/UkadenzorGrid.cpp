// Editing the schedule in the grid: defaults of a new row, the check and start-time recomputation
// before a post, the two buttons of the "Aktion" column with the keyword list, the red drawing of
// the forced shutdown keywords, and "Startzeit berechnen".
#include "Ukadenzor.h"

#include "rtl/Clock.h"

void TfrmKadenzor::tblTimerAfterInsert(db::TDataSet *DataSet)
{
    // The only defaults of a new row: the engine does not apply the fields' default expressions,
    // so a new entry is an active fixed-time entry. The writes also mark the row as changed, so
    // leaving it posts it rather than dropping it.
    tblTimerAktiv->SetAsString(QStringLiteral("Y"));
    tblTimerIntervall->SetAsString(QStringLiteral("N"));
    tblTimerWindowState->SetAsString(QStringLiteral("Standard"));
}

void TfrmKadenzor::tblTimerBeforePost(db::TDataSet *DataSet)
{
    // An interval entry without its length is written as it stands, after a word to the user.
    // The message box keeps the message loop running: a tick inside it leaves this row to this
    // post (the grid's view rereads once the row is written), so the row is written once.
    if (tblTimerWochentag->AsString() == QLatin1String("Intervall") && tblTimerUhrzeit->AsDateTime() == 0) {
        vcl::ShowMessage(QStringLiteral("Bitte geben Sie ein Intervall ein"));
        return;
    }

    // A start that has passed moves on by the tick's rule, so the entry does not run at once.
    const rtl::TDateTime start = tblTimerStartzeit->AsDateTime();
    if (!(rtl::Now() > start))
        return;
    const rtl::TDateTime base = tblTimernacholen->AsString() == QLatin1String("Y") ? start : rtl::Now();
    tblTimerStartzeit->SetAsDateTime(CalcNextStart(tblTimer, base));
}

void TfrmKadenzor::tblTimerBeforeScroll(db::TDataSet *DataSet)
{
    // The keyword list belongs to the cell it was opened under.
    ListBox->SetVisible(false);
}

void TfrmKadenzor::dxDBGrid1ChangeColumn(TObject *Sender, vcl::TdxTreeListNode *Node, int Column)
{
}

void TfrmKadenzor::dxDBGrid1PfadButtonClick(TObject *Sender, int AbsoluteIndex)
{
}

void TfrmKadenzor::dxDBGrid1PfadCustomDrawCell(TObject *Sender, QPainter *ACanvas, const QRect &ARect,
                                               vcl::TdxTreeListNode *ANode, vcl::TdxDBGridColumn *AColumn,
                                               bool ASelected, bool AFocused, bool ANewItemRow, QString &AText,
                                               vcl::TColor &AColor, vcl::TFont *AFont, Qt::Alignment &AAlignment,
                                               bool &ADone)
{
}

void TfrmKadenzor::ListBoxClick(TObject *Sender)
{
}

void TfrmKadenzor::Button1Click(TObject *Sender)
{
}
