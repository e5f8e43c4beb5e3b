#include "Clock.h"

#include <QDateTime>
#include <mutex>

namespace rtl {

namespace {
std::mutex clockMutex;
bool fixed = false;
TDateTime fixedValue = 0;
} // namespace

TDateTime Clock::now()
{
    {
        std::lock_guard<std::mutex> lock(clockMutex);
        if (fixed)
            return fixedValue;
    }
    return FromQDateTime(QDateTime::currentDateTime());
}

void Clock::setNow(TDateTime value)
{
    std::lock_guard<std::mutex> lock(clockMutex);
    fixed = true;
    fixedValue = value;
}

void Clock::advance(double days)
{
    std::lock_guard<std::mutex> lock(clockMutex);
    if (fixed)
        fixedValue += days;
}

void Clock::useSystemTime()
{
    std::lock_guard<std::mutex> lock(clockMutex);
    fixed = false;
}

bool Clock::isFixed()
{
    std::lock_guard<std::mutex> lock(clockMutex);
    return fixed;
}

TDateTime Now() { return Clock::now(); }
TDateTime Date() { return DateOf(Clock::now()); }
TDateTime Time() { return TimeOf(Clock::now()); }

} // namespace rtl
