// QUIT and the echo of the server's last words on the scripted port: how
// long the echo lasts, what ends it early, what it shows, and a link that
// fails while QUIT goes out.
#include <cstdint>
#include <string>

#include "base/fatal_error.h"
#include "smtp/quit_session.h"
#include "support/fake_host.h"

namespace {

// The error screen's countdown runs on the same clock: a second a read
// lets it end by itself.
class QuitSessionTest : public HostTest {
protected:
    void StartCase() override {
        HostTest::StartCase();
        clock.secondsPerRead = 1;
    }
};

TEST_F(QuitSessionTest, SilentServerEndsAfterFiftyTicks) {
    clock.ticksPerRead = 1;
    QuitSession();
    EXPECT_EQ(Visible(serial.sent), "QUIT<CR><LF>");
    EXPECT_TRUE(serial.expectClose);
    EXPECT_EQ(terminal.Screen(), "Quit...  \n");
}

// The echo lasts 50 ticks, counted from before QUIT went out, or until a
// key is typed: what the server sends after that is not shown. Each pass
// of the echo reads the clock and takes one byte, so a reply of one byte
// shows the moment exactly.
TEST_F(QuitSessionTest, EchoLastsFiftyTicksOrUntilAKey) {
    struct Case {
        const char* name;
        std::uint32_t byteAt;   // ticks after the start
        std::uint32_t keyAt;    // 0: no key
        const char* screen;
    };
    const Case cases[] = {
        {"a byte 50 ticks after the start is shown", 50, 0, "Quit...  \n!"},
        {"a byte 51 ticks after the start is not", 51, 0, "Quit...  \n"},
        {"a key typed at 30 ends the echo", 40, 30, "Quit...  \n"},
        {"a byte before the key is shown", 20, 30, "Quit...  \n!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartCase();
        clock.ticksPerRead = 1;
        clock.At(c.byteAt, [this] { serial.received = "!"; });
        if (c.keyAt != 0) clock.At(c.keyAt, [this] { keyboard.keys = {'x'}; });
        QuitSession();
        EXPECT_EQ(terminal.Screen(), c.screen);
        EXPECT_TRUE(keyboard.keys.empty());   // the key was taken
    }
}

TEST_F(QuitSessionTest, KeyAlreadyWaitingMakesOnePass) {
    keyboard.keys = {'x'};
    serial.received = "221 bye\r\n";
    QuitSession();
    EXPECT_TRUE(keyboard.keys.empty());
    EXPECT_EQ(terminal.Screen(), "Quit...  \n2");   // one byte: one pass
}

TEST_F(QuitSessionTest, EchoIsSafeAndStopsOnceClosed) {
    using namespace std::string_literals;
    serial.received = "221 \x1b[2Jbye\0\x9b\r\nsee you\r\n"s;
    serial.closed = true;   // the server closes after its last words
    clock.ticksPerRead = 1;
    QuitSession();
    EXPECT_EQ(terminal.Screen(), "Quit...  \n221 ^[[2JbyeM-^[\nsee you\n");
    EXPECT_NE(terminal.transcript.find("<col 1>"), std::string::npos);   // CR kept its effect
    EXPECT_EQ(terminal.transcript.find('\x1b'), std::string::npos);
    EXPECT_LT(clock.ticks, 50u);   // ended before the 50 ticks had passed
}

// With no key to wait for, the echo ends with the reply's last line; a
// continuation line and a line without a code do not end it.
TEST_F(QuitSessionTest, NoKeyCanComeEndsWithTheLastReplyLine) {
    clock.ticksPerRead = 1;
    keyboard.noMoreKeys = true;
    serial.received = "221-see\r\nyou\r\n221 bye\r\nlater";
    QuitSession();
    EXPECT_EQ(terminal.Screen(), "Quit...  \n221-see\nyou\n221 bye\n");
    EXPECT_EQ(Visible(serial.received), "later");
    EXPECT_LT(clock.ticks, 50u);   // ended before the 50 ticks had passed
}

// The echo judges a line as the reply reader does: "2210" is no reply line,
// and a last line after leading blanks ends the reply.
TEST_F(QuitSessionTest, EchoEndsOnTheLastLineAsTheReplyReaderReadsIt) {
    clock.ticksPerRead = 1;
    keyboard.noMoreKeys = true;
    serial.received = "2210 no\r\n  221 bye\r\nlater";
    QuitSession();
    EXPECT_EQ(terminal.Screen(), "Quit...  \n2210 no\n  221 bye\n");
    EXPECT_EQ(Visible(serial.received), "later");
}

// A long line counts as the reply reader reads it: whole up to 64 KiB, no
// reply beyond.
TEST_F(QuitSessionTest, EchoJudgesALongLineWhole) {
    const std::string limit(64 * 1024, 'x');
    const struct {
        const char* name;
        std::string reply;
    } cases[] = {
        {"5000 bytes end the reply", "221 " + std::string(4996, 'x') + "\r\n"},
        {"64 KiB end it", "221 " + limit.substr(4) + "\r\n"},
        {"a longer line does not", "221 " + limit + "\r\n221 bye\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StartCase();
        keyboard.noMoreKeys = true;
        serial.closed = true;   // ends the echo should the watch miss the end
        serial.received = c.reply + "later";
        QuitSession();
        EXPECT_EQ(Visible(serial.received), "later");
    }
}

TEST_F(QuitSessionTest, FailureWhileSendingQuitIsFatal) {
    serial.extraStatus = 0x8000;
    EXPECT_EQ(ExpectEnd([] { QuitSession(); }), exit_status::kLinkError);
}

}   // namespace
