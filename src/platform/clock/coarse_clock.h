// The host's monotonic clock. The coarse form is a memory read where the
// fine one reads the processor's counter, in steps of a few milliseconds,
// far below a tick of 55; the fine clock stands in where the host has no
// coarse one. Waits with a deadline take the fine one in milliseconds.
#pragma once

#include <time.h>

inline struct timespec CoarseMonotonicNow() {
    struct timespec now;
#ifdef CLOCK_MONOTONIC_COARSE
    if (clock_gettime(CLOCK_MONOTONIC_COARSE, &now) == 0) return now;
#endif
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now;
}

inline long MonotonicMilliseconds() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000L + now.tv_nsec / 1000000L;
}
