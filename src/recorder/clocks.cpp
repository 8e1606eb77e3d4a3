/*
 * Reads two Linux clocks as fractional seconds, through one helper that both readers share.
 */
#include "recorder/clocks.h"

#include <time.h>

namespace recorder {

namespace {

double seconds_of(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Unlike CLOCK_MONOTONIC, this clock keeps counting while the machine is suspended.
double uptime_now() {
    return seconds_of(CLOCK_BOOTTIME);
}

}  // namespace

double capture_clock_now() {
    return seconds_of(CLOCK_MONOTONIC);
}

Clocks Clocks::system() {
    return Clocks{capture_clock_now, uptime_now};
}

}  // namespace recorder
