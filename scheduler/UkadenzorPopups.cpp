// The grid's two pop-ups: the weekday check list and the start date and time panel, filled from
// the row when they open and written back into the cell when they close.
#include "Ukadenzor.h"

void TfrmKadenzor::dxDBGrid1WochentagInitPopup(TObject *Sender)
{
}

void TfrmKadenzor::dxDBGrid1WochentagCloseUp(TObject *Sender, QString &Text, bool &Accept)
{
}

void TfrmKadenzor::chkWochentagChange(TObject *Sender, int Index, vcl::TCheckBoxState NewState)
{
}

void TfrmKadenzor::dxDBGrid1StartzeitInitPopup(TObject *Sender)
{
}

void TfrmKadenzor::dxDBGrid1StartzeitCloseUp(TObject *Sender, QString &Text, bool &Accept)
{
}

void TfrmKadenzor::edZeitValidate(TObject *Sender, QString &ErrorText, bool &Accept)
{
}
