// The countdown shown before the scheduler shuts down or restarts the computer: a small dialog
// above every window that counts down from 10 once a second and closes by itself, unless
// "Abbrechen" stops it first.
#pragma once

#include "vcl/Forms.h"
#include "vcl/StdControls.h"
#include "vcl/Timer.h"

#include <cstdint>

class TfrmCountdown : public vcl::TForm {
public:
    explicit TfrmCountdown(QWidget *owner);

    vcl::TLabel *Label1 = nullptr;
    vcl::TButton *Button1 = nullptr;
    vcl::TTimer *Timer1 = nullptr;
    vcl::TLabel *Label2 = nullptr;

    void Timer1Timer(vcl::TObject *Sender);
    void Button1Click(vcl::TObject *Sender);
    void FormCreate(vcl::TObject *Sender);

private:
    void CreateComponents();

    std::int32_t SecondsLeft = 0;
};

// The dialog while ConfirmShutdown shows it; null at every other time.
extern TfrmCountdown *frmCountdown;

// Shows a fresh countdown modally: true when the count ran out, false when it was cancelled or
// closed in any other way.
bool ConfirmShutdown();
