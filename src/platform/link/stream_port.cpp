// The serial-port service over a byte stream, with buffers on the host side
// as a redirector keeps them. What the driver hands over byte by byte is
// written in one system call when it starts to wait for the server, so a
// command and the lines sent with it leave together, with no segment waiting
// on a delayed acknowledgement. A status query that finds nothing received
// blocks in poll() for at most one tick, so a wait costs no CPU and still
// sees a reply or a key at once.
#include "platform/link/stream_port.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/clock/clock.h"
#include "platform/clock/coarse_clock.h"
#include "platform/host/host.h"
#include "platform/link/command_link.h"
#include "platform/terminal/standard_input.h"

namespace {

// Pending bytes are written once this many are gathered, and a byte handed
// over beyond it is refused until the link takes some.
constexpr std::size_t kPendingLimit = 64 * 1024;
constexpr std::size_t kReadBlockSize = 64 * 1024;
// How long an ended command is given to be reaped, for its exit status.
constexpr int kReapTries = 20;
constexpr useconds_t kReapPauseMicroseconds = 5000;

}   // namespace

bool CtrlBWaiting() {
    Keyboard* keyboard = TheHost().keyboard;
    return keyboard != nullptr && keyboard->PeekKey() == kCtrlB;
}

StreamPort::StreamPort(LinkOpener opener, int keyboardFd, int timeoutMs)
    : opener_(std::move(opener)),
      keyboardFd_(keyboardFd),
      timeoutMs_(timeoutMs),
      pending_(new std::uint8_t[kPendingLimit]),
      received_(new std::uint8_t[kReadBlockSize]) {}

StreamPort::~StreamPort() {
    if (!opened_) return;
    if (ends_.writeFd != ends_.readFd && ends_.writeFd >= 0) close(ends_.writeFd);
    if (ends_.readFd >= 0) close(ends_.readFd);
    if (ends_.child > 0) EndCommandGroup(ends_.child);
}

void StreamPort::EnsureOpen() {
    if (opened_) return;
    // Resolving a name and connecting may take long: the screen first.
    standard_input::BeforeInput(true);
    ends_ = opener_();   // reports the link lost itself when it cannot open
    opened_ = true;
    UpdateAppendLimit();
    ReportLinkProgress(LinkStep::kOpen, Name());
}

// The driver hands over every byte of a transfer one at a time, so the
// common case, a byte that joins the pending ones with room left after it,
// costs a store and no call.
std::uint8_t StreamPort::SendByte(std::uint8_t byte) {
    if (pendingEnd_ < appendLimit_) {
        pending_[pendingEnd_++] = byte;
        handedOver_ = true;
        return line_status::kTransmitterIdle;
    }
    return SendByteWithWrite(byte);
}

// A run of bytes joins the pending ones with one copy as far as SendByte
// would store them at once; the byte at the limit goes the way SendByte
// sends it, with the write that makes room.
std::size_t StreamPort::SendBytes(const std::uint8_t* bytes, std::size_t count) {
    std::size_t taken = 0;
    while (taken < count) {
        if (pendingEnd_ < appendLimit_) {
            const std::size_t run = std::min(count - taken, appendLimit_ - pendingEnd_);
            std::memcpy(pending_.get() + pendingEnd_, bytes + taken, run);
            pendingEnd_ += run;
            taken += run;
            handedOver_ = true;
            continue;
        }
        if ((SendByteWithWrite(bytes[taken]) & line_status::kFailure) != 0) break;
        ++taken;
    }
    return taken;
}

std::uint8_t StreamPort::SendByteWithWrite(std::uint8_t byte) {
    EnsureOpen();
    // A failed write has ended the run through the link-lost handler; should
    // the call come back, the bytes go nowhere and every status query
    // carries the failure bit.
    if (writeFailed_) return line_status::kTransmitterIdle;
    if (PendingCount() >= kPendingLimit) {
        WritePending();
        if (PendingCount() >= kPendingLimit && !writeFailed_) {
            Wait(kTickMilliseconds, true);
            WritePending();
        }
        if (PendingCount() >= kPendingLimit && !writeFailed_) return line_status::kFailure;
        if (writeFailed_) return line_status::kTransmitterIdle;
    }
    if (pendingEnd_ == kPendingLimit) CompactPending();
    pending_[pendingEnd_++] = byte;
    handedOver_ = true;
    if (PendingCount() >= kPendingLimit) WritePending();
    UpdateAppendLimit();
    return line_status::kTransmitterIdle;
}

void StreamPort::UpdateAppendLimit() {
    appendLimit_ =
        opened_ && !writeFailed_ ? std::min(kPendingLimit, kPendingLimit - 1 + pendingAt_) : 0;
}

std::uint8_t StreamPort::ReceiveByte(std::uint8_t& byte) {
    EnsureOpen();
    if (receivedAt_ == receivedEnd_) return line_status::kFailure;
    byte = received_[receivedAt_];
    TakeReceived(1);
    return line_status::kTransmitterIdle;
}

std::size_t StreamPort::PeekReceived(const std::uint8_t** bytes) {
    *bytes = received_.get() + receivedAt_;
    return receivedEnd_ - receivedAt_;
}

void StreamPort::TakeReceived(std::size_t count) {
    receivedAt_ += std::min(count, receivedEnd_ - receivedAt_);
    if (receivedAt_ == receivedEnd_) {
        receivedAt_ = 0;
        receivedEnd_ = 0;
    }
}

bool StreamPort::ByteWaiting() {
    if (receivedAt_ < receivedEnd_) return true;
    if (!opened_ || endOfInput_) return false;
    pollfd readable = {ends_.readFd, POLLIN, 0};
    int ready = poll(&readable, 1, 0);
    while (ready < 0 && errno == EINTR) ready = poll(&readable, 1, 0);
    if (ready <= 0 || (readable.revents & (POLLIN | POLLHUP | POLLERR)) == 0) return false;
    ReadBlock((readable.revents & (POLLHUP | POLLERR)) != 0);
    return receivedAt_ < receivedEnd_;
}

void StreamPort::ExpectClose() {
    expectClose_ = true;
    if (opened_) WritePending();
}

// The driver starts to wait when a status query finds nothing received and
// no byte was handed over since the query before: the gathered bytes are
// written then, and the query waits for the reply.
std::uint16_t StreamPort::GetStatus() {
    EnsureOpen();
    const bool driverWaits = !handedOver_;
    handedOver_ = false;
    if (receivedAt_ == receivedEnd_ && driverWaits && !endOfInput_) {
        WritePending();
        const bool forWrite = PendingCount() > 0 && !writeFailed_;
        Wait(kTickMilliseconds, forWrite);
        if (forWrite) WritePending();
        if (linkReadable_) ReadBlock(linkHungUp_);
    }
    std::uint8_t line = 0;
    if (receivedAt_ < receivedEnd_) line |= line_status::kDataReady;
    if (PendingCount() == 0) line |= line_status::kTransmitterIdle;
    if (writeFailed_) line |= line_status::kFailure;
    return static_cast<std::uint16_t>((line << kLineStatusShift) | kModemReady);
}

void StreamPort::WritePending() {
    if (!writeFailed_ && !WriteWhatTheLinkTakes()) {
        const std::string reason = "Cannot send to " + ends_.name + ": " + std::strerror(errno);
        writeFailed_ = true;
        pendingAt_ = 0;
        pendingEnd_ = 0;
        // Reported at once, with the host's reason: the failure bit alone
        // would end the run with the data link error and no word of why, and
        // after QUIT no status query is judged any more.
        LinkGone(reason);
    }
    CompactPending();
    UpdateAppendLimit();
}

bool StreamPort::WriteWhatTheLinkTakes() {
    while (PendingCount() > 0) {
        const std::uint8_t* from = pending_.get() + pendingAt_;
        const ssize_t written = ends_.kind == LinkEnds::Kind::kDevice
                                    ? write(ends_.writeFd, from, PendingCount())
                                    : send(ends_.writeFd, from, PendingCount(), MSG_NOSIGNAL);
        if (written > 0) {
            pendingAt_ += static_cast<std::size_t>(written);
            continue;
        }
        if (written < 0 && errno == EINTR) continue;
        return written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    return true;
}

// The screen has counted these bytes as sent. A link that cannot take them
// within the time-out (a server that stopped reading), or fails to, has
// them dropped: the run is ending on its own error already, and a second
// one would hide it. Without a time-out a Ctrl-B ends the wait, as it ends
// every other one. A link never opened has nothing gathered.
void StreamPort::HandOverPending() {
    if (!opened_ || writeFailed_) return;
    const long deadline = MonotonicMilliseconds() + timeoutMs_;
    while (WriteWhatTheLinkTakes() && PendingCount() > 0 && !CtrlBWaiting()) {
        int waitMs = kTickMilliseconds;
        if (timeoutMs_ >= 0) {
            const long left = deadline - MonotonicMilliseconds();
            if (left <= 0) break;
            waitMs = static_cast<int>(std::min<long>(left, waitMs));
        }
        pollfd writable = {ends_.writeFd, POLLOUT, 0};
        poll(&writable, 1, waitMs);
    }
    pendingAt_ = 0;
    pendingEnd_ = 0;
    UpdateAppendLimit();
}

void StreamPort::CompactPending() {
    if (pendingAt_ == 0) return;
    std::memmove(pending_.get(), pending_.get() + pendingAt_, PendingCount());
    pendingEnd_ -= pendingAt_;
    pendingAt_ = 0;
    UpdateAppendLimit();
}

// A keyboard descriptor that stays readable (end of input, or keys the key
// queue leaves unread) would end every wait at once; after a wait that the
// keyboard alone ended, the next one watches the link alone.
void StreamPort::Wait(int waitMs, bool forWrite) {
    pollfd fds[3];
    nfds_t count = 0;
    fds[count++] = {ends_.readFd, POLLIN, 0};
    int writeIndex = -1;
    if (forWrite) {
        if (ends_.writeFd == ends_.readFd) {
            fds[0].events |= POLLOUT;
        } else {
            writeIndex = static_cast<int>(count);
            fds[count++] = {ends_.writeFd, POLLOUT, 0};
        }
    }
    int keyboardIndex = -1;
    if (keyboardFd_ >= 0 && !keyboardWoke_) {
        keyboardIndex = static_cast<int>(count);
        fds[count++] = {keyboardFd_, POLLIN, 0};
    }
    linkReadable_ = false;
    linkHungUp_ = false;
    keyboardWoke_ = false;
    standard_input::BeforeInput(false);          // the wait lasts a tick at most
    if (poll(fds, count, waitMs) <= 0) return;   // nothing, or a signal
    const short readEvents = fds[0].revents;
    linkReadable_ = (readEvents & (POLLIN | POLLHUP | POLLERR)) != 0;
    linkHungUp_ = (readEvents & (POLLHUP | POLLERR)) != 0;
    const bool linkWritable =
        (readEvents & POLLOUT) != 0 || (writeIndex >= 0 && fds[writeIndex].revents != 0);
    keyboardWoke_ =
        keyboardIndex >= 0 && fds[keyboardIndex].revents != 0 && !linkReadable_ && !linkWritable;
}

void StreamPort::ReadBlock(bool hungUp) {
    receivedAt_ = 0;
    receivedEnd_ = 0;
    ssize_t count = read(ends_.readFd, received_.get(), kReadBlockSize);
    while (count < 0 && errno == EINTR) count = read(ends_.readFd, received_.get(), kReadBlockSize);
    const int error = errno;
    if (count > 0) {
        receivedEnd_ = static_cast<std::size_t>(count);
        return;
    }
    const bool device = ends_.kind == LinkEnds::Kind::kDevice;
    if (count < 0 && (error == EAGAIN || error == EWOULDBLOCK) && !hungUp) return;
    // A terminal without bytes may read 0 while it is still there; only a
    // hang-up ends it. A pseudo-terminal whose other side closed reads EIO.
    if (count == 0 && device && !hungUp) return;
    endOfInput_ = true;
    if (expectClose_) return;
    if (count < 0 && !(device && error == EIO) && error != EAGAIN && error != EWOULDBLOCK) {
        LinkGone("Connection to " + ends_.name + " lost: " + std::strerror(error));
    }
    LinkGone(ClosedReason());
}

void StreamPort::LinkGone(const std::string& reason) {
    endOfInput_ = true;
    ReportLinkLost(reason);
}

std::string StreamPort::Name() {
    if (ends_.kind == LinkEnds::Kind::kCommand) return "command '" + ends_.name + "'";
    return ends_.name;
}

std::string StreamPort::ClosedReason() {
    switch (ends_.kind) {
        case LinkEnds::Kind::kSocket: return "Connection closed by " + ends_.name;
        case LinkEnds::Kind::kDevice: return "Serial device " + ends_.name + " hung up";
        case LinkEnds::Kind::kCommand: break;
    }
    // The status is read and the command left unreaped: the end of the run
    // still signals its group, which must not have gone to another process.
    for (int i = 0; i < kReapTries; ++i) {
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(ends_.child), &info, WEXITED | WNOHANG | WNOWAIT) ==
                0 &&
            info.si_pid == ends_.child) {
            if (info.si_code == CLD_EXITED) {
                return "Command '" + ends_.name + "' ended with exit status " +
                       std::to_string(info.si_status);
            }
            return "Command '" + ends_.name + "' ended by signal " + std::to_string(info.si_status);
        }
        usleep(kReapPauseMicroseconds);
    }
    return "Command '" + ends_.name + "' closed its output";
}
