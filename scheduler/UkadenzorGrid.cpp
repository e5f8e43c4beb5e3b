// Editing the schedule in the grid: defaults of a new row, the check and start-time recomputation
// before a post, the two buttons of the "Aktion" column with the keyword list, the red drawing of
// the forced shutdown keywords, and "Startzeit berechnen".
#include "Ukadenzor.h"

void TfrmKadenzor::tblTimerAfterInsert(db::TDataSet *DataSet)
{
}

void TfrmKadenzor::tblTimerBeforePost(db::TDataSet *DataSet)
{
}

void TfrmKadenzor::tblTimerBeforeScroll(db::TDataSet *DataSet)
{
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
