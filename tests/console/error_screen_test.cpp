// The error screen through the doubles: the rows it writes, the countdown
// with a clock moved on every read, a key that ends it, the first value 11
// after a start time rounded up, and the wait across midnight.
#include <cmath>
#include <string>

#include "base/fatal_error.h"
#include "console/console.h"
#include "console/error_screen.h"
#include "support/fake_host.h"

namespace {

// Thrown when a countdown keeps reading the clock far beyond ten seconds.
struct RunawayCountdown {};

// Seconds since midnight moved on every read, going back to 0 at midnight
// like the time of day does; bounded so a countdown that never ends fails.
class DayClock : public FakeClock {
public:
    int reads = 0;
    double SecondsSinceMidnight() override {
        if (++reads > 10000) throw RunawayCountdown{};
        const double now = FakeClock::SecondsSinceMidnight();
        return std::fmod(now, 86400.0);
    }
};

// A key queue whose waits take their time: each moves the time of day on
// by its length, as a wait for a key that does not come does. A key is
// typed once the time of day reaches keyAt.
class TimedKeyboard : public FakeKeyboard {
public:
    FakeClock* dayClock = nullptr;
    double keyAt = -1;   // seconds since midnight; below 0: no key comes
    int longestWaitMs = 0;
    void WaitForKey(int timeoutMs) override {
        if (timeoutMs > longestWaitMs) longestWaitMs = timeoutMs;
        dayClock->seconds += timeoutMs / 1000.0;
        if (keyAt >= 0 && dayClock->seconds >= keyAt) {
            keys.push_back('x');
            keyAt = -1;
        }
    }
};

class ErrorScreenTest : public HostTest {
protected:
    DayClock dayClock;
    TimedKeyboard timedKeyboard;
    void SetUp() override {
        HostTest::SetUp();
        TheHost().clock = &dayClock;
        TheHost().keyboard = &timedKeyboard;
    }
    void StartCase() override {
        HostTest::StartCase();
        dayClock = DayClock{};
        timedKeyboard = TimedKeyboard{};
        timedKeyboard.dayClock = &dayClock;
    }
    // The values the countdown wrote, in order.
    std::string Countdown() const {
        const std::string& t = terminal.transcript;
        const std::size_t prompt = t.find(kPressAnyKey);
        if (prompt == std::string::npos) return "(no prompt)";
        return t.substr(prompt + std::string(kPressAnyKey).size());
    }
};

std::string Values(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out += "<col 30>" + FormatConsoleNumber(v);
    return out;
}

TEST_F(ErrorScreenTest, EveryErrorShowsItsMessageBelowTheBellLine) {
    struct Case {
        FatalError error;
        int status;
        const char* message;
    };
    const Case cases[] = {
        {FatalError::kProgramError, exit_status::kProgramError, "Error in program!"},
        {FatalError::kLinkError, exit_status::kLinkError, "Data Link Error!"},
        {FatalError::kHeloRefused, exit_status::kHeloRefused, "Check 'HELO: ...' in wattcp.cfg!"},
        {FatalError::kServerResponse, exit_status::kServerResponse, "Unexpected Server response!"},
        {FatalError::kMailtoSyntax, exit_status::kMailtoSyntax,
         "News-to-Mail Error. Check Syntax in file mailto!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        StartCase();
        timedKeyboard.keys = {'x'};
        Print("Sending: ");
        EXPECT_EQ(ExpectEnd([&] { ShowFatalError(c.error); }), c.status);
        EXPECT_EQ(terminal.Screen(),
                  std::string("Sending: \n") + c.message + "\nPress any key to continue ... 10 ");
        EXPECT_EQ(Visible(terminal.transcript.substr(0, 11)), "Sending: <BEL><LF>");
        EXPECT_TRUE(terminal.cursorVisible);
    }
}

TEST_F(ErrorScreenTest, CountsDownToZeroWithoutAKey) {
    dayClock.seconds = 1000.0;
    dayClock.secondsPerRead = 0.25;
    EXPECT_EQ(ExpectEnd([] { ShowFatalError(FatalError::kLinkError); }), exit_status::kLinkError);
    EXPECT_EQ(Countdown(), Values({10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}));
    EXPECT_EQ(terminal.Screen(), "\nData Link Error!\nPress any key to continue ... 0  ");
}

// The countdown waits for a key instead of spinning: with a time of day
// that moves only while it waits, it still runs its ten seconds, and no
// wait is longer than a tick.
TEST_F(ErrorScreenTest, TimePassesInTheWaitsForAKey) {
    dayClock.seconds = 1000.0;
    EXPECT_EQ(ExpectEnd([] { ShowFatalError(FatalError::kLinkError); }), exit_status::kLinkError);
    EXPECT_EQ(Countdown(), Values({10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}));
    EXPECT_EQ(timedKeyboard.longestWaitMs, 55);
}

// A key typed during the fourth second ends the countdown in the wait it
// was typed in, after the value of that moment.
TEST_F(ErrorScreenTest, KeyEndsItAfterTheValueOfThatMoment) {
    dayClock.seconds = 1000.0;
    timedKeyboard.keyAt = 1003.5;
    EXPECT_EQ(ExpectEnd([] { ShowFatalError(FatalError::kServerResponse); }),
              exit_status::kServerResponse);
    EXPECT_EQ(Countdown(), Values({10, 9, 8, 7}));
    EXPECT_TRUE(timedKeyboard.keys.empty());
    EXPECT_LT(dayClock.seconds, 1003.5 + 0.055);   // no wait after the key
}

TEST_F(ErrorScreenTest, NoKeyCanComeShowsTheFirstValueOnly) {
    dayClock.seconds = 1000.0;
    timedKeyboard.noMoreKeys = true;   // standard input ended, or a quiet run
    EXPECT_EQ(ExpectEnd([] { ShowFatalError(FatalError::kLinkError); }), exit_status::kLinkError);
    EXPECT_EQ(Countdown(), Values({10}));
    EXPECT_EQ(dayClock.seconds, 1000.0);   // ended without waiting
}

// The start time rounds to the nearest second, a half to the even one: a
// start rounded up shows 11 first.
TEST_F(ErrorScreenTest, StartTimeRoundedUpShowsElevenFirst) {
    struct Case {
        double start;
        const char* first;
    };
    const Case cases[] = {{1000.6, " 11 "}, {1000.4, " 10 "}, {1000.5, " 10 "}, {1001.5, " 11 "}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        StartCase();
        dayClock.seconds = c.start;
        dayClock.secondsPerRead = 0.01;
        EXPECT_EQ(ExpectEnd([] { ShowFatalError(FatalError::kProgramError); }),
                  exit_status::kProgramError);
        const std::string values = Countdown();
        EXPECT_EQ(values.substr(0, 8 + std::string(c.first).size()),
                  std::string("<col 30>") + c.first);
        EXPECT_EQ(values.substr(values.size() - 11), "<col 30> 0 ");
    }
}

// Midnight during the countdown: the time of day goes back to 0, and the
// wait still ends after ten seconds with the same values shown.
TEST_F(ErrorScreenTest, MidnightDuringTheCountdown) {
    dayClock.seconds = 86396.0;
    dayClock.secondsPerRead = 0.25;
    EXPECT_EQ(ExpectEnd([] { ShowFatalError(FatalError::kLinkError); }), exit_status::kLinkError);
    EXPECT_EQ(Countdown(), Values({10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}));
    EXPECT_LT(dayClock.seconds - 86396.0, 11.0);   // not a day later
}

TEST_F(ErrorScreenTest, StartTimeRoundedToMidnight) {
    dayClock.seconds = 86399.75;   // rounds to 86400, which the clock never shows
    dayClock.secondsPerRead = 0.25;
    EXPECT_EQ(ExpectEnd([] { ShowFatalError(FatalError::kLinkError); }), exit_status::kLinkError);
    EXPECT_EQ(Countdown(), Values({10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}));
}

TEST_F(ErrorScreenTest, UnexpectedErrorNamesWhatFailedFirst) {
    timedKeyboard.keys = {kCtrlB};
    Print("Sending: ");
    EXPECT_EQ(ExpectEnd([] { OnUnexpectedError("wattcp.cfg: No such file or directory\x1b"); }),
              exit_status::kProgramError);
    EXPECT_EQ(terminal.Screen(),
              "Sending: \nwattcp.cfg: No such file or directory^[\n\nError in program!\n"
              "Press any key to continue ... 10 ");
}

}   // namespace
