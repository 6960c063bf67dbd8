// The serial-port service over a byte stream (a TCP socket, a character
// device, a child's standard input and output). Bytes handed over are
// gathered and written in one system call when the driver starts to wait for
// the server, or when 64 KiB are pending; received bytes are read in blocks.
// A wait blocks in poll() on the link and the keyboard for at most a tick.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/link/serial_port.h"

// An opened link. readFd and writeFd are the same descriptor for a socket
// or a device.
struct LinkEnds {
    enum class Kind { kSocket, kDevice, kCommand };
    Kind kind = Kind::kSocket;
    int readFd = -1;
    int writeFd = -1;
    pid_t child = -1;   // kCommand: the command's process
    std::string name;   // "127.0.0.1:25", "/dev/ttyS0", the command
};

// Opens the link or calls ReportLinkLost with the reason.
using LinkOpener = std::function<LinkEnds()>;

class StreamPort : public SerialPort {
public:
    // timeoutMs bounds HandOverPending (-1: no bound).
    StreamPort(LinkOpener opener, int keyboardFd, int timeoutMs = -1);
    ~StreamPort() override;
    StreamPort(const StreamPort&) = delete;
    StreamPort& operator=(const StreamPort&) = delete;

    std::uint8_t SendByte(std::uint8_t byte) override;
    std::uint8_t ReceiveByte(std::uint8_t& byte) override;
    std::uint16_t GetStatus() override;
    std::size_t SendBytes(const std::uint8_t* bytes, std::size_t count) override;
    std::size_t PeekReceived(const std::uint8_t** bytes) override;
    void TakeReceived(std::size_t count) override;
    // The bytes held, else one look at the link that does not block; the
    // gathered bytes stay gathered, as a status query in the middle of a
    // transfer leaves them.
    bool ByteWaiting() override;
    // The conversation is over: what is pending (QUIT) goes out now, since
    // the echo after it may end before the driver ever waits.
    void ExpectClose() override;
    bool Closed() override { return endOfInput_ && receivedAt_ == receivedEnd_; }
    std::string Name() override;
    void HandOverPending() override;

private:
    // SendByte when the byte does not simply join the pending ones: the link
    // is not open yet, a write failed, or the pending bytes reach the limit.
    std::uint8_t SendByteWithWrite(std::uint8_t byte);
    void EnsureOpen();
    // Writes what it can of the pending bytes without blocking; a failed
    // write ends the run with its reason.
    void WritePending();
    // Writes pending bytes until the link takes no more for now (true) or
    // a write fails (false, errno tells why).
    bool WriteWhatTheLinkTakes();
    // Blocks for at most waitMs until the link can be read (or, when
    // forWrite, written) or a key may be waiting.
    void Wait(int waitMs, bool forWrite);
    // Reads one block; the end of the stream or a read error ends the run
    // unless a close is expected.
    void ReadBlock(bool hungUp);
    void LinkGone(const std::string& reason);
    std::string ClosedReason();
    std::size_t PendingCount() const { return pendingEnd_ - pendingAt_; }
    // Moves the pending bytes to the start of their buffer.
    void CompactPending();
    // Sets appendLimit_ after a change of the link's state or of the
    // pending bytes' place.
    void UpdateAppendLimit();

    LinkOpener opener_;
    int keyboardFd_;
    int timeoutMs_;
    bool opened_ = false;
    LinkEnds ends_;
    // Fixed buffers, made once: bytes pendingAt_ to pendingEnd_ wait to be
    // written, bytes receivedAt_ to receivedEnd_ wait to be taken.
    std::unique_ptr<std::uint8_t[]> pending_;
    std::size_t pendingAt_ = 0;
    std::size_t pendingEnd_ = 0;
    // SendByte stores a byte at once while pendingEnd_ is below this: the
    // link is open, no write failed, and one more byte leaves the pending
    // ones below the limit inside the buffer. 0 otherwise.
    std::size_t appendLimit_ = 0;
    std::unique_ptr<std::uint8_t[]> received_;
    std::size_t receivedAt_ = 0;
    std::size_t receivedEnd_ = 0;
    bool handedOver_ = false;   // a byte was handed over since the last status query
    bool writeFailed_ = false;
    bool expectClose_ = false;
    bool endOfInput_ = false;
    bool linkReadable_ = false;   // the last wait found the link readable or hung up
    bool linkHungUp_ = false;
    bool keyboardWoke_ = false;   // the last wait ended for the keyboard alone
};

// A Ctrl-B heads the key queue: the user ends the wait for the link.
bool CtrlBWaiting();
