// The status line's text and its redraws: written only when the text
// changes, at most once a tick, the last text always shown; nothing at all
// where the screen has no status line.
#include "console/status_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "support/fake_host.h"

namespace {

using Texts = std::vector<std::string>;

class StatusLineTest : public HostTest {
protected:
    void StartCase() override {
        HostTest::StartCase();
        terminal.scrollWindow = 24;   // "statusline on" on a terminal
    }
};

TEST_F(StatusLineTest, TextTellsTheStepWaitedOnAndTheItemInHand) {
    struct Case {
        const char* what;
        RunStatus status;
        const char* text;
    };
    RunStatus connecting;
    connecting.peer = "mail.example.org:587";
    connecting.connecting = true;
    connecting.connectSecondsLeft = 29;
    connecting.greeting = true;   // the connect comes first
    RunStatus resolving = connecting;
    resolving.connectSecondsLeft = -1;
    RunStatus handshake;
    handshake.peer = "mail.example.org:465";
    handshake.tlsHandshake = true;
    RunStatus greeting;
    greeting.peer = "127.0.0.1:25";
    greeting.greeting = true;
    RunStatus greetingWait = greeting;
    greetingWait.waiting = true;
    greetingWait.waitSecondsLeft = 87;
    RunStatus item;
    item.peer = "127.0.0.1:25";
    item.tls = true;
    item.item = 2;
    item.items = 5;
    item.itemName = "M0002.OUT";
    item.itemSize = 5678;
    RunStatus sending = item;
    sending.bytesSent = 1234;
    sending.waiting = true;
    sending.waitSecondsLeft = 0;
    RunStatus uncounted = item;
    uncounted.items = 0;
    uncounted.waiting = true;   // no time-out: no seconds
    RunStatus afterCount = item;
    afterCount.item = 6;
    afterCount.itemName = "m\x1b[2J.out";   // a name from the directory
    const Case cases[] = {
        {"nothing yet", RunStatus{}, ""},
        {"connect", connecting, "connecting to mail.example.org:587, 29 s left"},
        {"name lookup", resolving, "connecting to mail.example.org:587"},
        {"handshake", handshake, "TLS handshake with mail.example.org:465"},
        {"greeting", greeting, "waiting for the greeting"},
        {"greeting wait", greetingWait, "waiting for the greeting, 87 s left"},
        {"item", item, "item 2 of 5: M0002.OUT, 5678 bytes | connected to 127.0.0.1:25 over TLS"},
        {"sending", sending,
         "item 2 of 5: M0002.OUT, 1234 of 5678 bytes | waiting for the reply, 0 s left"},
        {"not counted", uncounted, "item 2: M0002.OUT, 5678 bytes | waiting for the reply"},
        {"after the count", afterCount,
         "item 6: m^[[2J.out, 5678 bytes | connected to 127.0.0.1:25 over TLS"},
    };
    for (const Case& c : cases) EXPECT_EQ(StatusText(c.status), c.text) << c.what;
}

TEST_F(StatusLineTest, RedrawsOnlyChangesAtMostOnceATickAndNeverLosesTheLast) {
    UpdateStatus([](RunStatus& status) { status.greeting = true; });
    EXPECT_EQ(terminal.statusLines, Texts{"waiting for the greeting"});
    // The same text again, and a change in the same tick: nothing now.
    UpdateStatus([](RunStatus& status) { status.greeting = true; });
    UpdateStatus([](RunStatus& status) { status.peer = "peer:25"; });
    EXPECT_EQ(terminal.statusLines.size(), 1u);
    // Other output writes what was held back first.
    Print("x");
    EXPECT_EQ(terminal.statusLine, "waiting for the greeting");
    EXPECT_EQ(terminal.statusLines.size(), 1u) << "the text did not change";
    UpdateStatus([](RunStatus& status) { status.greeting = false; });
    EXPECT_EQ(terminal.statusLines.size(), 1u);
    FlushConsole();
    EXPECT_EQ(terminal.statusLine, "connected to peer:25");
    // In a later tick a change is written at once.
    clock.ticks += 1;
    UpdateStatus([](RunStatus& status) { status.item = 1; });
    EXPECT_EQ(terminal.statusLine, "item 1 | connected to peer:25");
    EXPECT_EQ(terminal.statusLines.size(), 3u);
    // After the terminal was set up again (a stop, a new size) the row is
    // written anew, unchanged as it is.
    RedrawCurrentRow();
    EXPECT_EQ(terminal.statusLines.size(), 4u);
    EXPECT_EQ(terminal.statusLine, "item 1 | connected to peer:25");
}

TEST_F(StatusLineTest, AScreenWithoutAStatusLineGetsNothingAndNoClockRead) {
    terminal.scrollWindow = 0;   // "statusline off", or a plain screen
    clock.ticksPerRead = 1;
    EXPECT_FALSE(StatusLineShown());
    UpdateStatus([](RunStatus& status) { status.greeting = true; });
    ShowLinkProgress(LinkStep::kConnecting, "peer:25", 9);
    FlushConsole();
    EXPECT_TRUE(terminal.statusLines.empty());
    EXPECT_EQ(clock.ticks, 0u);
    EXPECT_EQ(terminal.transcript, "");
    // The record is kept all the same, for a window that comes back.
    EXPECT_TRUE(CurrentStatus().connecting);
}

}   // namespace
