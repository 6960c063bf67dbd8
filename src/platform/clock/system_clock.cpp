// The host's clocks: the tick count from the monotonic clock, so a wait
// never crosses a reset, less the time the process was stopped; and the
// local time of day for the error countdown.
#include "platform/clock/system_clock.h"

#include <time.h>

#include <csignal>
#include <cstdint>

#include "platform/clock/coarse_clock.h"

namespace {

// Counted up by the SIGCONT handler alone; read by the clock.
volatile std::sig_atomic_t continuedCount = 0;

}   // namespace

void NoteContinued() { continuedCount = continuedCount + 1; }

std::uint32_t StoppedTimeLeftOut::Ticks(std::uint32_t rawTicks, unsigned continues) {
    if (started_ && continues != continuesSeen_) leftOut_ += rawTicks - lastRaw_;
    started_ = true;
    continuesSeen_ = continues;
    lastRaw_ = rawTicks;
    return rawTicks - leftOut_;
}

namespace {

constexpr std::uint64_t kNanosecondsPerSecond = 1000000000;
// The PC timer: an input clock of 1193182 Hz divided by 65536.
constexpr std::uint64_t kTimerInputHz = 1193182;
constexpr std::uint64_t kTimerDivisor = 65536;
constexpr long kNanosecondsPerHundredth = 10000000;

class SystemClock : public Clock {
public:
    // The tick count wraps at 2^32 like any 32-bit counter; callers take
    // differences. It is read for every line sent (the byte count's
    // once-a-tick limit), so it comes from the coarse clock.
    std::uint32_t ReadTickCount() override {
        const struct timespec now = CoarseMonotonicNow();
        // 1193182 / 65536 ticks a second, in integers: the periods of the
        // PC timer's input clock since the clock's start, over its divisor.
        const std::uint64_t periods =
            static_cast<std::uint64_t>(now.tv_sec) * kTimerInputHz +
            static_cast<std::uint64_t>(now.tv_nsec) * kTimerInputHz / kNanosecondsPerSecond;
        const auto raw = static_cast<std::uint32_t>(periods / kTimerDivisor);
        return running_.Ticks(raw, static_cast<unsigned>(continuedCount));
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

private:
    StoppedTimeLeftOut running_;
};

}   // namespace

std::unique_ptr<Clock> MakeSystemClock() { return std::make_unique<SystemClock>(); }
