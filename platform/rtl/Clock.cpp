// The clock (see Clock.h). The system time is read without any system call beyond the clock
// itself: the conversion to local time keeps the zone's offset and asks the C library again only
// once a second of system time has passed (or the time jumped), which then also takes in a new
// time zone (a changed /etc/localtime or TZ). A change of the offset within the next two seconds
// (daylight saving) is found at that moment and applied to the second, so the tick, which reads
// the time for every row, sees either change in time.
#include "Clock.h"

#include <atomic>
#include <cmath>
#include <ctime>
#include <mutex>

namespace rtl {

namespace {

std::mutex clockMutex;
std::atomic<bool> fixed{false};
TDateTime fixedValue = 0;

constexpr qint64 MsPerDay = 86400000;
constexpr qint64 UnixEpochDay = 25569; // 1 January 1970 in days since 30 December 1899
constexpr qint64 CheckEveryMs = 1000;

// The local time's offset from UTC in effect during [checkedAt, checkedAt + CheckEveryMs), with
// the moment within (or just after) that span from which another offset applies.
struct ZoneCache {
    qint64 checkedAt = 0;
    qint64 validUntil = -1; // nothing cached yet
    qint64 offsetMs = 0;
    qint64 switchAt = 0; // from here on offsetAfterMs
    qint64 offsetAfterMs = 0;
};

thread_local ZoneCache zone;

qint64 offsetAt(time_t second)
{
    struct tm local;
    localtime_r(&second, &local);
    return static_cast<qint64>(local.tm_gmtoff) * 1000;
}

void checkZone(qint64 utcMs)
{
    tzset(); // rereads TZ and the zone file: localtime_r alone would not see a new zone
    const time_t second = static_cast<time_t>(std::floor(utcMs / 1000.0));
    zone.checkedAt = utcMs;
    zone.validUntil = utcMs + CheckEveryMs;
    zone.offsetMs = offsetAt(second);
    zone.offsetAfterMs = offsetAt(second + 2);
    // Offsets change on whole seconds, at most once in two seconds.
    const time_t switchSecond = offsetAt(second + 1) != zone.offsetMs ? second + 1 : second + 2;
    zone.switchAt = zone.offsetAfterMs != zone.offsetMs ? static_cast<qint64>(switchSecond) * 1000 : zone.validUntil;
}

TDateTime systemNow()
{
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    const qint64 utcMs = static_cast<qint64>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    if (utcMs < zone.checkedAt || utcMs >= zone.validUntil)
        checkZone(utcMs);
    const qint64 localMs = utcMs + (utcMs >= zone.switchAt ? zone.offsetAfterMs : zone.offsetMs);
    // The same number as date plus time of day read from the local date and time.
    const qint64 day = localMs >= 0 ? localMs / MsPerDay : -((-localMs + MsPerDay - 1) / MsPerDay);
    const TDateTime date = static_cast<double>(UnixEpochDay + day);
    const TDateTime time = static_cast<double>(localMs - day * MsPerDay) / static_cast<double>(MsPerDay);
    return date < 0 ? date - time : date + time;
}

} // namespace

TDateTime Clock::now()
{
    if (fixed.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> lock(clockMutex);
        if (fixed.load(std::memory_order_relaxed))
            return fixedValue;
    }
    return systemNow();
}

void Clock::setNow(TDateTime value)
{
    std::lock_guard<std::mutex> lock(clockMutex);
    fixedValue = value;
    fixed.store(true, std::memory_order_release);
}

void Clock::advance(double days)
{
    std::lock_guard<std::mutex> lock(clockMutex);
    if (fixed.load(std::memory_order_relaxed))
        fixedValue += days;
}

void Clock::useSystemTime()
{
    std::lock_guard<std::mutex> lock(clockMutex);
    fixed.store(false, std::memory_order_release);
}

TDateTime Now() { return Clock::now(); }
TDateTime Date() { return DateOf(Clock::now()); }

} // namespace rtl
