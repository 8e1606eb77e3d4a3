// The two clocks of a recording, never mixed: the capture clock that stamps
// audio buffers (CLOCK_MONOTONIC) and uptime, which times the silence check.
#pragma once

#include <functional>

namespace recorder {

struct Clocks {
    std::function<double()> capture;  // seconds on the clock of buffer stamps
    std::function<double()> uptime;   // seconds since boot

    static Clocks system();
};

// The capture clock's current time in seconds.
double capture_clock_now();

}  // namespace recorder
