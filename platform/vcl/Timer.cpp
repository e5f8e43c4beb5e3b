// The timer component on a precise Qt timer.
#include "Timer.h"

namespace vcl {

TTimer::TTimer(QObject *owner) : QObject(owner)
{
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, [this] { Fire(this, OnTimer, this); });
    // A new timer starts at once with its defaults: enabled, 1000 ms.
    update();
}

void TTimer::SetEnabled(bool enabled)
{
    // Setting the value it already has keeps the running interval instead of restarting it.
    if (enabled == enabled_)
        return;
    enabled_ = enabled;
    update();
}

void TTimer::SetInterval(int ms)
{
    if (ms == interval_)
        return;
    interval_ = ms;
    update();
}

void TTimer::update()
{
    // Every change restarts the interval; an interval of 0 or less leaves the timer stopped.
    timer_.stop();
    if (enabled_ && interval_ > 0)
        timer_.start(interval_);
}

} // namespace vcl
