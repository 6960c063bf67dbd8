// The link driver on the scripted port: lines cut at LF with CR dropped and
// a full buffer continued in the next call, the 16-bit time-out, Ctrl-B
// peeked and left in the queue, refused bytes retried, and the settings.
#include <string>
#include <vector>

#include "link/link_driver.h"
#include "support/fake_host.h"

namespace {

// A key queue that gets a key after a number of peeks: a key typed while
// the driver waits.
class LateKeyboard : public FakeKeyboard {
public:
    int keyAfterPeeks = -1;
    int key = kCtrlB;
    int PeekKey() override {
        if (peeks == keyAfterPeeks) keys.push_back(key);
        return FakeKeyboard::PeekKey();
    }
};

class LinkDriverTest : public HostTest {
protected:
    LateKeyboard lateKeyboard;
    void SetUp() override {
        HostTest::SetUp();
        TheHost().keyboard = &lateKeyboard;
    }
    void StartCase() override {
        HostTest::StartCase();
        lateKeyboard = LateKeyboard{};
    }

    struct Received {
        std::int16_t result;
        std::string bytes;
    };
    Received Receive(std::uint16_t max) {
        std::vector<std::uint8_t> buffer(max + 1u, '#');
        const std::int16_t result = LinkReceiveLine(buffer.data(), max);
        const std::size_t stored = result >= 0 ? static_cast<std::size_t>(result) : 0;
        return {result,
                std::string(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(stored))};
    }
};

struct LineCase {
    const char* name;
    std::string server;
    std::uint16_t max;
    std::vector<std::int16_t> results;   // of successive calls
    std::vector<std::string> lines;
};

TEST_F(LinkDriverTest, ReceiveLineCutsAtLineFeed) {
    using namespace std::string_literals;
    const LineCase cases[] = {
        {"line then LF", "220 mail ready\r\n", 1024, {14}, {"220 mail ready"}},
        {"exactly max then LF", "ABCD\n", 4, {4, 0}, {"ABCD", ""}},
        {"longer than max", "ABCDEF\r\n", 4, {4, 2}, {"ABCD", "EF"}},
        {"CR inside the line", "AB\rC\n", 16, {3}, {"ABC"}},
        {"CR LF alone", "\r\n", 16, {0}, {""}},
        {"NUL stored", "A\0B\n"s, 16, {3}, {"A\0B"s}},
        {"two lines", "one\ntwo\n", 16, {3, 3}, {"one", "two"}},
        {"CR as the byte after a full buffer", "ABCD\r\n", 4, {4, 0}, {"ABCD", ""}},
    };
    // Byte by byte, and from a service that offers what it holds at once.
    for (const bool buffered : {false, true}) {
        for (const LineCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (buffered ? ", buffered" : ""));
            StartCase();
            serial.buffered = buffered;
            serial.received = c.server;
            for (std::size_t i = 0; i < c.results.size(); ++i) {
                const Received got = Receive(c.max);
                EXPECT_EQ(got.result, c.results[i]) << "call " << i;
                EXPECT_EQ(Visible(got.bytes), Visible(c.lines[i])) << "call " << i;
            }
            EXPECT_EQ(Visible(serial.received), "");
        }
    }
}

// Held bytes are taken after the time-out and Ctrl-B tests, one look for
// the whole run of them: a Ctrl-B typed right after that look does not cut
// the line, as it would between bytes taken one by one. A Ctrl-B already
// waiting still takes nothing.
TEST_F(LinkDriverTest, HeldBytesPassAfterOneLook) {
    for (const bool buffered : {true, false}) {
        SCOPED_TRACE(buffered ? "held bytes" : "byte by byte");
        StartCase();
        serial.buffered = buffered;
        serial.received = "250 ok\r\n354 go\r\n";
        lateKeyboard.keyAfterPeeks = 1;   // typed after the first look
        const Received got = Receive(1024);
        EXPECT_EQ(got.result, buffered ? 6 : -2);   // -2: Ctrl-B after one byte
        if (buffered) {
            EXPECT_EQ(got.bytes, "250 ok");
            EXPECT_EQ(Visible(serial.received), "354 go<CR><LF>");
            EXPECT_EQ(Receive(1024).result, -1);
            EXPECT_EQ(Visible(serial.received), "354 go<CR><LF>");
        }
    }
}

TEST_F(LinkDriverTest, ReadCharTakesOneByteOrNothing) {
    EXPECT_EQ(LinkReadChar(), -1);   // nothing waiting

    serial.received = std::string(1, '\0') + "x";
    serial.extraStatus = 0x1E00;   // overrun, parity, framing, break
    EXPECT_EQ(LinkReadChar(), 0);

    serial.failNextReceives = 1;   // a receive flagged as failed loses the byte
    EXPECT_EQ(LinkReadChar(), -1);
    EXPECT_EQ(serial.received, "");
}

TEST_F(LinkDriverTest, FailedReceiveIsWaitedPast) {
    serial.received = "AXB\n";
    EXPECT_EQ(LinkReadChar(), 'A');
    serial.failNextReceives = 1;   // the X is lost
    const Received got = Receive(8);
    EXPECT_EQ(got.result, 1);
    EXPECT_EQ(got.bytes, "B");
}

// The wait ends once more than the time-out has passed since the call: a
// reply that arrives 1638 ticks after it is read, and so is one there when
// the clock first shows 1639 (what has arrived is taken before the wait is
// judged over); one that comes a tick after that is not. Ticks are counted
// in 16 bits, across their wrap and whatever the high bits of the count.
TEST_F(LinkDriverTest, ReplyWithinTheTimeOutIsReadALaterOneIsNot) {
    struct Case {
        const char* name;
        std::uint32_t startTicks;
        std::uint32_t replyAfter;   // ticks after the call
        std::int16_t result;
    };
    const Case cases[] = {
        {"reply after 1638 ticks", 0, 1638, 3},
        {"reply at the look that ends the wait", 0, 1639, 3},
        {"reply after 1640 ticks", 0, 1640, kLinkTimedOut},
        {"across the 16-bit wrap, in time", 65530, 1639, 3},
        {"across the 16-bit wrap, too late", 65530, 1640, kLinkTimedOut},
        {"high bits ignored, in time", 0x12345678, 1639, 3},
        {"high bits ignored, too late", 0x12345678, 1640, kLinkTimedOut},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartCase();
        serial.buffered = true;
        clock.ticks = c.startTicks;
        clock.ticksPerRead = 1;
        clock.At(c.startTicks + c.replyAfter, [this] { serial.received = "250\r\n"; });
        EXPECT_EQ(Receive(1024).result, c.result);
    }
}

// A count set back (a clock that went wrong) gives a huge 16-bit
// difference: the wait is over at its first look, which still takes a reply
// that is there.
TEST_F(LinkDriverTest, CountSetBackWrapsToATimeOut) {
    for (const char* waiting : {"", "250 ok\r\n"}) {
        SCOPED_TRACE(Visible(waiting));
        StartCase();
        serial.buffered = true;
        clock.ticks = 100;
        clock.ticksPerRead = static_cast<std::uint32_t>(-50);
        serial.received = waiting;
        EXPECT_EQ(Receive(1024).result, *waiting != 0 ? 6 : kLinkTimedOut);
        EXPECT_EQ(serial.received, "");
    }
}

// The clock jumps past the time-out between two looks, as it does across a
// stop or a long stall of the machine, and the server's reply arrived in
// that gap: the reply is taken, since it was there before the wait was
// judged over. A reply whose line end has not come is a time-out still.
// The services of the host hold what they read, as the buffered double
// does; one that hands out a byte at a time gives one byte in that look
// (the trickling case below).
TEST_F(LinkDriverTest, ReplyWaitingAcrossAClockJumpIsRead) {
    struct Case {
        const char* name;
        const char* arrives;
        std::int16_t result;
        const char* left;
    };
    const Case cases[] = {
        {"whole line in the gap", "250 ok\r\n221 bye\r\n", 6, "221 bye<CR><LF>"},
        {"line end not come", "250 o", kLinkTimedOut, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartCase();
        serial.buffered = true;
        clock.ticksPerRead = 2000;   // the second look is past the time-out
        clock.At(2000, [this, &c] { serial.received = c.arrives; });
        EXPECT_EQ(Receive(1024).result, c.result);
        EXPECT_EQ(Visible(serial.received), c.left);
    }
}

// One byte a poll: the bytes taken are one a tick of the time-out, and one
// more at the last look.
TEST_F(LinkDriverTest, TricklingServerTimesOutThoughBytesArrive) {
    clock.ticksPerRead = 1;
    serial.received = std::string(3000, 'a');   // one byte a poll, no LF
    EXPECT_EQ(Receive(4000).result, kLinkTimedOut);
    EXPECT_EQ(serial.received.size(), 3000u - 1639u);
}

// The lines of one reply share its time: each further line may come in
// time on its own, and the reply still ends once the whole of it does not.
TEST_F(LinkDriverTest, FurtherLinesOfAReplyShareItsTimeOut) {
    LinkSetTimeout(10);
    serial.buffered = true;   // a line in one look
    clock.ticksPerRead = 1;
    std::vector<std::uint8_t> buffer(16);
    serial.received = "250-a\n";
    EXPECT_EQ(LinkReceiveLine(buffer.data(), 16), 5);   // the reply starts at tick 0
    clock.At(6, [this] { serial.received = "250-b\n"; });
    EXPECT_EQ(LinkReceiveMore(buffer.data(), 16), 5);   // 6 ticks into the reply
    clock.At(12, [this] { serial.received = "250 c\n"; });
    EXPECT_EQ(LinkReceiveMore(buffer.data(), 16), kLinkTimedOut);   // over at 11, before it
    EXPECT_EQ(LinkReceiveLine(buffer.data(), 16), 5);               // a new reply has its own time
}

TEST_F(LinkDriverTest, NoTimeOutWithZeroTicks) {
    LinkSetTimeout(0);
    clock.ticksPerRead = 1000;             // many 16-bit wraps
    lateKeyboard.keyAfterPeeks = 100000;   // ends the wait
    EXPECT_EQ(Receive(1024).result, -1);   // Ctrl-B, never the time-out
}

TEST_F(LinkDriverTest, CtrlBAlreadyWaitingEndsAtOnceAndStays) {
    keyboard.keys.clear();
    lateKeyboard.keys = {kCtrlB};
    serial.received = "220 ready\r\n";
    EXPECT_EQ(Receive(1024).result, -1);
    EXPECT_EQ(lateKeyboard.keys.size(), 1u);
    EXPECT_EQ(serial.received, "220 ready\r\n");
}

TEST_F(LinkDriverTest, CtrlBAfterStoredBytesCarriesTheCount) {
    serial.received = "ABC";
    lateKeyboard.keyAfterPeeks = 5;   // three bytes, then two empty polls
    std::vector<std::uint8_t> buffer(16);
    EXPECT_EQ(LinkReceiveLine(buffer.data(), 16), -4);
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 3), "ABC");
    EXPECT_EQ(lateKeyboard.keys.front(), kCtrlB);
}

TEST_F(LinkDriverTest, CtrlBBehindAnotherKeyIsNotSeen) {
    lateKeyboard.keys = {'x', kCtrlB};
    serial.received = "AB\n";
    EXPECT_EQ(Receive(1024).result, 2);
    clock.ticksPerRead = 1;
    EXPECT_EQ(Receive(1024).result, kLinkTimedOut);
    EXPECT_EQ(lateKeyboard.keys.size(), 2u);
}

TEST_F(LinkDriverTest, SendBufferHandsEveryByteOver) {
    const std::string block = std::string("MAIL\0\r\n", 7);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(block.data());
    // Nothing to send touches no part of the link, not even a failing one.
    serial.extraStatus = 0x8000;
    EXPECT_EQ(LinkSendBuffer(bytes, 0), 0);
    EXPECT_EQ(serial.sent, "");
    EXPECT_LT(LinkSendBuffer(bytes, 1), 0);

    // Accepted bytes go over whatever the keys and the clock say: they
    // never wait, so neither Ctrl-B nor a time-out can stop them.
    StartCase();
    lateKeyboard.keys = {kCtrlB};
    clock.ticksPerRead = 2000;
    EXPECT_EQ(LinkSendBuffer(bytes, 7), 0x6000);
    EXPECT_EQ(Visible(serial.sent), Visible(block));
    EXPECT_EQ(lateKeyboard.keys.size(), 1u);
}

TEST_F(LinkDriverTest, RefusedByteIsRetried) {
    struct Case {
        const char* name;
        int refusals;
        bool forever;
        std::deque<int> keys;
        int keyAfterPeeks;
        std::uint16_t timeoutTicks;
        std::uint32_t ticksPerRead;
        std::int16_t result;
        std::string sent;
    };
    const Case cases[] = {
        {"three refusals", 3, false, {}, -1, 1638, 0, 0x6000, "AB"},
        {"another key does not stop it", 3, false, {'x'}, -1, 1638, 0, 0x6000, "AB"},
        {"Ctrl-B waiting", 0, true, {kCtrlB}, -1, 1638, 0, -1, ""},
        {"Ctrl-B typed during the retries", 0, true, {}, 40, 0, 100, -1, ""},
        {"no progress beyond the time-out", 0, true, {'x'}, -1, 1638, 1, -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartCase();
        lateKeyboard.keys = c.keys;
        lateKeyboard.keyAfterPeeks = c.keyAfterPeeks;
        clock.ticksPerRead = c.ticksPerRead;
        serial.refuseNextSends = c.refusals;
        serial.refuseForever = c.forever;
        LinkSetTimeout(c.timeoutTicks);
        const std::uint8_t block[] = {'A', 'B'};
        EXPECT_EQ(LinkSendBuffer(block, 2), c.result);
        EXPECT_EQ(serial.sent, c.sent);
    }
    EXPECT_EQ(lateKeyboard.keys.back(), 'x');   // no key was taken
}

// A refused byte is retried for as long as the receive time-out, counted
// from the first refusal: a server that reads again 1638 ticks later gets
// it, one that reads again a tick later is given up on.
TEST_F(LinkDriverTest, SendTimeOutCountsTicksWithoutProgress) {
    struct Case {
        const char* name;
        std::uint32_t readsAgainAfter;   // ticks after the first refusal
        std::int16_t result;
        const char* sent;
    };
    const Case cases[] = {
        {"reads again after 1638 ticks", 1638, 0x6000, "A"},
        {"reads again after 1639 ticks", 1639, -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartCase();
        serial.refuseForever = true;
        clock.ticksPerRead = 1;
        clock.At(c.readsAgainAfter, [this] { serial.refuseForever = false; });
        const std::uint8_t byte = 'A';
        EXPECT_EQ(LinkSendBuffer(&byte, 1), c.result);
        EXPECT_EQ(serial.sent, c.sent);
    }
}

TEST_F(LinkDriverTest, SettingsChangeOnlyWhatTheySay) {
    EXPECT_EQ(SetLinkInterrupt(0), 20);
    EXPECT_EQ(linkState.interruptNumber, 20);
    EXPECT_EQ(SetLinkInterrupt(352), 352);
    EXPECT_EQ(linkState.interruptNumber, 96);
    EXPECT_EQ(SetLinkInterrupt(0), 96);

    EXPECT_EQ(linkState.timeoutTicks, 1638);
    EXPECT_EQ(LinkSetTimeout(static_cast<std::uint16_t>(-5)), 65531);
    EXPECT_EQ(linkState.timeoutTicks, 65531);
    EXPECT_EQ(linkState.terminator, 10);

    clock.ticks = 1573039;   // the count a little before midnight
    EXPECT_EQ(GetTicks(), 1573039);
}

}   // namespace
