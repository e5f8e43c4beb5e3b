// The scheduler: the tick that walks the schedule and runs due entries, the "Aktiv" switch, and
// the error mark.
#include "Ukadenzor.h"

void TfrmKadenzor::TimerTimer(TObject *Sender)
{
}

void TfrmKadenzor::btnAktivClick(TObject *Sender)
{
    // The caption tells the state. Down is set in both branches: a click with the mouse toggles
    // the grouped button by itself, its accelerator key does not.
    if (btnAktiv->Caption() == QLatin1String("&Aktiv")) {
        Timer->SetEnabled(false);
        btnAktiv->SetCaption(QStringLiteral("In&aktiv"));
        btnAktiv->SetFlat(false);
        btnAktiv->SetDown(false);
        Tray->SetIconIndex(0);
    } else {
        Timer->SetEnabled(true);
        btnAktiv->SetCaption(QStringLiteral("&Aktiv"));
        btnAktiv->SetDown(true);
    }
}

void TfrmKadenzor::Image1Click(TObject *Sender)
{
}
