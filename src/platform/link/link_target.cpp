// Parses the "$link=" value into the link it names. The prefixes are
// compared without regard to case; what follows them is kept as given.
#include "platform/link/link_target.h"

#include "base/text.h"

namespace {

constexpr const char* kDefaultHost = "localhost";
constexpr const char* kSmtpPort = "25";
constexpr const char* kTcpPrefix = "tcp:";
constexpr const char* kSerialPrefix = "serial:";
constexpr const char* kExecPrefix = "exec:";
constexpr unsigned long kHighestPort = 65535;

// The value alone is lowered, so the prefix passed in must already be lower case. A value shorter
// than the prefix gives a shorter substr and simply does not match.
bool HasPrefix(const std::string& value, const std::string& prefix) {
    return StartsWith(ToLowerAscii(value.substr(0, prefix.size())), prefix);
}

bool ValidPort(const std::string& port) {
    // At most five digits reach stoul, so it can neither overflow nor throw. Leading zeros pass:
    // "00025" counts as 25.
    if (port.empty() || port.size() > 5) return false;
    for (char c : port) {
        if (c < '0' || c > '9') return false;
    }
    const unsigned long number = std::stoul(port);
    return number >= 1 && number <= kHighestPort;
}

// HOST:PORT or [IPV6]:PORT; with portOptional also HOST, [IPV6] and a bare
// IPv6 address (more than one colon), which take port 25.
LinkTarget ParseHostPort(const std::string& text, bool portOptional) {
    // The kind starts as kUnknown, so each early return below rejects the text; host and port are
    // stored only after both are checked.
    LinkTarget target;
    std::string host;
    std::string port;
    if (StartsWith(text, "[")) {
        const std::size_t close = text.find(']');
        if (close == std::string::npos) return target;
        // For "[::1]:25" close is 4, so the host is the 3 characters "::1" and ":25" is left for
        // the port.
        host = text.substr(1, close - 1);
        const std::string after = text.substr(close + 1);
        if (after.empty()) {
            if (!portOptional) return target;
            port = kSmtpPort;
        } else if (StartsWith(after, ":")) {
            port = after.substr(1);
        } else {
            return target;
        }
    } else {
        const std::size_t colon = text.find(':');
        // With portOptional, "::1" is taken whole as the host. Without it, the text is split at
        // the first colon, leaving ":1" as a port that ValidPort refuses.
        if (colon == std::string::npos ||
            (portOptional && text.find(':', colon + 1) != std::string::npos)) {
            if (!portOptional) return target;
            host = text;
            port = kSmtpPort;
        } else {
            host = text.substr(0, colon);
            port = text.substr(colon + 1);
        }
    }
    // Catches ":25" and "host:", as well as a bare "tcp:", whose empty rest arrives here as an
    // empty host.
    if (host.empty() || !ValidPort(port)) return target;
    target.kind = LinkTarget::Kind::kTcp;
    target.host = host;
    target.port = port;
    return target;
}

}   // namespace

LinkTarget ParseLinkTarget(const std::string& value) {
    if (value.empty()) {
        LinkTarget target;
        target.kind = LinkTarget::Kind::kTcp;
        target.host = kDefaultHost;
        target.port = kSmtpPort;
        return target;
    }
    if (HasPrefix(value, kTcpPrefix)) {
        return ParseHostPort(value.substr(std::string(kTcpPrefix).size()), true);
    }
    LinkTarget target;
    if (HasPrefix(value, kSerialPrefix)) {
        target.path = value.substr(std::string(kSerialPrefix).size());
        // An empty path leaves kUnknown, which MakeSerialPort turns into a link-lost report at
        // first use.
        if (!target.path.empty()) target.kind = LinkTarget::Kind::kDevice;
        return target;
    }
    if (HasPrefix(value, kExecPrefix)) {
        target.command = value.substr(std::string(kExecPrefix).size());
        if (!target.command.empty()) target.kind = LinkTarget::Kind::kCommand;
        return target;
    }
    // Without a prefix the port is required, so a lone word such as "localhost" is kUnknown.
    return ParseHostPort(value, false);
}

std::string TcpDisplayName(const LinkTarget& target) {
    // ParseHostPort lets a colon into the host only from brackets or a bare address, so "::1" with
    // port 25 shows as "[::1]:25".
    const bool ipv6 = target.host.find(':') != std::string::npos;
    return (ipv6 ? "[" + target.host + "]" : target.host) + ":" + target.port;
}
