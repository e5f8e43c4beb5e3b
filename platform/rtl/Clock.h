// The one clock that every "now" of the system reads. It follows the system time unless a test
// has fixed it; a fixed clock only moves when the test moves it.
#pragma once

#include "DateTime.h"

namespace rtl {

class Clock {
public:
    static TDateTime now();
    static void setNow(TDateTime value);   // fix the clock at value
    static void advance(double days);      // move a fixed clock on (the system time is untouched)
    static void advanceSeconds(double seconds) { advance(seconds / 86400.0); }
    static void useSystemTime();           // follow the system time again
};

// The current local date and time, and the date alone.
TDateTime Now();
TDateTime Date();

} // namespace rtl
