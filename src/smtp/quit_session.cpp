// The end of a run that did not fail: QUIT, then the server's last words
// echoed as they come for about 2.7 seconds (50 ticks, counted from before
// QUIT was sent), until a key is taken, or until the server has closed and
// nothing more can arrive. When no key can come (standard input at its
// end, a quiet run) nobody is there to cut the wait short, so it also ends
// once the last line of the reply to QUIT is in. The reply is not judged.
#include "smtp/quit_session.h"

#include <cstdint>
#include <string>

#include "console/console.h"
#include "link/exchange.h"
#include "link/link_driver.h"
#include "platform/host/host.h"
#include "smtp/reply_line.h"
#include "smtp/smtp_protocol.h"

namespace {

constexpr const char* kQuitNotice = "Quit...  ";
constexpr std::int32_t kQuitEchoTicks = 50;
constexpr std::int16_t kCarriageReturn = 13;
constexpr std::int16_t kLineFeed = 10;

// CR and LF keep their effect; every other byte is shown in its safe form.
void EchoServerByte(std::int16_t c) {
    if (c == kCarriageReturn) {
        MoveToColumn(1);
    } else if (c == kLineFeed) {
        PrintLine();
    } else {
        Print(Printable(std::string(1, static_cast<char>(c))));
    }
}

// Gathers the echoed bytes into lines as the link hands them to the reply
// reader (CR dropped, LF ending the line) to tell when the reply's last line
// is in: a well-formed line that does not continue. A line longer than the
// reply reader takes is no reply, as it is there, and the watch holds no
// more of it.
class ReplyEndWatch {
public:
    bool Ended(std::int16_t c) {
        if (c == kLineFeed) {
            const ReplyLine read = ParseReplyLine(line_);
            const bool tooLong = tooLong_;
            line_.clear();
            tooLong_ = false;
            return !tooLong && read.wellFormed && !read.continues;
        }
        if (c == kCarriageReturn) return false;
        if (line_.size() < kReplyLineLimit) {
            line_ += static_cast<char>(c);
        } else {
            tooLong_ = true;
        }
        return false;
    }

private:
    std::string line_;
    bool tooLong_ = false;
};

// |now - then| in 32 bits; the difference wraps instead of overflowing.
std::int32_t TicksApart(std::int32_t now, std::int32_t then) {
    const auto difference = static_cast<std::int32_t>(static_cast<std::uint32_t>(now) -
                                                      static_cast<std::uint32_t>(then));
    if (difference == INT32_MIN) return INT32_MAX;
    return difference < 0 ? -difference : difference;
}

}   // namespace

void QuitSession() {
    const std::int32_t t0 = GetTicks();
    PrintLine(kQuitNotice);
    SendLine(kQuitCommand);
    SerialPort& port = *TheHost().serial;
    Keyboard& keyboard = *TheHost().keyboard;
    port.ExpectClose();   // from now on a closed connection is the normal end
    ReplyEndWatch watch;
    for (;;) {
        const std::int32_t elapsed = TicksApart(GetTicks(), t0);
        const std::int16_t c = LinkReadChar();
        if (c > 0) EchoServerByte(c);   // NUL and empty polls show nothing
        // A NUL is not shown but stays in the line, as the reply reader keeps it.
        const bool replyEnded = c >= 0 && watch.Ended(c);
        const bool keyTaken = keyboard.TakeKey() >= 0;
        const bool unattendedEnd = replyEnded && keyboard.NoMoreKeys();
        if (elapsed >= kQuitEchoTicks || keyTaken || port.Closed() || unattendedEnd) break;
    }
}
