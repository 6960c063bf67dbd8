// The serial-port service: the byte stream to the SMTP server. The link
// driver calls it one byte at a time; the real forms (TCP, a character
// device, a child command) buffer on the host side and are opened when
// first used. A link that cannot be opened, or that the server closes while
// the program waits, calls the link-lost handler, which ends the run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace line_status {
constexpr std::uint8_t kDataReady = 0x01;         // a received byte is waiting
constexpr std::uint8_t kFailure = 0x80;           // time-out or failure bit
constexpr std::uint8_t kTransmitterIdle = 0x60;   // holding and shift registers empty
}   // namespace line_status

// The modem status of a link that is up: carrier, data set ready, clear to
// send; GetStatus gives the line status in the byte above it.
constexpr std::uint8_t kModemReady = 0xB0;
constexpr int kLineStatusShift = 8;

struct SerialPort {
    virtual ~SerialPort() = default;
    // Function 1: hand one byte over. Returns the line status; bit 7: not sent.
    virtual std::uint8_t SendByte(std::uint8_t byte) = 0;
    // Function 2: take one received byte. Returns the line status; bit 7: failed.
    virtual std::uint8_t ReceiveByte(std::uint8_t& byte) = 0;
    // Function 3: line status in bits 8-15, modem status in bits 0-7.
    virtual std::uint16_t GetStatus() = 0;
    // Function 1 for a run of bytes: hands them over in order as SendByte
    // would one by one and stops at the first one refused, which it tried
    // once. Returns how many were taken. A service with buffers of its own
    // takes a block with one copy.
    virtual std::size_t SendBytes(const std::uint8_t* bytes, std::size_t count);
    // The bytes ReceiveByte would hand out next without a status query that
    // waits: *bytes points at them and the result is their number (0 when the
    // service does not offer them so). TakeReceived(n) takes the first n of
    // them, as n successful ReceiveByte calls would.
    virtual std::size_t PeekReceived(const std::uint8_t** bytes);
    virtual void TakeReceived(std::size_t count);
    // Whether a received byte is waiting, found without waiting for one and
    // without handing over the bytes gathered for sending, so that the look
    // changes nothing on the wire. A port without buffers of its own has it
    // in the data-ready bit of function 3.
    virtual bool ByteWaiting();
    // After QUIT a closed connection is the normal end, not a lost link.
    virtual void ExpectClose() = 0;
    // True once the peer has closed and every byte it sent has been taken.
    virtual bool Closed() = 0;
    // What the link reaches, for a message ("127.0.0.1:25", a device, a
    // command); empty when the service cannot tell.
    virtual std::string Name() { return ""; }
    // Before the run ends on a fatal error: the bytes the service gathered
    // are handed to the link, waiting at most the receive time-out for it
    // to take them. Best effort: what cannot be written then is dropped,
    // and that is no error of its own.
    virtual void HandOverPending() {}
};

// Ends the run with the data link error after one line giving the reason.
// Installed by the program at start-up; the real ports call it.
using LinkLostHandler = void (*)(const std::string& reason);
// Returns the handler it replaces, for a step that puts one of its own in
// place for a while.
LinkLostHandler SetLinkLostHandler(LinkLostHandler handler);
[[noreturn]] void ReportLinkLost(const std::string& reason);

// What the link is doing while the run may wait on it, for the status line:
// a TCP connect under way (with the seconds left of its wait for the address
// tried, -1 for no limit), the link open, a TLS handshake, TLS running. peer
// is what the link reaches as messages name it ("127.0.0.1:25"), empty
// where the step does not tell. The program installs the handler at
// start-up; without one the reports go nowhere.
enum class LinkStep { kConnecting, kOpen, kTlsHandshake, kTlsRunning };
using LinkProgressHandler = void (*)(LinkStep step, const std::string& peer, int secondsLeft);
void SetLinkProgressHandler(LinkProgressHandler handler);
void ReportLinkProgress(LinkStep step, const std::string& peer = "", int secondsLeft = -1);

// The serial-port service for a "$link=" value (empty: tcp:localhost:25).
// Nothing is opened until the first call. keyboardFd is polled together
// with the link while a status query waits (-1: none). timeoutMs is the
// receive time-out (-1: none): a TCP connect waits at most that long for
// each address, or until a Ctrl-B at the head of the key queue, and
// HandOverPending waits as long.
std::unique_ptr<SerialPort> MakeSerialPort(const std::string& linkSetting, int keyboardFd,
                                           int timeoutMs = -1);
