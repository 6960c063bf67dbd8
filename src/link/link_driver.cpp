// The link driver: polls the serial-port service, with a receive time-out
// counted in clock ticks and Ctrl-B looked at (never taken) before every
// poll; bytes the service holds already, or takes without a refusal, pass in
// one call. Called by the exchange; every failure is a result value,
// never a message. A wait for the server that lasts tells the status line
// the seconds left of its time-out.
#include "link/link_driver.h"

#include <algorithm>

#include "console/status_line.h"
#include "platform/host/host.h"

LinkState linkState;

namespace {

constexpr std::uint8_t kCarriageReturn = 13;
// The timer's true rate: 1193182/65536 ticks a second.
constexpr long long kTimerHertz = 1193182;
constexpr long long kTimerDivisor = 65536;

std::uint16_t LowTicks() { return static_cast<std::uint16_t>(TheHost().clock->ReadTickCount()); }

// Ticks since `since`, in 16 bits as the count comes out: a count set back
// wraps to a large value instead of going negative.
std::uint16_t TicksSince(std::uint16_t since) {
    return static_cast<std::uint16_t>(LowTicks() - since);
}

bool CtrlBWaiting() { return TheHost().keyboard->PeekKey() == kCtrlB; }

bool Refused(std::uint8_t lineStatus) { return (lineStatus & line_status::kFailure) != 0; }

}   // namespace

std::int16_t LinkReadChar() {
    SerialPort& port = *TheHost().serial;
    const std::uint16_t status = port.GetStatus();
    if (((status >> kLineStatusShift) & line_status::kDataReady) == 0) return -1;
    std::uint8_t byte = 0;
    if (Refused(port.ReceiveByte(byte))) return -1;   // the byte is lost
    return byte;
}

bool LinkByteWaiting() { return TheHost().serial->ByteWaiting(); }

namespace {

// One received byte of the line: the LF ends the call, a CR is dropped
// wherever it stands, any other byte is stored, and a full buffer ends the
// call with the rest of the line, its LF included, left with the service
// for the next call. True when the call ends, with its result in `result`.
bool LineEnds(std::uint8_t byte, std::uint8_t* buffer, std::uint16_t max, std::uint16_t& stored,
              std::int16_t& result) {
    if (byte == linkState.terminator) {
        result = static_cast<std::int16_t>(stored);
        return true;
    }
    if (byte == kCarriageReturn) return false;
    buffer[stored++] = byte;
    if (stored < max) return false;
    result = static_cast<std::int16_t>(max);
    return true;
}

// Takes the bytes the service holds, up to the end of the call at most.
// True when that ended the call, with its result in `result`.
bool TakeHeldBytes(SerialPort& port, std::uint8_t* buffer, std::uint16_t max, std::uint16_t& stored,
                   std::int16_t& result) {
    const std::uint8_t* waiting = nullptr;
    const std::size_t available = port.PeekReceived(&waiting);
    std::size_t used = 0;
    bool ended = false;
    while (used < available && !ended)
        ended = LineEnds(waiting[used++], buffer, max, stored, result);
    port.TakeReceived(used);
    return ended;
}

// The wait is over by the clock, but what has arrived meanwhile still
// counts: a reply that has been waiting at the link while the run was held
// up (stopped, or starved of the processor) is the server's answer, and
// taking it for a time-out would send the message again on the next run. So
// the bytes held and one more look at the link are taken before the wait is
// judged a time-out.
std::int16_t LastLook(SerialPort& port, std::uint8_t* buffer, std::uint16_t max,
                      std::uint16_t& stored) {
    std::int16_t result = 0;
    if (TakeHeldBytes(port, buffer, max, stored, result)) return result;
    const std::int16_t c = LinkReadChar();
    if (c >= 0) {
        if (LineEnds(static_cast<std::uint8_t>(c), buffer, max, stored, result)) return result;
        if (TakeHeldBytes(port, buffer, max, stored, result)) return result;
    }
    return kLinkTimedOut;
}

// The status line's part of a wait: once it has lasted a whole second (a
// quicker reply is no wait a person sees), the seconds left of the
// time-out as the user set it, counting down.
void ShowWait(std::uint16_t waitedTicks) {
    const int waitedSeconds = static_cast<int>(waitedTicks * kTimerDivisor / kTimerHertz);
    const bool shown = waitedSeconds >= 1;
    int left = -1;
    if (shown && linkState.timeoutTicks != 0)
        left = std::max(0, LinkTimeoutSeconds() - waitedSeconds);
    UpdateStatus([shown, left](RunStatus& status) {
        status.waiting = shown;
        status.waitSecondsLeft = left;
    });
}

// However the receive ends, its wait is over.
struct WaitShownScope {
    WaitShownScope() = default;
    WaitShownScope(const WaitShownScope&) = delete;
    WaitShownScope& operator=(const WaitShownScope&) = delete;
    ~WaitShownScope() {
        if (!CurrentStatus().waiting) return;
        UpdateStatus([](RunStatus& status) {
            status.waiting = false;
            status.waitSecondsLeft = -1;
        });
    }
};

}   // namespace

std::int16_t LinkReceiveLine(std::uint8_t* buffer, std::uint16_t max) {
    linkState.startTick = LowTicks();
    return LinkReceiveMore(buffer, max);
}

std::int16_t LinkReceiveMore(std::uint8_t* buffer, std::uint16_t max) {
    SerialPort& port = *TheHost().serial;
    std::uint16_t stored = 0;
    if (max == 0) return 0;   // no room for a single byte
    std::int16_t result = 0;
    const WaitShownScope waitShown;
    for (;;) {
        // Both tests come before every poll, the first one included, so a
        // Ctrl-B already waiting ends the call before any byte is taken.
        // The clock is read for the status line only where there is one.
        const bool timed = linkState.timeoutTicks != 0;
        const bool statusLine = StatusLineShown();
        const std::uint16_t waited = timed || statusLine ? TicksSince(linkState.startTick) : 0;
        if (timed && waited > linkState.timeoutTicks) return LastLook(port, buffer, max, stored);
        if (statusLine) ShowWait(waited);
        if (CtrlBWaiting()) return static_cast<std::int16_t>(-(stored + 1));
        // Bytes that have arrived already are taken in one go: the two tests
        // above hold for each of them, taken in the same instant. The tests
        // come again before the service is asked for more.
        if (TakeHeldBytes(port, buffer, max, stored, result)) return result;
        const std::int16_t c = LinkReadChar();
        if (c < 0) continue;
        if (LineEnds(static_cast<std::uint8_t>(c), buffer, max, stored, result)) return result;
        // The bytes that arrived with this one came in the same wait, which
        // the tests above preceded: they are taken with it.
        if (TakeHeldBytes(port, buffer, max, stored, result)) return result;
    }
}

// A refused byte is retried at once until the service takes it or Ctrl-B is
// seen. So that an unattended run never hangs on a server that stopped
// reading, a byte that stays refused for longer than the receive time-out
// (when there is one) ends the send as a Ctrl-B would.
std::int16_t LinkSendBuffer(const std::uint8_t* buffer, std::uint16_t count) {
    if (count == 0) return 0;
    SerialPort& port = *TheHost().serial;
    std::size_t i = 0;
    while (i < count) {
        // The bytes the service takes go over in one call; it stops at the
        // first one it refuses.
        i += port.SendBytes(buffer + i, count - i);
        if (i == count) break;
        const std::uint16_t refusedSince = LowTicks();
        do {
            port.GetStatus();   // its answer is not used
            if (CtrlBWaiting()) return -1;
            if (linkState.timeoutTicks != 0 && TicksSince(refusedSince) > linkState.timeoutTicks) {
                return -1;
            }
        } while (Refused(port.SendByte(buffer[i])));
        ++i;
    }
    return static_cast<std::int16_t>(port.GetStatus());
}

std::int16_t SetLinkInterrupt(std::int16_t number) {
    if (number == 0) return linkState.interruptNumber;
    linkState.interruptNumber = static_cast<std::uint8_t>(number & 0xFF);
    return number;
}

std::uint16_t LinkSetTimeout(std::uint16_t ticks) {
    linkState.timeoutTicks = ticks;
    return ticks;
}

// The setting's seconds became ticks at 18.2 a second; the same rate turns
// them back into the number the user wrote.
int LinkTimeoutSeconds() {
    constexpr double kSettingTicksPerSecond = 18.2;
    return static_cast<int>(linkState.timeoutTicks / kSettingTicksPerSecond + 0.5);
}

// A wait ends once more than timeoutTicks ticks have passed, at the timer's
// true rate of 1193182/65536 ticks a second.
int LinkTimeoutMilliseconds() {
    if (linkState.timeoutTicks == 0) return -1;
    return static_cast<int>((linkState.timeoutTicks + 1LL) * kTimerDivisor * 1000 / kTimerHertz +
                            1);
}

std::int32_t GetTicks() { return static_cast<std::int32_t>(TheHost().clock->ReadTickCount()); }
