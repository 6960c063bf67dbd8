// The host's clocks: the tick count from the monotonic clock, so a wait
// never crosses a reset, and the local time of day for the error countdown.
#include <time.h>

#include <cmath>
#include <cstdint>

#include "platform/clock.h"

namespace {

constexpr double kNanosecondsPerSecond = 1e9;
#ifdef CLOCK_MONOTONIC_COARSE
constexpr clockid_t kTickSource = CLOCK_MONOTONIC_COARSE;
#else
constexpr clockid_t kTickSource = CLOCK_MONOTONIC;
#endif
constexpr long kNanosecondsPerHundredth = 10000000;

class SystemClock : public Clock {
public:
    // The tick count wraps at 2^32 like any 32-bit counter; callers take
    // differences. It is read for every line sent (the byte count's
    // once-a-tick limit), so it comes from the coarse clock, which costs a
    // memory read where the fine one reads the processor's counter; its
    // steps of a few milliseconds are far below a tick of 55.
    std::uint32_t ReadTickCount() override {
        struct timespec now;
        if (clock_gettime(kTickSource, &now) != 0) clock_gettime(CLOCK_MONOTONIC, &now);
        const double seconds =
            static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / kNanosecondsPerSecond;
        const double ticks = std::floor(seconds * kTicksPerSecond);
        return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ticks));
    }

    // Seconds since local midnight, in hundredths like the DOS time of day.
    double SecondsSinceMidnight() override {
        struct timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        struct tm local;
        localtime_r(&now.tv_sec, &local);
        const long whole = local.tm_hour * 3600L + local.tm_min * 60L + local.tm_sec;
        const long hundredths = now.tv_nsec / kNanosecondsPerHundredth;
        return static_cast<double>(whole) + static_cast<double>(hundredths) / 100.0;
    }
};

}  // namespace

std::unique_ptr<Clock> MakeSystemClock() { return std::make_unique<SystemClock>(); }
