// Tick count and time of day. The real clock is monotonic, so a wait never
// crosses a midnight reset; the double is moved by hand.
#pragma once

#include <cstdint>
#include <memory>

// 1193182 / 65536 ticks a second, the PC timer's rate (about 18.2).
constexpr double kTicksPerSecond = 1193182.0 / 65536.0;

struct Clock {
    virtual ~Clock() = default;
    virtual std::uint32_t ReadTickCount() = 0;   // about 18.2 a second
    virtual double SecondsSinceMidnight() = 0;   // local time, hundredths
};

std::unique_ptr<Clock> MakeSystemClock();
