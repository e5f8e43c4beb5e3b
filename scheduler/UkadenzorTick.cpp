// The scheduler: the tick that walks the schedule and runs due entries, records every failed
// action (log, mail, error mark), the "Aktiv" switch, and clearing the error mark.
#include "Ukadenzor.h"

#include "NextStart.h"
#include "UfrmCountdown.h"

#include "rtl/Clock.h"

namespace {

// The shutdown keywords of Pfad, compared exactly in this order, with the switches they pass.
struct ShutdownKeyword {
    const char *pfad;
    bool restart, forced, powerOff;
};
constexpr ShutdownKeyword ShutdownKeywords[] = {
    {"herunterfahren", false, false, true},
    {"herunterfahren hart", false, true, true},
    {"Neustart", true, false, false},
    {"Neustart hart", true, true, false},
};

const ShutdownKeyword *FindShutdownKeyword(const QString &pfad)
{
    for (const ShutdownKeyword &keyword : ShutdownKeywords)
        if (pfad == QLatin1String(keyword.pfad))
            return &keyword;
    return nullptr;
}

// Due: now lies strictly after the start time (an empty one reads 0) and the entry is active.
bool IsDue(const db::TField *startzeit, const db::TField *aktiv)
{
    const rtl::TDateTime start = startzeit->AsDateTime();
    return rtl::Now() > start && aktiv->AsString() == QLatin1String("Y");
}

// Puts the current record in edit state; false when it was deleted since the view was read (the
// view has then been reread and stands on the first record after its place, or at its end).
bool EditIfStillThere(db::TDBISAMTable *table)
{
    try {
        table->Edit();
        return true;
    } catch (const db::EDBISAMEngineError &e) {
        if (e.ErrorCode() != static_cast<int>(db::EngineError::RecordChanged))
            throw;
        return false;
    }
}

// Whether the refresh of the grid's view may end its pending row now: a row that cannot be
// posted yet (a required field empty, a rule the post refuses, an editor text that is no value
// for its field) is one the user is still filling in. A row without changes is cancelled.
bool PendingRowCanBeEnded(db::TDataSet *view)
{
    if (view->State() != db::dsEdit && view->State() != db::dsInsert)
        return true;
    try {
        view->UpdateRecord(); // what an open editor shows counts, as in the post
    } catch (const rtl::Exception &) {
        return false;
    }
    if (!view->Modified())
        return true;
    for (int i = 0; i < view->FieldCount(); ++i) {
        const db::TField *field = view->Fields(i);
        if (field->Required && field->DataType() != db::ftAutoInc && field->IsNull())
            return false;
    }
    return FindRuleFault(*view) == TRuleFault::None;
}

} // namespace

void TfrmKadenzor::TimerTimer(TObject *Sender)
{
    // Off for the whole tick: the 1500 ms count from its end, and a tick that waits in the
    // countdown or a slow mail never starts a second one.
    Timer->SetEnabled(false);
    if (tblTimer2->State() != db::dsBrowse) {
        Timer->SetEnabled(true);
        return;
    }

    // An error stops the scheduler: it is shown switched off, with the tick's view browsing
    // again, so that one click on "Aktiv" resumes it; the default error handler shows the error.
    QString logError;
    try {
        tblTimer2->Refresh();
        tblTimer2->First();
        while (!tblTimer2->Eof()) {
            // A record that the grid or another program holds is left for a later tick.
            if (!IsDue(tblTimer2Startzeit, tblTimer2Aktiv) || tblTimer2->RecordIsLocked()) {
                tblTimer2->Next();
                continue;
            }

            // Edit rereads the record under its lock. What was read at the refresh may be stale by
            // now (the grid posted a new start while this tick waited in a countdown, or another
            // copy of the program ran the entry): an entry no longer due is not run a second time,
            // and one deleted meanwhile is passed over, the walk going on after its place.
            if (!EditIfStillThere(tblTimer2))
                continue;
            if (!IsDue(tblTimer2Startzeit, tblTimer2Aktiv)) {
                tblTimer2->Cancel();
                tblTimer2->Next();
                continue;
            }
            // A rule that never moves the entry on (stored before the post refused such rules)
            // would have it run at every tick: it is not run but switched off, everything else
            // kept, and reported once as a failure; the post takes it back only once corrected.
            const bool movesOn = FindRuleFault(*tblTimer2) == TRuleFault::None;
            if (movesOn)
                tblTimer2Startzeit->SetAsDateTime(CalcNextStart(tblTimer2, NextStartBase(*tblTimer2, rtl::Now())));
            else
                tblTimer2Aktiv->SetAsString(QStringLiteral("N"));
            tblTimer2->Post(); // the new start is stored before the action runs

            // The grid shows the new start; its pending row is posted (or cancelled) on the way.
            RefreshGridView();

            const QString pfad = tblTimer2Pfad->AsString();
            QString result;
            if (!movesOn) {
                result = QStringLiteral("Regel ergibt keine Startzeit"); // within the log's 30 characters
            } else if (const ShutdownKeyword *keyword = FindShutdownKeyword(pfad)) {
                if (ConfirmShutdown())
                    result = ShutdownComputer(keyword->restart, keyword->forced, keyword->powerOff);
                else
                    result = QStringLiteral("abgebrochen");
            } else {
                result = StartEntryFile();
            }

            if (result != QLatin1String("OK"))
                RecordFailure(pfad, result, logError);
            tblTimer2->Next();
        }
        // The grid's pending row that a run left alone has ended by now: the view shows the runs.
        if (GridRefreshOwed && tblTimer->State() == db::dsBrowse)
            RefreshGridView();
    } catch (...) {
        if (tblTimer2->State() == db::dsEdit || tblTimer2->State() == db::dsInsert)
            tblTimer2->Cancel();
        SwitchSchedulerOff();
        throw;
    }

    Timer->SetEnabled(true);

    // Heartbeat.
    if (btnAktiv->Flat()) {
        btnAktiv->SetFlat(false);
        Tray->SetIconIndex(0);
    } else {
        btnAktiv->SetFlat(true);
        Tray->SetIconIndex(ErrorFlag == 1 ? 2 : 1);
    }

    // Said once, not at every failure, and only now: the timer runs again, so the box does not
    // hold up the schedule.
    if (!logError.isEmpty() && !LogWriteFailureShown) {
        LogWriteFailureShown = true;
        vcl::Application->ShowException(
            QStringLiteral("Fehler können nicht in die Logtabelle geschrieben werden:\n\r") + logError +
            QStringLiteral("\n\rSie werden weiter angezeigt und, wenn eine Mailadresse eingetragen ist, gemailt."));
    }
}

void TfrmKadenzor::RefreshGridView()
{
    // A row the user is still filling in stays as it is, open and where the focus left it,
    // with no message about it; the view is reread once that row has ended.
    GridRefreshOwed = !PendingRowCanBeEnded(tblTimer);
    if (!GridRefreshOwed)
        tblTimer->Refresh();
}

void TfrmKadenzor::RecordFailure(const QString &Pfad, const QString &Result, QString &LogError)
{
    // The log keeps what its field holds; the mail gets the whole text. A log that cannot be
    // written (not open: another copy of the program holds it) keeps neither the mail nor the
    // mark from the failure; its error is handed back to be shown once.
    try {
        tblLog->Append();
        tblLogPfad->SetAsString(Pfad);
        tblLogFehler->SetAsString(Result);
        tblLogZeit->SetAsDateTime(rtl::Now());
        tblLog->Post();
        LogWriteFailureShown = false;
    } catch (const rtl::Exception &e) {
        if (tblLog->State() == db::dsInsert)
            tblLog->Cancel();
        if (LogError.isEmpty())
            LogError = e.Message();
    }

    const QString recipient = edMail->Text();
    if (!recipient.isEmpty() && (!chkMail->Checked() || ErrorFlag == 0)) {
        const QString body = QStringLiteral("Computer : ") + ComputerName + QStringLiteral("\n\r")
                             + QStringLiteral("Fehlerpfad : ") + Pfad + QStringLiteral("\n\r")
                             + QStringLiteral("Fehlermeldung : ") + Result;
        QString mailResult; // a failed mail is neither logged nor shown
        SendErrorMail(QStringLiteral("Fehler in Wendelmark"), body, ComputerName, ComputerName, recipient, recipient,
                      QString(), QString(), false, mailResult);
    }

    ErrorFlag = 1;
    ImageList1->Draw(Image1->Canvas(), 0, 0, 2);
    Image1->SetVisible(true);
}

void TfrmKadenzor::btnAktivClick(TObject *Sender)
{
    // The caption tells the state. Down is set in both branches: a click with the mouse toggles
    // the grouped button by itself, its accelerator key does not.
    if (btnAktiv->Caption() == QLatin1String("&Aktiv")) {
        SwitchSchedulerOff();
    } else {
        Timer->SetEnabled(true);
        btnAktiv->SetCaption(QStringLiteral("&Aktiv"));
        btnAktiv->SetDown(true);
    }
}

void TfrmKadenzor::SwitchSchedulerOff()
{
    Timer->SetEnabled(false);
    btnAktiv->SetCaption(QStringLiteral("In&aktiv"));
    btnAktiv->SetFlat(false);
    btnAktiv->SetDown(false);
    Tray->SetIconIndex(0);
}

void TfrmKadenzor::Image1Click(TObject *Sender)
{
    // The picture stays on the image and the tray is left alone; the next heartbeat shows the
    // plain second state.
    ErrorFlag = 0;
    Image1->SetVisible(false);
}
