// The line exchange on the scripted port: exact bytes of sent lines and
// pieces (long texts sent whole), reply lines cut at 1024 bytes, fatal
// error 1 on every failure, and the link-lost handler.
#include <string>
#include <vector>

#include "base/fatal_error.h"
#include "console/console.h"
#include "link/exchange.h"
#include "link/link_driver.h"
#include "link/link_lost.h"
#include "support/fake_host.h"

namespace {

// The error screen's countdown runs on the same clock: a second a read
// lets it end by itself.
class ExchangeTest : public HostTest {
protected:
    void StartCase() override {
        HostTest::StartCase();
        clock.secondsPerRead = 1;
    }
};

TEST_F(ExchangeTest, SendLineAndPieceBytes) {
    struct Case {
        const char* name;
        std::string text;
        bool piece;
        std::int16_t pieceLength;
        std::string wire;
        std::vector<std::size_t> writes;   // the blocks the link writes, in bytes
    };
    const std::string longText(1023, 'x');
    const Case cases[] = {
        {"empty line", "", false, 0, "\r\n", {2}},
        {"QUIT", "QUIT", false, 0, "QUIT\r\n", {6}},
        {"piece that ended a line", "abc", true, 5, "abc\r\n", {5}},
        {"piece inside a line", "abc", true, -3, "abc", {3}},
        {"piece of length 0", "abc", true, 0, "abc", {3}},
        {"empty piece", "", true, 0, "", {}},
        {"1022 characters fill the buffer",
         std::string(1022, 'y'),
         false,
         0,
         std::string(1022, 'y') + "\r\n",
         {1024}},
        {"1023 characters", longText, false, 0, longText + "\r\n", {1024, 1}},
        {"3000 characters",
         std::string(3000, 'z'),
         false,
         0,
         std::string(3000, 'z') + "\r\n",
         {1024, 1024, 954}},
        {"2048-character piece",
         std::string(2048, 'p'),
         true,
         -1,
         std::string(2048, 'p'),
         {1024, 1024}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartCase();
        const std::int16_t result =
            c.piece ? SendLinePiece(c.text, c.pieceLength) : SendLine(c.text);
        EXPECT_EQ(result, c.writes.empty() ? 0 : 0x6000);
        EXPECT_EQ(Visible(serial.sent), Visible(c.wire));
        std::vector<std::size_t> writes;
        for (const std::string& write : serial.writes) writes.push_back(write.size());
        EXPECT_EQ(writes, c.writes);
    }
}

TEST_F(ExchangeTest, ReceiveReplyLines) {
    serial.received =
        "220 mail ready\r\n" + std::string(1500, 'a') + "\r\n" + std::string(1024, 'b') + "\r\n";
    std::string line = "old";
    EXPECT_EQ(ReceiveReply(line), 14);
    EXPECT_EQ(line, "220 mail ready");
    EXPECT_EQ(ReceiveReply(line), 1024);
    EXPECT_EQ(ReceiveReply(line), 476);
    EXPECT_EQ(line, std::string(476, 'a'));
    EXPECT_EQ(ReceiveReply(line), 1024);
    EXPECT_EQ(line, std::string(1024, 'b'));
    EXPECT_EQ(ReceiveReply(line), 0);
    EXPECT_EQ(line, "");
}

// Each failure but the failure bit (which the real service reports itself,
// with the host's reason) gets a line saying why before the error screen.
TEST_F(ExchangeTest, EveryLinkFailureIsFatalErrorOne) {
    struct Case {
        const char* name;
        bool send;
        std::uint16_t extraStatus;
        bool refuse;
        std::deque<int> keys;
        std::uint32_t ticksPerRead;
        std::uint16_t timeoutTicks;
        std::string reason;
    };
    const Case cases[] = {
        {"failure bit after the send", true, 0x8000, false, {}, 0, 1638, ""},
        {"Ctrl-B while a byte is refused",
         true,
         0,
         true,
         {kCtrlB},
         0,
         1638,
         "waiting aborted with Ctrl-B\n"},
        {"a send that makes no progress",
         true,
         0,
         true,
         {},
         1,
         1638,
         "no progress sending to peer:25 within 90 s\n"},
        {"receive time-out", false, 0, false, {}, 1, 1638, "no reply from peer:25 within 90 s\n"},
        {"receive time-out of sockdelay=60",
         false,
         0,
         false,
         {},
         1,
         1092,
         "no reply from peer:25 within 60 s\n"},
        {"Ctrl-B while waiting for a reply",
         false,
         0,
         false,
         {kCtrlB},
         0,
         1638,
         "waiting aborted with Ctrl-B\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartCase();
        LinkSetTimeout(c.timeoutTicks);
        serial.received = c.send ? "" : "25";   // part of a line, then nothing
        serial.extraStatus = c.extraStatus;
        serial.refuseForever = c.refuse;
        keyboard.keys = c.keys;
        clock.ticksPerRead = c.ticksPerRead;
        std::string line = "old";
        const int status = ExpectEnd([&] {
            if (c.send) {
                SendLine("RSET");
            } else {
                ReceiveReply(line);
            }
        });
        EXPECT_EQ(status, exit_status::kLinkError);
        EXPECT_EQ(line, c.send ? "old" : "");   // bytes before a failure reach no one
        // The line comes before the bell's row and the message.
        const std::string expected = c.reason + "\nData Link Error!";
        EXPECT_EQ(terminal.Screen().substr(0, expected.size()), expected);
    }
}

TEST_F(ExchangeTest, LinkLostShowsTheReasonOnItsOwnRow) {
    Print("Sending: ");
    const int status = ExpectEnd([] { OnLinkLost("Connection closed by 127.0.0.1:25"); });
    EXPECT_EQ(status, exit_status::kLinkError);
    EXPECT_NE(terminal.Screen().find("Sending: \nConnection closed by 127.0.0.1:25\n"),
              std::string::npos);
}

}   // namespace
