// The real serial-port service on local descriptors (a socket pair, a
// pseudo-terminal, a child command, a refused loopback port): bytes gathered
// until the driver waits, a write at 64 KiB, the server's last words before
// it closes, the close after QUIT, failed writes, and the reason line of
// every link that cannot be opened.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

#include "base/fatal_error.h"
#include "console/console.h"
#include "console/error_screen.h"
#include "link/exchange.h"
#include "link/link_driver.h"
#include "link/link_lost.h"
#include "platform/clock/clock.h"
#include "platform/link/stream_port.h"
#include "smtp/quit_session.h"
#include "support/fake_host.h"

namespace {

class StreamPortTest : public HostTest {
protected:
    int peer = -1;
    int own = -1;   // the port's end of a socket pair
    std::unique_ptr<SerialPort> port;

    void SetUp() override {
        HostTest::SetUp();
        SetLinkLostHandler(OnLinkLost);
    }
    void StartCase() override {
        HostTest::StartCase();
        clock.secondsPerRead = 1;   // lets the error countdown end by itself
    }
    void TearDown() override {
        port.reset();
        if (peer >= 0) close(peer);
        SetLinkLostHandler(nullptr);
        HostTest::TearDown();
    }
    void Use(std::unique_ptr<SerialPort> made) {
        port = std::move(made);
        TheHost().serial = port.get();
    }
    // A port on one end of a socket pair; the test plays the server on the other.
    void UseSocketPair(int timeoutMs = -1) {
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        peer = pair[1];
        const int mine = own = pair[0];
        fcntl(mine, F_SETFL, O_NONBLOCK);
        Use(std::make_unique<StreamPort>(
            [mine] {
                LinkEnds ends;
                ends.readFd = ends.writeFd = mine;
                ends.name = "peer";
                return ends;
            },
            -1, timeoutMs));
    }
    // What has reached the peer so far, without waiting.
    std::string PeerRead() {
        std::string got;
        char block[8192];
        for (;;) {
            pollfd ready = {peer, POLLIN, 0};
            if (poll(&ready, 1, 0) != 1 || (ready.revents & POLLIN) == 0) return got;
            const ssize_t n = read(peer, block, sizeof block);
            if (n <= 0) return got;
            got.append(block, static_cast<std::size_t>(n));
        }
    }
    void PeerWrite(const std::string& bytes) {
        ASSERT_EQ(write(peer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
};

TEST_F(StreamPortTest, BytesGoOutWhenTheDriverWaits) {
    UseSocketPair();
    SendLine("RSET");
    SendLine("MAIL FROM:<a@b>");
    EXPECT_EQ(PeerRead(), "");   // gathered while the driver is still sending
    PeerWrite("250 ok\r\n");
    std::string line;
    EXPECT_TRUE(ReceiveReply(line));
    EXPECT_EQ(line, "250 ok");
    EXPECT_EQ(Visible(PeerRead()), "RSET<CR><LF>MAIL FROM:<a@b><CR><LF>");
}

// The look before the end of a message's data: it sees a reply that is in
// the socket, but writes nothing of what is gathered, so the wire is the
// same with it as without it.
TEST_F(StreamPortTest, LookingForAWaitingReplyWritesNothing) {
    UseSocketPair();
    SendLine("DATA");
    PeerWrite("354 go\r\n");
    std::string line;
    EXPECT_TRUE(ReceiveReply(line));
    PeerRead();
    SendLine("body");
    EXPECT_FALSE(ReplyWaiting());
    PeerWrite("250 early\r\n");
    EXPECT_TRUE(ReplyWaiting());
    EXPECT_EQ(PeerRead(), "");         // "body" is still gathered
    EXPECT_TRUE(ReceiveReply(line));   // held already: no wait, no write
    EXPECT_EQ(line, "250 early");
    port->HandOverPending();
    EXPECT_EQ(Visible(PeerRead()), "body<CR><LF>");
}

TEST_F(StreamPortTest, SixtyFourKiBPendingAreWrittenAtOnce) {
    UseSocketPair();
    const std::string piece(1024, 'd');
    for (int i = 0; i < 63; ++i) SendLinePiece(piece, -1);
    EXPECT_EQ(PeerRead().size(), 0u);
    SendLinePiece(piece, -1);
    EXPECT_EQ(PeerRead().size(), 65536u);
}

TEST_F(StreamPortTest, LastWordsAreReadBeforeTheCloseEndsTheRun) {
    UseSocketPair();
    PeerWrite("421 going down\r\n");
    close(peer);
    peer = -1;
    std::string line;
    EXPECT_TRUE(ReceiveReply(line));
    EXPECT_EQ(line, "421 going down");
    EXPECT_EQ(ExpectEnd([&] { ReceiveReply(line); }), exit_status::kLinkError);
    EXPECT_NE(terminal.Screen().find("Connection closed by peer\n"), std::string::npos);
}

TEST_F(StreamPortTest, CloseAfterQuitIsTheNormalEnd) {
    UseSocketPair();
    PeerWrite("221 bye\r\n");
    shutdown(peer, SHUT_WR);   // the server's side is done; QUIT still arrives
    QuitSession();
    EXPECT_TRUE(port->Closed());
    EXPECT_EQ(Visible(PeerRead()), "QUIT<CR><LF>");
    EXPECT_EQ(terminal.Screen(), "Quit...  \n221 bye\n");
}

// The look for a waiting byte (behind the 220 to STARTTLS, say) costs no
// tick when nothing came, where a status query would wait one; bytes held
// count, and a close it finds ends the run as a wait's would.
TEST_F(StreamPortTest, LookingForAWaitingByteNeverWaits) {
    UseSocketPair();
    PeerWrite("220 go\r\n250 held\r\n");
    std::string line;
    EXPECT_TRUE(ReceiveReply(line));
    EXPECT_TRUE(port->ByteWaiting());   // "250 held" stays in the port's block
    EXPECT_TRUE(ReceiveReply(line));
    const auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE(port->ByteWaiting());
    EXPECT_LT(std::chrono::steady_clock::now() - before,
              std::chrono::milliseconds(kTickMilliseconds));
    close(peer);
    peer = -1;
    EXPECT_EQ(ExpectEnd([this] { port->ByteWaiting(); }), exit_status::kLinkError);
    EXPECT_NE(terminal.Screen().find("Connection closed by peer\n"), std::string::npos);
}

TEST_F(StreamPortTest, QuitGoesOutThoughAKeyEndsTheEchoAtOnce) {
    UseSocketPair();
    PeerWrite("250-more\r\n250 last\r\n");
    std::string line;
    ReceiveReply(line);   // "250 last" stays in the port's block
    keyboard.keys = {'x'};
    QuitSession();   // one pass: a byte of "250 last", then the key
    EXPECT_EQ(Visible(PeerRead()), "QUIT<CR><LF>");
}

TEST_F(StreamPortTest, QuitThatCannotBeSentIsFatal) {
    UseSocketPair();
    close(peer);
    peer = -1;
    EXPECT_EQ(ExpectEnd([] { QuitSession(); }), exit_status::kLinkError);
    EXPECT_NE(terminal.Screen().find("Cannot send to peer: Broken pipe\n"), std::string::npos);
}

TEST_F(StreamPortTest, FailedWriteEndsTheRunWithTheReason) {
    UseSocketPair();
    shutdown(peer, SHUT_RD);          // writes to it now fail, nothing arrives
    EXPECT_GE(SendLine("RSET"), 0);   // gathered, not yet written
    // The wait writes, the write fails: the data link error, after the
    // host's reason on a line of its own.
    EXPECT_EQ(ExpectEnd([this] { port->GetStatus(); }), exit_status::kLinkError);
    EXPECT_NE(terminal.Screen().find("Cannot send to peer: Broken pipe\n"), std::string::npos);
}

TEST_F(StreamPortTest, ServerThatStopsReadingEndsTheSendAfterTheTimeOut) {
    UseSocketPair();
    const int small = 4096;
    setsockopt(peer, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    LinkSetTimeout(3);
    clock.ticksPerRead = 1;
    const std::string piece(1024, 'd');
    int sentPieces = 0;
    const int status = ExpectEnd([&] {
        // Bounded: far more than the port and the socket pair can hold.
        for (; sentPieces < 4096; ++sentPieces) SendLinePiece(piece, -1);
    });
    EXPECT_EQ(status, exit_status::kLinkError);
    EXPECT_GE(sentPieces, 64);   // the port took its 64 KiB first
    EXPECT_LT(sentPieces, 4096);
}

// Lines the screen has counted as sent and that wait for the next status
// query leave before the run ends on an error that is not the link's own.
TEST_F(StreamPortTest, GatheredBytesLeaveBeforeAFatalErrorEndsTheRun) {
    UseSocketPair();
    SendLine("DATA");
    SendLine("counted line");
    EXPECT_EQ(PeerRead(), "");
    EXPECT_EQ(ExpectEnd([] { ShowFatalError(FatalError::kServerResponse); }),
              exit_status::kServerResponse);
    EXPECT_EQ(Visible(PeerRead()), "DATA<CR><LF>counted line<CR><LF>");
}

// A link that fails the hand-over leaves the run's own error and status:
// no reason line, no data link error on top.
TEST_F(StreamPortTest, HandOverThatFailsIsNoErrorOfItsOwn) {
    UseSocketPair();
    shutdown(peer, SHUT_RD);   // writes to it now fail
    SendLine("DATA");
    EXPECT_EQ(ExpectEnd([] { ShowFatalError(FatalError::kServerResponse); }),
              exit_status::kServerResponse);
    EXPECT_EQ(terminal.Screen().find("Cannot send"), std::string::npos);
    EXPECT_EQ(terminal.Screen().find("Data Link Error!"), std::string::npos);
}

// A server that no longer reads holds the hand-over no longer than the
// receive time-out, or than a Ctrl-B where there is none; the bytes it does
// not take are dropped without an error of their own.
TEST_F(StreamPortTest, HandOverToAServerThatStopsReadingEnds) {
    struct Case {
        const char* what;
        int timeoutMs;
        std::deque<int> keys;
    };
    const Case cases[] = {
        {"time-out", 200, {}},
        {"Ctrl-B, no time-out", -1, {kCtrlB}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StartCase();
        if (peer >= 0) close(peer);
        UseSocketPair(c.timeoutMs);
        // The socket pair is filled up first, then 60 000 bytes gathered,
        // below the 64 KiB that are written at once.
        const std::string piece(1000, 'd');
        std::size_t filled = 0;
        for (ssize_t n; (n = send(own, piece.data(), piece.size(), MSG_DONTWAIT)) > 0;) filled += n;
        for (int i = 0; i < 60; ++i) SendLinePiece(piece, -1);
        keyboard.keys = c.keys;
        EXPECT_EQ(ExpectEnd([] { ShowFatalError(FatalError::kServerResponse); }),
                  exit_status::kServerResponse);
        EXPECT_EQ(terminal.Screen().find("Cannot send"), std::string::npos);
        EXPECT_EQ(PeerRead().size(), filled);
    }
}

TEST_F(StreamPortTest, PseudoTerminalCarriesTheSession) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string device = ptsname(master);
    // The line settings are the user's (stty); the port never changes them.
    const int slave = open(device.c_str(), O_RDWR | O_NOCTTY);
    termios raw{};
    tcgetattr(slave, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
    peer = master;
    Use(MakeSerialPort("serial:" + device, -1));
    close(slave);
    SendLine("EHLO x");
    PeerWrite("250 ok\r\n");
    std::string line;
    EXPECT_TRUE(ReceiveReply(line));
    EXPECT_EQ(Visible(PeerRead()), "EHLO x<CR><LF>");
    termios after{};
    const int check = open(device.c_str(), O_RDWR | O_NOCTTY);
    tcgetattr(check, &after);
    close(check);
    EXPECT_EQ(after.c_lflag, raw.c_lflag);
    close(master);
    peer = -1;
    EXPECT_EQ(ExpectEnd([&] { ReceiveReply(line); }), exit_status::kLinkError);
    EXPECT_NE(terminal.Screen().find("Serial device " + device + " hung up\n"), std::string::npos);
}

TEST_F(StreamPortTest, CommandIsTheLink) {
    Use(MakeSerialPort("exec:cat", -1));
    SendLine("echoed");
    std::string line;
    EXPECT_TRUE(ReceiveReply(line));
    EXPECT_EQ(line, "echoed");
}

TEST_F(StreamPortTest, LinksThatCannotOpenGiveTheReason) {
    // A loopback port that nothing listens on.
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    close(probe);
    const std::string closedPort = std::to_string(ntohs(address.sin_port));

    struct Case {
        std::string link;
        std::string reason;
    };
    const Case cases[] = {
        {"tcp:127.0.0.1:" + closedPort,
         "Cannot connect to 127.0.0.1:" + closedPort + ": Connection refused"},
        {"serial:/nonexistent/tty0",
         "Cannot open serial device /nonexistent/tty0: No such file or directory"},
        {"exec:exit 3", "Command 'exit 3' ended with exit status 3"},
        {"smtp.example.org", "Unknown link in $link=: 'smtp.example.org'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        StartCase();
        Use(MakeSerialPort(c.link, -1));   // nothing is opened yet
        std::string line;
        EXPECT_EQ(ExpectEnd([&] { ReceiveReply(line); }), exit_status::kLinkError);
        EXPECT_EQ(terminal.Screen().substr(0, c.reason.size() + 1), c.reason + "\n");
    }
}

// A listening socket whose backlog is full: the kernel drops further SYNs,
// so a connect to it gets no answer at all, as from a host behind a filter.
TEST_F(StreamPortTest, ConnectWithoutAnswerEndsAfterTheTimeOutOrOnCtrlB) {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    ASSERT_EQ(listen(listener, 0), 0);
    const int filler = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string name = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));

    struct Case {
        const char* what;
        int timeoutMs;
        std::deque<int> keys;
        std::string reason;
    };
    const Case cases[] = {
        {"time-out", 1000, {}, "Cannot connect to " + name + ": no answer within 1 s"},
        {"Ctrl-B, no time-out",
         -1,
         {kCtrlB},
         "Cannot connect to " + name + ": waiting aborted with Ctrl-B"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StartCase();
        keyboard.keys = c.keys;
        Use(MakeSerialPort("tcp:" + name, -1, c.timeoutMs));
        // The first status query opens the link; the driver's own Ctrl-B
        // test would end a receive before it ever asked.
        EXPECT_EQ(ExpectEnd([&] { port->GetStatus(); }), exit_status::kLinkError);
        EXPECT_EQ(terminal.Screen().substr(0, c.reason.size() + 1), c.reason + "\n");
    }
    close(filler);
    close(listener);
}

}   // namespace
