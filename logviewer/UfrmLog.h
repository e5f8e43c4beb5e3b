// The log viewer: a window on the main form's log table that refreshes every second, steps
// through the failure records, deletes single ones after a question and empties the whole log.
#pragma once

#include "vcl/DataControls.h"
#include "vcl/Forms.h"
#include "vcl/Grid.h"
#include "vcl/StdControls.h"
#include "vcl/Timer.h"

class TfrmLog : public vcl::TForm {
public:
    // Builds the window from its description. Create it with vcl::CreateForm once the main form
    // exists; its data source shows frmKadenzor->tblLog.
    explicit TfrmLog(QWidget *owner);
    ~TfrmLog() override;

    using TObject = vcl::TObject;

    // ---- components, in the order of the description ----
    vcl::TDBNavigator *DBNavigator1 = nullptr;
    vcl::TPanel *Panel1 = nullptr;
    vcl::TButton *Button1 = nullptr;
    vcl::TdxDBGrid *dxDBGrid1 = nullptr;
    vcl::TdxDBGridMaskColumn *dxDBGrid1ID = nullptr;
    vcl::TdxDBGridMaskColumn *dxDBGrid1Pfad = nullptr;
    vcl::TdxDBGridMaskColumn *dxDBGrid1Fehler = nullptr;
    vcl::TdxDBGridDateColumn *dxDBGrid1Zeit = nullptr;
    vcl::TDataSource *DataSource1 = nullptr;
    vcl::TTimer *Timer1 = nullptr;

    // ---- event handlers ----
    void Timer1Timer(TObject *Sender);
    void Button1Click(TObject *Sender);

private:
    void CreateComponents();
    // The caption and "Alle löschen" follow whether the log table is open.
    void ShowLogState();
};

// The one log viewer; null until "&LogDB ansehen" first opens it.
extern TfrmLog *frmLog;
