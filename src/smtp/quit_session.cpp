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

// Follows the echoed bytes far enough to tell when a reply's last line
// (three digits, then no hyphen) has ended with its LF.
class ReplyEndWatch {
public:
    bool Ended(std::int16_t c) {
        if (c == kLineFeed) {
            const bool last = column_ >= 3 && digits_ == 3 && !continued_;
            column_ = 0;
            digits_ = 0;
            continued_ = false;
            return last;
        }
        if (column_ < 3 && c >= '0' && c <= '9') ++digits_;
        if (column_ == 3 && c == '-') continued_ = true;
        ++column_;
        return false;
    }

private:
    int column_ = 0;
    int digits_ = 0;
    bool continued_ = false;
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
        const bool replyEnded = c > 0 && watch.Ended(c);
        const bool keyTaken = keyboard.TakeKey() >= 0;
        const bool unattendedEnd = replyEnded && keyboard.NoMoreKeys();
        if (elapsed >= kQuitEchoTicks || keyTaken || port.Closed() || unattendedEnd) break;
    }
}
