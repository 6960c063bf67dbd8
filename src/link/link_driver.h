// The link driver: bytes to and from the serial-port service, one line
// received with a time-out and the Ctrl-B abort, a block sent. Every failure
// is a negative result; the exchange above turns it into fatal error 1.
#pragma once

#include <cstdint>

struct LinkState {
    std::uint16_t timeoutTicks = 1638;   // 90 s at 18.2 ticks a second; 0: none
    std::uint16_t startTick = 0;
    std::uint8_t terminator = 10;   // LF ends a received line
    std::uint8_t interruptNumber = 0x14;
};

extern LinkState linkState;

constexpr std::int16_t kLinkTimedOut = -16384;

std::int16_t LinkReadChar();
// Whether the server has sent a byte that no call has taken yet. Looks
// without waiting and without sending what the service has gathered.
bool LinkByteWaiting();
std::int16_t LinkReceiveLine(std::uint8_t* buffer, std::uint16_t max);
// A further line of the same reply: the time-out goes on counting from the
// start of the last LinkReceiveLine, so a reply whose lines each come in
// time still ends when the whole of it does not.
std::int16_t LinkReceiveMore(std::uint8_t* buffer, std::uint16_t max);
std::int16_t LinkSendBuffer(const std::uint8_t* buffer, std::uint16_t count);
std::int16_t SetLinkInterrupt(std::int16_t number);
std::uint16_t LinkSetTimeout(std::uint16_t ticks);
std::int32_t GetTicks();
// The receive time-out as the "sockdelay=" setting gave it, in whole
// seconds, and as the driver waits it, in milliseconds; 0 and -1 when there
// is none.
int LinkTimeoutSeconds();
int LinkTimeoutMilliseconds();
