// The tick count without the time the process was stopped: the span across
// a continue is left out whole, the count never goes back, and it runs on
// across the 32-bit wrap of the host's count.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/clock/system_clock.h"

namespace {

struct Reading {
    std::uint32_t raw;
    unsigned continues;
    std::uint32_t ticks;   // what the run sees
};

TEST(StoppedTimeLeftOut, SpanAcrossAContinueIsLeftOut) {
    struct Case {
        const char* name;
        std::vector<Reading> readings;
    };
    const Case cases[] = {
        {"no stop", {{100, 0, 100}, {101, 0, 101}, {5000, 0, 5000}}},
        {"one stop of 4000 ticks", {{100, 0, 100}, {101, 0, 101}, {4101, 1, 101}, {4103, 1, 103}}},
        {"two stops", {{10, 0, 10}, {20, 0, 20}, {520, 1, 20}, {530, 1, 30}, {930, 2, 30}}},
        {"continued twice between readings", {{10, 0, 10}, {910, 2, 10}, {911, 2, 11}}},
        {"a continue before the first reading", {{700, 1, 700}, {701, 1, 701}}},
        {"across the wrap",
         {{0xFFFFFFF0u, 0, 0xFFFFFFF0u}, {0x10, 1, 0xFFFFFFF0u}, {0x12, 1, 0xFFFFFFF2u}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoppedTimeLeftOut clock;
        for (const Reading& reading : c.readings) {
            EXPECT_EQ(clock.Ticks(reading.raw, reading.continues), reading.ticks)
                << "raw " << reading.raw;
        }
    }
}

}   // namespace
