// The grid's two pop-ups: the weekday check list and the start date and time panel, filled from
// the row when they open and written back into the cell when they close.
#include "Ukadenzor.h"

#include "rtl/Clock.h"

namespace {

// What each item of the weekday list looks for in the row's rule, in list order: the day codes,
// then the two whole rules.
const char *const WeekdaySearch[] = {"Mo", "Di", "Mi", "Do", "Fr", "Sa", "So", "Jeden Tag", "Monatlich"};
constexpr int JedenTag = 7;
constexpr int Monatlich = 8;

} // namespace

void TfrmKadenzor::dxDBGrid1WochentagInitPopup(TObject *Sender)
{
    // Every opening sets all nine from the row; the search is case-sensitive and finds a code
    // anywhere, so "Mo-Fr" opens as Monday and Friday and "Monatlich" with Monday as well.
    const QString rule = tblTimerWochentag->AsString();
    for (int i = 0; i < chkWochentag->Count(); ++i)
        chkWochentag->SetItemChecked(i, rule.contains(QLatin1String(WeekdaySearch[i])));
}

void TfrmKadenzor::chkWochentagChange(TObject *Sender, int Index, vcl::TCheckBoxState NewState)
{
    // "Jeden Tag" and "Monatlich" stand alone, whichever way they were clicked; a day ends both.
    if (Index == JedenTag || Index == Monatlich) {
        for (int i = 0; i < chkWochentag->Count(); ++i)
            chkWochentag->SetItemChecked(i, false);
        chkWochentag->SetItemChecked(Index, true);
    } else {
        chkWochentag->SetItemChecked(JedenTag, false);
        chkWochentag->SetItemChecked(Monatlich, false);
    }
}

void TfrmKadenzor::dxDBGrid1WochentagCloseUp(TObject *Sender, QString &Text, bool &Accept)
{
    // The codes of the checked days in list order; a whole rule wins over them, "Monatlich" over
    // everything. Nothing checked gives the empty text, which the row's post refuses.
    Text.clear();
    for (int i = 0; i < JedenTag; ++i)
        if (chkWochentag->ItemChecked(i))
            Text += chkWochentag->Items().at(i).left(2);
    if (chkWochentag->ItemChecked(JedenTag))
        Text = QStringLiteral("Jeden Tag");
    if (chkWochentag->ItemChecked(Monatlich))
        Text = QStringLiteral("Monatlich");
    Accept = true;
}

void TfrmKadenzor::dxDBGrid1StartzeitInitPopup(TObject *Sender)
{
    // A start that has passed (or an empty one) opens on now.
    const rtl::TDateTime start = tblTimerStartzeit->AsDateTime();
    const rtl::TDateTime now = rtl::Now();
    const rtl::TDateTime shown = now > start ? now : start;
    Calendar->SetDate(shown);
    edZeit->SetTime(shown - rtl::DateOf(shown));
}

void TfrmKadenzor::edZeitValidate(TObject *Sender, QString &ErrorText, bool &Accept)
{
    Accept = true;
    if (Calendar->Date() + edZeit->Time() < rtl::Now()) {
        ErrorText = QStringLiteral("Termin darf nicht in der Vergangenheit liegen");
        Accept = false;
    }
}

void TfrmKadenzor::dxDBGrid1StartzeitCloseUp(TObject *Sender, QString &Text, bool &Accept)
{
    Text = rtl::DateToStr(Calendar->Date()) + QLatin1Char(' ') + rtl::TimeToStr(edZeit->Time());
    const rtl::TDateTime chosen = rtl::StrToDateTime(Text);
    if (rtl::Now() > chosen) {
        // A time that has passed by now is not an error: the user is told, and the entry's next
        // start from now takes its place.
        vcl::ShowMessage(QStringLiteral("Termin darf nicht in der Vergangenheit liegen\n\rAktuelle Uhzeit: ")
                         + rtl::DateTimeToStr(rtl::Now()) + QStringLiteral("\n\r") +
                         QStringLiteral("Eingestellte Startzeit: ") + Text);
        Text = rtl::DateTimeToStr(CalcNextStart(tblTimer, rtl::Now()));
    }
    Accept = true;
}
