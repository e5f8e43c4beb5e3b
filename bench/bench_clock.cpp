// Reading the clock as the tick does for every row (rtl::Now on the system time: the system's
// clock and the conversion to local time with its cached zone), beside its floor, the system's
// clock alone (clock_gettime), the two in turns. Nanoseconds per reading, wall time and CPU time
// of this thread, min/median/max over the runs of 100 000 readings each; where the system has no
// fast path for its clock, both carry the cost of a call into the kernel.
// Usage: bench_clock [runs]   (default 21)
#include "rtl/Clock.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <vector>

namespace {

constexpr int Readings = 100000;

double nowNs(clockid_t clock)
{
    struct timespec ts;
    clock_gettime(clock, &ts);
    return ts.tv_sec * 1e9 + ts.tv_nsec;
}

struct Run {
    double wall = 0, cpu = 0; // ns per reading
};

Run measure(const std::function<double()> &read)
{
    double sum = 0;
    const double wall = nowNs(CLOCK_MONOTONIC), cpu = nowNs(CLOCK_THREAD_CPUTIME_ID);
    for (int i = 0; i < Readings; ++i)
        sum += read();
    Run run{(nowNs(CLOCK_MONOTONIC) - wall) / Readings, (nowNs(CLOCK_THREAD_CPUTIME_ID) - cpu) / Readings};
    if (sum == 0)
        std::printf("no reading\n"); // keeps the readings
    return run;
}

void print(const char *what, std::vector<Run> runs)
{
    auto line = [&](const char *kind, double Run::*field) {
        std::vector<double> v;
        for (const Run &r : runs)
            v.push_back(r.*field);
        std::sort(v.begin(), v.end());
        std::printf("%-40s %-5s %9.1f %9.1f %9.1f\n", what, kind, v.front(), v[v.size() / 2], v.back());
    };
    line("wall", &Run::wall);
    line("cpu", &Run::cpu);
}

} // namespace

int main(int argc, char **argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
    rtl::Clock::useSystemTime();
    std::vector<Run> clock, floor;
    for (int i = 0; i < runs; ++i) {
        clock.push_back(measure([] { return rtl::Now(); }));
        floor.push_back(measure([] { return nowNs(CLOCK_REALTIME); }));
    }
    std::printf("ns per reading, %d runs of %d readings each, taking turns\n", runs, Readings);
    std::printf("%-40s %-5s %9s %9s %9s\n", "", "", "min", "median", "max");
    print("rtl::Now, the system time", clock);
    print("floor: clock_gettime(CLOCK_REALTIME)", floor);
    return 0;
}
