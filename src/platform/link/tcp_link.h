// A TCP connection to the server as the link.
#pragma once

#include <string>

#include "platform/link/stream_port.h"

// The name resolved for IPv4 and IPv6 and each address tried in turn; a
// connect waits at most timeoutMs for each address (-1: as long as the host
// does) and ends the run when the user presses Ctrl-B meanwhile.
LinkEnds OpenTcpLink(const std::string& host, const std::string& port, const std::string& name,
                     int timeoutMs);
