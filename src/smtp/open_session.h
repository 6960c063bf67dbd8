// The opening of the SMTP session, before the first item.
#pragma once

#include <string>
#include <vector>

#include "platform/link/tls_port.h"
#include "smtp/capabilities.h"
#include "smtp/start_tls.h"

// What the opening learnt of the server: for --serverinfo, the log and the
// steps after it.
struct SessionInfo {
    std::vector<std::string> greeting;   // the lines read as the greeting
    // EHLO was answered 250: `capabilities` holds its reply (the one after
    // TLS, when TLS was started).
    bool ehlo = false;
    Capabilities capabilities;
    bool tls = false;            // the session runs over TLS
    TlsPeerInfo tlsPeer;         // what the handshake learnt, when it ran
    std::string authMechanism;   // as sent; empty: no AUTH
};

// HELO mode: the greeting, and HELO unless heloDomain is empty. EHLO mode
// (settings.ehlo): TLS first with $tls=implicit, the greeting and EHLO,
// falling back to HELO when the server knows no EHLO and nothing needs it;
// with $tls=starttls then STARTTLS, TLS and EHLO again; then AUTH with
// $auth_user=. onTlsEnded is told
// when a handshake has ended.
SessionInfo OpenSession(TlsEndedHook onTlsEnded = nullptr);
