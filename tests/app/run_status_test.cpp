// The status line through a whole run with the scripted server: what the
// bottom row says while the link connects, while the greeting is awaited
// (counting down) and while each item goes out; and that the main screen is
// the same with it as without it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/run.h"
#include "base/fatal_error.h"
#include "console/status_line.h"
#include "platform/link/serial_port.h"
#include "smtp/smtp_fixture.h"

namespace {

using Texts = std::vector<std::string>;

// A first line before the header, as a spool item has it; 35 bytes.
const char kMessage[] = "marker\r\nTo: a@example.org\r\n\r\nbody\r\n";

// The platform's connect as the real link reports it, when the run opens
// the link: under way with its time-out, then open.
void OpenReportingLink(const std::string&, int timeoutMs) {
    ReportLinkProgress(LinkStep::kConnecting, "mail.example.org:25", timeoutMs / 1000);
    ReportLinkProgress(LinkStep::kOpen, "mail.example.org:25");
}

class RunStatusTest : public SmtpTest {
protected:
    void StartCase() override {
        SmtpTest::StartCase();
        TheHost().openLink = OpenReportingLink;
    }

    void Spool() {
        WriteFile("spool/M0001.OUT", kMessage);
        WriteFile("spool/M0002.OUT", kMessage);
        Serve({"250 hello"});
        for (int i = 0; i < 2; ++i)
            Serve({"250 reset", "250 sender", "250 rcpt", "354 go", "250 ok"});
        Serve({"221 bye"});
    }

    bool Shown(const std::string& text) const {
        const Texts& shown = terminal.statusLines;
        return std::find(shown.begin(), shown.end(), text) != shown.end();
    }
};

TEST_F(RunStatusTest, BottomRowFollowsTheConnectTheGreetingAndEachItem) {
    WriteFile("wattcp.cfg", "statusline on\r\nsockdelay=10\r\nHELO=test.example\r\n");
    Spool();
    // The greeting comes 3.3 s (60 ticks) into its wait.
    clock.At(60, [this] { serial.received = "220 ready\r\n"; });
    EXPECT_EQ(RunSpoolsend(""), exit_status::kOk);

    EXPECT_EQ(terminal.statusLines.front(), "connecting to mail.example.org:25, 10 s left");
    // No seconds for the first second of the wait, then 9, 8, 7 left.
    for (const char* text :
         {"waiting for the greeting", "waiting for the greeting, 9 s left",
          "waiting for the greeting, 8 s left", "waiting for the greeting, 7 s left",
          "item 1 of 2: M0001.OUT, 35 bytes | connected to mail.example.org:25",
          "item 1 of 2: M0001.OUT, 35 of 35 bytes | connected to mail.example.org:25",
          "item 2 of 2: M0002.OUT, 35 of 35 bytes | connected to mail.example.org:25"}) {
        EXPECT_TRUE(Shown(text)) << text;
    }
    EXPECT_FALSE(Shown("waiting for the greeting, 6 s left"));
    // The spool is done: the link alone.
    EXPECT_EQ(terminal.statusLine, "connected to mail.example.org:25");
}

// The same run with and without the status line: the rows above it get
// the same bytes, and without it nothing is drawn.
TEST_F(RunStatusTest, MainScreenIsTheSameWithAndWithoutTheStatusLine) {
    std::string transcripts[2];
    for (int on = 0; on < 2; ++on) {
        StartCase();
        clock.ticksPerRead = 0;   // the redraws of the count fall alike
        WriteFile("wattcp.cfg", std::string(on ? "statusline on" : "statusline off") +
                                    "\r\nHELO=test.example\r\n");
        Spool();
        serial.received = "220 ready\r\n";
        serial.closed = true;   // after QUIT, with no clock to wait on
        EXPECT_EQ(RunSpoolsend(""), exit_status::kOk);
        EXPECT_EQ(terminal.statusLines.empty(), !on);
        transcripts[on] = terminal.transcript;
    }
    EXPECT_NE(transcripts[0].find("Deleting:     M0002.OUT"), std::string::npos) << transcripts[0];
    EXPECT_EQ(transcripts[1], transcripts[0]);
}

}   // namespace
