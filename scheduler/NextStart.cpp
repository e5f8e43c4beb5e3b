#include "NextStart.h"

#include "rtl/Variant.h"

#include <array>
#include <cstdint>

namespace {

// Bit n stands for weekday number n (1 Sunday ... 7 Saturday).
using DaySet = std::uint8_t;

struct RuleText {
    const char *text;
    DaySet days;
};

// Whole rule texts, tested in this order; the first that equals gives the starting set.
constexpr std::array<RuleText, 10> ExactRules{{
    {"Sonntag", 0x02},
    {"Montag", 0x04},
    {"Dienstag", 0x08},
    {"Mittwoch", 0x10},
    {"Donnerstag", 0x20},
    {"Freitag", 0x40},
    {"Samstag", 0x80},
    {"Jeden Tag", 0xFE},
    {"Mo-Fr", 0x7C},
    {"Sa+So", 0x82},
}};

// Two-letter codes, found anywhere in any rule text (so "Montag" adds Monday twice over and
// "Mo-Fr" relies on its whole-text entry for Tuesday to Thursday).
constexpr std::array<RuleText, 7> DayCodes{{
    {"Mo", 0x04},
    {"Di", 0x08},
    {"Mi", 0x10},
    {"Do", 0x20},
    {"Fr", 0x40},
    {"Sa", 0x80},
    {"So", 0x02},
}};

// Exact, case-sensitive equality; a field without a value equals no text.
bool equals(const QVariant &value, const char *text)
{
    return !value.isNull() && value.toString() == QString::fromUtf8(text);
}

bool allowed(DaySet days, rtl::TDateTime candidate) { return days & (1u << rtl::DayOfWeek(candidate)); }

// The same day of the following month, cut to that month's length, at the given time of day.
// The base's own time of day plays no part, so the entry always moves on by a month.
rtl::TDateTime monthlyStep(rtl::TDateTime base, const QVariant &timeOfDay)
{
    int year, month, day;
    rtl::DecodeDate(rtl::DateOf(base), year, month, day);
    if (++month > 12) {
        month = 1;
        ++year;
    }
    if (year >= 1 && year <= 9999)
        day = std::min(day, rtl::DaysInMonth(year, month));
    return rtl::EncodeDate(year, month, day) + rtl::VarToDateTimeStrict(timeOfDay);
}

// The day set of a rule text that is not "Monatlich": a whole text gives its days, and every
// code found anywhere in the text adds its own.
DaySet daysOf(const QVariant &weekdayRule, const QString &ruleText)
{
    DaySet days = 0;
    for (const RuleText &rule : ExactRules) {
        if (equals(weekdayRule, rule.text)) {
            days = rule.days;
            break;
        }
    }
    for (const RuleText &code : DayCodes) {
        if (ruleText.contains(QString::fromUtf8(code.text), Qt::CaseSensitive))
            days |= code.days;
    }
    return days;
}

} // namespace

rtl::TDateTime CalcNextStart(const db::TDataSet &view, rtl::TDateTime base)
{
    const QVariant weekdayRule = view.FieldByName(QStringLiteral("Wochentag"))->Value();
    const QVariant timeOfDay = view.FieldByName(QStringLiteral("Uhrzeit"))->Value();

    // "Monatlich" must be caught before the code search, which would find "Mo" in it.
    if (equals(weekdayRule, "Monatlich"))
        return monthlyStep(base, timeOfDay);

    const DaySet days = daysOf(weekdayRule, rtl::VarToStrStrict(weekdayRule));
    const bool interval = equals(view.FieldByName(QStringLiteral("Intervall"))->Value(), "Y");
    // Eight candidates: with any allowed day one of them is taken (a fixed time one week on always
    // lies after the base), so falling through means the rule allows no day at all.
    for (int i = 0; i <= 7; ++i) {
        if (interval) {
            const rtl::TDateTime candidate = (base + i) + rtl::VarToDateTimeStrict(timeOfDay);
            if (allowed(days, candidate))
                return candidate;
        } else {
            const rtl::TDateTime candidate = (rtl::DateOf(base) + i) + rtl::VarToDateTimeStrict(timeOfDay);
            if (allowed(days, candidate) && candidate > base)
                return candidate;
        }
    }
    return base;
}

TRuleFault FindRuleFault(const db::TDataSet &view)
{
    const QVariant weekdayRule = view.FieldByName(QStringLiteral("Wochentag"))->Value();
    if (equals(weekdayRule, "Monatlich"))
        return TRuleFault::None;
    if (daysOf(weekdayRule, weekdayRule.toString()) == 0)
        return TRuleFault::NoDay;
    // An interval of zero gives the base on every allowed day.
    const bool interval = equals(view.FieldByName(QStringLiteral("Intervall"))->Value(), "Y");
    if (interval && view.FieldByName(QStringLiteral("Uhrzeit"))->AsDateTime() == 0)
        return TRuleFault::ZeroInterval;
    return TRuleFault::None;
}

rtl::TDateTime NextStartBase(const db::TDataSet &view, rtl::TDateTime now)
{
    const db::TField *startzeit = view.FieldByName(QStringLiteral("Startzeit"));
    const bool catchUp = equals(view.FieldByName(QStringLiteral("nacholen"))->Value(), "Y");
    return catchUp && !startzeit->IsNull() ? startzeit->AsDateTime() : now;
}
