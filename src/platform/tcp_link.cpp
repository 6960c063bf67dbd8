// A TCP connection to the server: the name resolved for IPv4 and IPv6, each
// address tried in turn. TCP_NODELAY is set because the port already gathers
// what belongs together into one write.
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/stream_port.h"

namespace {

// A host that does not answer a connection attempt within this time is
// taken as unreachable; an address that refuses answers at once.
constexpr int kConnectTimeoutMilliseconds = 30000;

// 0 when connected, otherwise the errno of the failure.
int ConnectTo(int fd, const addrinfo& address) {
    if (connect(fd, address.ai_addr, address.ai_addrlen) == 0) return 0;
    if (errno != EINPROGRESS) return errno;
    pollfd pending = {fd, POLLOUT, 0};
    int ready = poll(&pending, 1, kConnectTimeoutMilliseconds);
    while (ready < 0 && errno == EINTR) ready = poll(&pending, 1, kConnectTimeoutMilliseconds);
    if (ready == 0) return ETIMEDOUT;
    if (ready < 0) return errno;
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
    return error;
}

}  // namespace

LinkEnds OpenTcpLink(const std::string& host, const std::string& port, const std::string& name) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* addresses = nullptr;
    const int resolved = getaddrinfo(host.c_str(), port.c_str(), &hints, &addresses);
    if (resolved != 0) {
        const std::string why = resolved == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(resolved);
        ReportLinkLost("Cannot resolve " + host + ": " + why);
    }
    int lastError = ECONNREFUSED;
    for (const addrinfo* address = addresses; address != nullptr; address = address->ai_next) {
        const int fd = socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                              address->ai_protocol);
        if (fd < 0) {
            lastError = errno;
            continue;
        }
        lastError = ConnectTo(fd, *address);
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
    }
    freeaddrinfo(addresses);
    ReportLinkLost("Cannot connect to " + name + ": " + std::strerror(lastError));
}
