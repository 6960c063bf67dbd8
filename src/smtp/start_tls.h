// TLS on the session's link: from the first byte (implicit TLS, port 465)
// or after STARTTLS (RFC 3207). Either way the run goes on only over a
// verified TLS session; anything else ends it before a further byte is
// sent, so nothing meant for TLS ever goes in the clear.
#pragma once

#include "platform/link/tls_port.h"
#include "smtp/capabilities.h"

// Told of the handshake's end, success or failure, before anything is
// shown of it: the run's start line in the log names the TLS version.
using TlsEndedHook = void (*)(const TlsPeerInfo& info);

// The handshake over the link, with the trust, pin and name of the
// settings; a row says what was agreed. A handshake or certificate that
// fails ends the run with the transport's reason line (which names the
// certificate's SHA-256) and fatal error 3. `info` is filled where known.
void StartTlsOnLink(TlsPeerInfo& info, TlsEndedHook onEnded);

// STARTTLS where the EHLO reply offers it, then the handshake. Not
// offered, refused, or followed by bytes the server sent before the
// handshake (the command-injection attack): a reason line and fatal error
// 3, with nothing further sent.
void NegotiateStartTls(const Capabilities& offered, TlsPeerInfo& info, TlsEndedHook onEnded);
