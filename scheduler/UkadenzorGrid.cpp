// Editing the schedule in the grid: defaults of a new row, the check and start-time recomputation
// before a post, the two buttons of the "Aktion" column with the keyword list, the red drawing of
// the forced shutdown keywords, and "Startzeit berechnen".
#include "Ukadenzor.h"

#include "LongPaths.h"
#include "NextStart.h"

#include "rtl/Clock.h"
#include "win32/System.h"

#include <QElapsedTimer>
#include <QScopeGuard>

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
    // A rule that never moves its entry on would have it run at every tick: the post stops, as
    // for an empty required field, and the row stays as it was typed. No box is shown from here,
    // so a post that the tick's refresh attempts never waits on the user.
    if (const TRuleFault fault = FindRuleFault(*tblTimer); fault != TRuleFault::None) {
        const bool noInterval = fault == TRuleFault::ZeroInterval ||
                                (tblTimerWochentag->AsString() == QLatin1String("Intervall") &&
                                 tblTimerUhrzeit->AsDateTime() == 0);
        if (noInterval)
            throw rtl::EDatabaseError(QStringLiteral("Bitte geben Sie ein Intervall ein"));
        throw rtl::EDatabaseError(QStringLiteral("Der Wochentag \"%1\" nennt keinen Tag, daher gibt es keine "
                                                 "nächste Startzeit.\n\rBitte wählen Sie in der Liste die Tage, "
                                                 "\"Jeden Tag\" oder \"Monatlich\".")
                                      .arg(tblTimerWochentag->AsString()));
    }

    // A start that has passed moves on by the tick's rule, so the entry does not run at once.
    const rtl::TDateTime start = tblTimerStartzeit->AsDateTime();
    if (!(rtl::Now() > start))
        return;
    tblTimerStartzeit->SetAsDateTime(CalcNextStart(tblTimer, NextStartBase(*tblTimer, rtl::Now())));
}

void TfrmKadenzor::tblTimerBeforeScroll(db::TDataSet *DataSet)
{
    // The keyword list belongs to the cell it was opened under.
    ListBox->SetVisible(false);
}

void TfrmKadenzor::dxDBGrid1ChangeColumn(TObject *Sender, vcl::TdxTreeListNode *Node, int Column)
{
    // The keyword list belongs to the "Aktion" cell it was opened under.
    ListBox->SetVisible(false);
}

void TfrmKadenzor::dxDBGrid1PfadButtonClick(TObject *Sender, int AbsoluteIndex)
{
    if (AbsoluteIndex == 0) {
        tblTimer->Edit();
        // The dialog's loop lets the tick run, and its refresh may end this row meanwhile: the
        // row is put in edit state again before the chosen file is written.
        if (OpenDialog->Execute()) {
            // A path longer than the field is refused, never stored cut; the row stays as after
            // a cancel.
            const QString chosen = OpenDialog->FileName();
            if (!FitsField(tblTimerPfad, chosen)) {
                RefuseLongPaths({chosen}, tblTimerPfad->Size());
                return;
            }
            tblTimer->Edit();
            tblTimerPfad->SetAsString(chosen);
        }
    } else if (AbsoluteIndex == 1) {
        // The column's position among the visible columns: the hidden ID column stands first.
        const int position = dxDBGrid1Pfad->Index() - 1;
        const QRect cell = dxDBGrid1->CellRect(dxDBGrid1->FocusedNode(), position);
        // Grid coordinates on the form's list: the grid fills the form from its top left corner.
        ListBox->SetTop(cell.y() + cell.height());
        ListBox->SetLeft(cell.x());
        ListBox->SetWidth(cell.width());
        ListBox->SetVisible(!ListBox->Visible());
    }
}

void TfrmKadenzor::dxDBGrid1PfadCustomDrawCell(TObject *Sender, QPainter *ACanvas, const QRect &ARect,
                                               vcl::TdxTreeListNode *ANode, vcl::TdxDBGridColumn *AColumn,
                                               bool ASelected, bool AFocused, bool ANewItemRow, QString &AText,
                                               vcl::TColor &AColor, vcl::TFont *AFont, Qt::Alignment &AAlignment,
                                               bool &ADone)
{
    // The forced shutdowns stand out, in a selected or focused cell as well.
    if (AText == QLatin1String("herunterfahren hart") || AText == QLatin1String("Neustart hart")) {
        AColor = 3355647; // red 255, green 51, blue 51
        AFont->SetColor(vcl::clWhite);
    }
}

void TfrmKadenzor::ListBoxClick(TObject *Sender)
{
    // The list is hidden whenever the focused column changes, so the focused field is Pfad. A
    // grid without a focused column (its rows went while the list stayed open) gets the keyword
    // in Pfad, the field of the column the list belongs to; that is decided before the edit,
    // which on a schedule without rows begins a new row focused on its first column.
    const bool focusedColumn = dxDBGrid1->FocusedColumn() >= 0;
    tblTimer->Edit();
    db::TField *target = focusedColumn ? dxDBGrid1->FocusedField() : nullptr;
    if (!target)
        target = tblTimerPfad;
    for (int i = 0; i < ListBox->Count(); ++i)
        if (ListBox->Selected(i))
            target->SetAsString(ListBox->Item(i));
    ListBox->SetVisible(false);
}

void TfrmKadenzor::Button1Click(TObject *Sender)
{
    // Wait until the current record is free, keeping the window usable (the tick runs in here,
    // and so may a second press). A record held by this window's own edit is waited for as long
    // as that edit lasts: the user ends it. One held elsewhere (another program, or a tick that
    // never lets go) is waited for as long as the engine itself waits for a lock; then the
    // engine's lock error ends the press with nothing changed. When the program or the desktop
    // session ends meanwhile, the press ends at once and changes nothing.
    const int bound = DBISAMSession1->LockRetryCount * DBISAMSession1->LockWaitTime;
    QElapsedTimer heldElsewhere;
    bool locked = false;
    do {
        vcl::Application->ProcessMessages();
        if (vcl::Application->Terminated())
            return;
        win32::Sleep(10);
        locked = tblTimer->RecordIsLocked();
        if (!locked || tblTimer->State() == db::dsEdit)
            heldElsewhere.invalidate();
        else if (!heldElsewhere.isValid())
            heldElsewhere.start();
        else if (heldElsewhere.elapsed() >= bound)
            throw db::EDBISAMEngineError(db::EngineError::RecordLocked, tblTimer->FullPath());
    } while (locked);

    // Under the table lock the tick sees every row as locked and leaves the schedule alone. The
    // base is now, whether or not the entry catches up missed starts. The lock goes on every way
    // out; a failed edit, computation or post leaves the row open for the user.
    tblTimer->LockTable();
    const auto unlock = qScopeGuard([this] { tblTimer->UnlockTable(); });
    tblTimer->Edit();
    tblTimerStartzeit->SetAsDateTime(CalcNextStart(tblTimer, rtl::Now()));
    tblTimer->Post();
}
