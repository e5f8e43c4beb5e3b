// The next start time of one schedule entry: its weekday rule ("Wochentag"), its time of day or
// interval length ("Uhrzeit") and its interval flag ("Intervall") turned into a date and time.
#pragma once

#include "db/DataSet.h"
#include "rtl/DateTime.h"

// Reads the three fields by name from the current row of view (pending values included) and
// writes nothing. The result is never before base; it equals base when the rule allows no day.
// A Wochentag or Uhrzeit without a value raises rtl::EVariantError; a monthly step beyond
// December 9999 raises rtl::EConvertError.
rtl::TDateTime CalcNextStart(const db::TDataSet &view, rtl::TDateTime base);

// What keeps a rule from ever moving its entry on. CalcNextStart then gives the base itself (or,
// for an interval of zero, the base moved to an allowed day, and from there the base), so an
// entry stored with such a rule would fall due again at every tick.
enum class TRuleFault {
    None,
    NoDay,        // not monthly, and the weekday text names no day
    ZeroInterval, // an interval entry whose interval is 00:00:00
};
// The fault of the rule in the current row of view, read as CalcNextStart reads it; raises
// nothing. With TRuleFault::None, CalcNextStart gives a time strictly after any base.
TRuleFault FindRuleFault(const db::TDataSet &view);

// The base from which an entry whose start has passed moves on: its old start when it catches
// up missed starts ("nacholen" exactly "Y") and has one, otherwise now. An empty start is no
// missed start. Reads "nacholen" and "Startzeit" of the current row of view.
rtl::TDateTime NextStartBase(const db::TDataSet &view, rtl::TDateTime now);
