// The line exchange on the scripted port: exact bytes of sent lines and
// pieces (long texts sent whole), reply lines read whole up to 64 KiB,
// fatal error 1 on every failure, and the link-lost handler.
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

// A reply line is read whole, however many pieces the link hands it in,
// up to 64 KiB; of a longer one the first 64 KiB are kept and nothing more
// is read. Every case is followed by "250 next", which must come as a line
// of its own.
TEST_F(ExchangeTest, ReplyLinesAreReadWhole) {
    struct Case {
        const char* name;
        std::string wire;   // the line as the server sends it
        bool whole;
        std::string line;
        bool nextIsItsOwn;   // "250 next" is the next line read
    };
    const std::string limit(kReplyLineLimit, 'L');
    const Case cases[] = {
        {"a short line", "220 mail ready\r\n", true, "220 mail ready", true},
        {"CR LF alone", "\r\n", true, "", true},
        {"1023 bytes", std::string(1023, 'a') + "\r\n", true, std::string(1023, 'a'), true},
        {"1024 bytes", std::string(1024, 'b') + "\r\n", true, std::string(1024, 'b'), true},
        {"1025 bytes", std::string(1025, 'c') + "\r\n", true, std::string(1025, 'c'), true},
        {"1500 bytes, CR inside", std::string(1000, 'd') + "\r" + std::string(500, 'd') + "\r\n",
         true, std::string(1500, 'd'), true},
        {"64 KiB exactly", limit + "\r\n", true, limit, true},
        {"64 KiB and one byte", limit + "x\r\n", false, limit, false},
        {"70 KiB", limit + std::string(6 * 1024, 'y') + "\r\n", false, limit, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartCase();
        serial.buffered = true;
        serial.received = c.wire + "250 next\r\n";
        std::string line = "old";
        EXPECT_EQ(ReceiveReply(line), c.whole);
        EXPECT_EQ(line.size(), c.line.size());
        EXPECT_EQ(line, c.line);
        if (c.nextIsItsOwn) {
            EXPECT_TRUE(ReceiveReply(line));
            EXPECT_EQ(line, "250 next");
        }
    }
}

// The whole line has to come within the receive time-out, as the whole of
// a reply does: a server that trickles a long line cannot hold the run.
TEST_F(ExchangeTest, ALongLineHasToComeWithinTheTimeOut) {
    LinkSetTimeout(10);
    clock.ticksPerRead = 1;
    serial.buffered = true;
    serial.received = std::string(1024, 'a');   // one full piece, then nothing
    std::string line;
    EXPECT_EQ(ExpectEnd([&] { ReceiveReply(line); }), exit_status::kLinkError);
    EXPECT_EQ(line, "");
    EXPECT_EQ(terminal.Screen().substr(0, 43), "no complete reply from peer:25 within 1 s\n\n");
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
