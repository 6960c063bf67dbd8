// The opening of the SMTP session, before the first item.
#pragma once

#include <string>
#include <vector>

#include "smtp/capabilities.h"

// What the opening learnt of the server: for --serverinfo, the log and the
// steps after it.
struct SessionInfo {
    std::vector<std::string> greeting;   // the lines read as the greeting
    // EHLO was answered 250: `capabilities` holds its reply (the one after
    // TLS, when TLS was started).
    bool ehlo = false;
    Capabilities capabilities;
};

// HELO mode: the greeting, and HELO unless heloDomain is empty. EHLO mode
// (settings.ehlo): the greeting and EHLO, falling back to HELO when the
// server knows no EHLO and nothing needs it.
SessionInfo OpenSession();
