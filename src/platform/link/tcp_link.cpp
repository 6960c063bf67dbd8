// A TCP connection to the server: the name resolved for IPv4 and IPv6, each
// address tried in turn for at most the receive time-out. TCP_NODELAY is set
// because the port already gathers what belongs together into one write.
#include "platform/link/tcp_link.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/clock/clock.h"
#include "platform/clock/coarse_clock.h"

namespace {

// Errors of our own besides the host's errno values.
constexpr int kNoAnswer = -1;
constexpr int kAborted = -2;

// Whole seconds as a person reads the wait, a half rounded up; -1 for none.
int SecondsOf(long milliseconds) {
    return milliseconds < 0 ? -1 : static_cast<int>((milliseconds + 500) / 1000);
}

// 0 when connected, an errno value, kNoAnswer when timeoutMs passed first,
// or kAborted on Ctrl-B. A host that does not answer would otherwise hold
// the run for the kernel's own time-out, two minutes and more. The time
// left of the wait is reported once a tick, for the status line.
int ConnectTo(int fd, const addrinfo& address, const std::string& name, int timeoutMs) {
    ReportLinkProgress(LinkStep::kConnecting, name, SecondsOf(timeoutMs));
    if (connect(fd, address.ai_addr, address.ai_addrlen) == 0) return 0;
    if (errno != EINPROGRESS) return errno;
    const long deadline = MonotonicMilliseconds() + timeoutMs;
    for (;;) {
        if (CtrlBWaiting()) return kAborted;
        int wait = kTickMilliseconds;   // the keyboard is looked at once a tick
        if (timeoutMs >= 0) {
            const long left = deadline - MonotonicMilliseconds();
            if (left <= 0) return kNoAnswer;
            if (left < wait) wait = static_cast<int>(left);
            ReportLinkProgress(LinkStep::kConnecting, name, SecondsOf(left));
        }
        pollfd pending = {fd, POLLOUT, 0};
        const int ready = poll(&pending, 1, wait);
        if (ready < 0 && errno != EINTR) return errno;
        if (ready > 0) break;
    }
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
    return error;
}

std::string ConnectFailure(int error, int timeoutMs) {
    if (error == kNoAnswer)
        return "no answer within " + std::to_string(SecondsOf(timeoutMs)) + " s";
    if (error == kAborted) return "waiting aborted with Ctrl-B";
    return std::strerror(error);
}

}   // namespace

LinkEnds OpenTcpLink(const std::string& host, const std::string& port, const std::string& name,
                     int timeoutMs) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* addresses = nullptr;
    // Resolving may take long too: a name server that does not answer.
    ReportLinkProgress(LinkStep::kConnecting, name);
    const int resolved = getaddrinfo(host.c_str(), port.c_str(), &hints, &addresses);
    if (resolved != 0) {
        const std::string why =
            resolved == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(resolved);
        ReportLinkLost("Cannot resolve " + host + ": " + why);
    }
    int lastError = ECONNREFUSED;
    for (const addrinfo* address = addresses; address != nullptr; address = address->ai_next) {
        const int fd =
            socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                   address->ai_protocol);
        if (fd < 0) {
            lastError = errno;
            continue;
        }
        lastError = ConnectTo(fd, *address, name, timeoutMs);
        if (lastError == 0) {
            freeaddrinfo(addresses);
            const int on = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            LinkEnds ends;
            ends.kind = LinkEnds::Kind::kSocket;
            ends.readFd = ends.writeFd = fd;
            ends.name = name;
            return ends;
        }
        close(fd);
        if (lastError == kAborted) break;
    }
    freeaddrinfo(addresses);
    ReportLinkLost("Cannot connect to " + name + ": " + ConnectFailure(lastError, timeoutMs));
}
