// The coarse monotonic clock of the host: a memory read where the fine one
// reads the processor's counter, in steps of a few milliseconds, far below
// a tick of 55. The fine clock stands in where the host has no coarse one.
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
