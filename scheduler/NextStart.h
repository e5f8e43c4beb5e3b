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
