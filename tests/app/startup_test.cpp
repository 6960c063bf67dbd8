#include <gtest/gtest.h>

#include <string>

#include "app/run.h"
#include "base/fatal_error.h"
#include "base/settings.h"
#include "link/link_driver.h"
#include "platform/terminal/keyboard.h"
#include "support/fake_host.h"

namespace {

class StartupTest : public HostTest {};

// The start-up ends in the greeting read: a Ctrl-B already waiting aborts
// it, so the run stops with the data link error right after the settings
// (and the same key ends the error countdown).
void AbortAtGreeting(FakeKeyboard& keyboard) { keyboard.keys = {kCtrlB}; }
TEST_F(StartupTest, SockdelayBecomesTheLinkTimeoutInTicks) {
    struct Case {
        const char* config;
        std::uint16_t timeoutTicks;
    };
    const Case kCases[] = {
        {"", 1638},   // the link's own 90 seconds
        {"sockdelay=0\r\n", 1638},
        {"sockdelay=1\r\n", 18},   // 18.2000008
        {"sockdelay=3\r\n", 55},   // 54.6000024
        {"sockdelay=90\r\n", 1638},
        {"sockdelay=1800\r\n", 32760},
        {"sockdelay=-5\r\n", 65445},   // -91, handed over unchanged
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.config);
        StartCase();
        AbortAtGreeting(keyboard);
        WriteFile("wattcp.cfg", c.config);
        EXPECT_EQ(ExpectEnd([] { RunSpoolsend(""); }), exit_status::kLinkError);
        EXPECT_EQ(linkState.timeoutTicks, c.timeoutTicks);
    }
}

TEST_F(StartupTest, ComIntSetsTheLinkInterrupt) {
    AbortAtGreeting(keyboard);
    WriteFile("wattcp.cfg", "$com_int=60\r\n");
    EXPECT_EQ(ExpectEnd([] { RunSpoolsend(""); }), exit_status::kLinkError);
    EXPECT_EQ(linkState.interruptNumber, 0x60);
}

}   // namespace
