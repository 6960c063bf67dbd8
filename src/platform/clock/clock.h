// Tick count and time of day. The real clock is monotonic, so a wait never
// crosses a midnight reset; the double is moved by hand.
#pragma once

#include <cstdint>

// One tick of the PC timer (65536 / 1193182 s, about 54.9 ms) to the
// nearest millisecond: the longest wait of one pass of a polling loop.
constexpr int kTickMilliseconds = 55;

struct Clock {
    virtual ~Clock() = default;
    virtual std::uint32_t ReadTickCount() = 0;   // about 18.2 a second
    virtual double SecondsSinceMidnight() = 0;   // local time, hundredths
};
