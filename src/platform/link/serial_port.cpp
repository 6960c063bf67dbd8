// The serial-port service the "$link=" value names, and the link-lost
// report through which a link that is gone ends the run.
#include "platform/link/serial_port.h"

#include <csignal>

#include "base/failure.h"
#include "platform/link/command_link.h"
#include "platform/link/device_link.h"
#include "platform/link/link_target.h"
#include "platform/link/stream_port.h"
#include "platform/link/tcp_link.h"

namespace {

LinkLostHandler linkLostHandler = nullptr;
LinkProgressHandler linkProgressHandler = nullptr;

}   // namespace

std::size_t SerialPort::SendBytes(const std::uint8_t* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if ((SendByte(bytes[i]) & line_status::kFailure) != 0) return i;
    }
    return count;
}

std::size_t SerialPort::PeekReceived(const std::uint8_t** bytes) {
    *bytes = nullptr;
    return 0;
}

void SerialPort::TakeReceived(std::size_t) {}

bool SerialPort::ByteWaiting() {
    return ((GetStatus() >> kLineStatusShift) & line_status::kDataReady) != 0;
}

LinkLostHandler SetLinkLostHandler(LinkLostHandler handler) {
    const LinkLostHandler replaced = linkLostHandler;
    linkLostHandler = handler;
    return replaced;
}

void ReportLinkLost(const std::string& reason) {
    if (linkLostHandler != nullptr) linkLostHandler(reason);
    // A handler must end the run; without one the loss is a failure of the
    // host like any other.
    RaiseHostFailure(reason);
}

void SetLinkProgressHandler(LinkProgressHandler handler) { linkProgressHandler = handler; }

void ReportLinkProgress(LinkStep step, const std::string& peer, int secondsLeft) {
    if (linkProgressHandler != nullptr) linkProgressHandler(step, peer, secondsLeft);
}

std::unique_ptr<SerialPort> MakeSerialPort(const std::string& linkSetting, int keyboardFd,
                                           int timeoutMs) {
    // A write to a link whose other side has gone must fail with EPIPE, not
    // kill the program (a device or a command's pipe can raise SIGPIPE).
    std::signal(SIGPIPE, SIG_IGN);
    const LinkTarget target = ParseLinkTarget(linkSetting);
    LinkOpener opener;
    switch (target.kind) {
        case LinkTarget::Kind::kTcp:
            opener = [target, timeoutMs] {
                return OpenTcpLink(target.host, target.port, TcpDisplayName(target), timeoutMs);
            };
            break;
        case LinkTarget::Kind::kDevice:
            opener = [target] { return OpenDeviceLink(target.path); };
            break;
        case LinkTarget::Kind::kCommand:
            opener = [target] { return OpenCommandLink(target.command); };
            break;
        case LinkTarget::Kind::kUnknown:
            opener = [linkSetting]() -> LinkEnds {
                ReportLinkLost("Unknown link in $link=: '" + linkSetting + "'");
            };
            break;
    }
    return std::make_unique<StreamPort>(std::move(opener), keyboardFd, timeoutMs);
}
