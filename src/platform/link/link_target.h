// What a "$link=" value names: a TCP connection, a character device or a
// child command. Parsed once when the serial-port service is made.
#pragma once

#include <string>

struct LinkTarget {
    enum class Kind { kTcp, kDevice, kCommand, kUnknown };
    Kind kind = Kind::kUnknown;
    std::string host;      // kTcp: a name or an address, without brackets
    std::string port;      // kTcp: decimal, 1 to 65535
    std::string path;      // kDevice
    std::string command;   // kCommand, for /bin/sh -c
};

// What an empty "$link=" stands for, as messages and the log name it.
inline constexpr const char* kDefaultLinkValue = "tcp:localhost:25";

// "" (the host's own MTA, tcp:localhost:25), "tcp:HOST:PORT", "tcp:HOST"
// (port 25), "HOST:PORT", "[IPV6]:PORT", "serial:DEVICE", "exec:COMMAND".
// Anything else is Kind::kUnknown.
LinkTarget ParseLinkTarget(const std::string& value);

// HOST:PORT as messages show it, an IPv6 address in brackets.
std::string TcpDisplayName(const LinkTarget& target);
