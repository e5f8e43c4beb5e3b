// The shutdown countdown dialog and ConfirmShutdown, which shows it.
#include "UfrmCountdown.h"

#include <QPointer>

TfrmCountdown *frmCountdown = nullptr;

TfrmCountdown::TfrmCountdown(QWidget *owner) : vcl::TForm(owner)
{
    CreateComponents();
}

// ---- form description ----
// Components, their properties and event bindings, in pixels at 96 pixels per inch. The timer
// starts counting here, before FormCreate runs.
void TfrmCountdown::CreateComponents()
{
    using namespace vcl;
    SetName(QStringLiteral("frmCountdown"));
    SetCaption(QStringLiteral("Countdown herunterfahren"));
    SetBounds(0, 0, 310, 153);
    SetFormStyle(fsStayOnTop);
    SetPosition(poScreenCenter);
    SetColor(clBtnFace);
    Font()->Set(QStringLiteral("MS Sans Serif"), -11, {}, clWindowText);
    OnCreate = [this](TObject *Sender) { FormCreate(Sender); };

    Label1 = new TLabel(this);
    Label1->SetName(QStringLiteral("Label1"));
    Label1->SetBounds(24, 8, 0, 0);
    Label1->Font()->Set(QStringLiteral("Arial"), -16, {fsBold}, clRed);
    Label1->SetCaption(QStringLiteral("Computer wird heruntergefahren"));

    Button1 = new TButton(this);
    Button1->SetName(QStringLiteral("Button1"));
    Button1->SetBounds(72, 64, 169, 49);
    Button1->SetCaption(QStringLiteral("Abbrechen"));
    Button1->Font()->Set(QStringLiteral("Arial"), -16, {fsBold}, clWindowText);
    Button1->SetTabStop(true);
    Button1->OnClick = [this](TObject *Sender) { Button1Click(Sender); };
    SetActiveControl(Button1);

    Timer1 = new TTimer(this);
    Timer1->SetName(QStringLiteral("Timer1"));
    Timer1->SetInterval(1000);
    Timer1->SetEnabled(true);
    Timer1->OnTimer = [this](TObject *Sender) { Timer1Timer(Sender); };

    Label2 = new TLabel(this);
    Label2->SetName(QStringLiteral("Label2"));
    Label2->SetBounds(96, 40, 0, 0);
    Label2->Font()->Set(QStringLiteral("Arial"), -16, {fsBold}, clRed);
    Label2->SetCaption(QStringLiteral("in 10 Sekunden"));
}
// ---- end of form description ----

void TfrmCountdown::FormCreate(vcl::TObject *)
{
    SecondsLeft = 10;
}

void TfrmCountdown::Timer1Timer(vcl::TObject *)
{
    // The count reaches 0 on the tenth tick; the dialog closes on the eleventh.
    if (SecondsLeft > 0)
        --SecondsLeft;
    else
        SetModalResult(vcl::mrOk);
    Label2->SetCaption(QStringLiteral("In ") + QString::number(SecondsLeft) + QStringLiteral(" Sekunden"));
}

void TfrmCountdown::Button1Click(vcl::TObject *)
{
    SetModalResult(vcl::mrCancel);
}

bool ConfirmShutdown()
{
    // The dialog is freed and the variable cleared however the modal run ends, an error included.
    struct Dialog {
        QPointer<TfrmCountdown> form;
        ~Dialog()
        {
            if (form)
                form->Free();
            frmCountdown = nullptr;
        }
    } dialog;
    dialog.form = vcl::CreateForm<TfrmCountdown>(nullptr, &frmCountdown);
    return dialog.form->ShowModal() == vcl::mrOk;
}
