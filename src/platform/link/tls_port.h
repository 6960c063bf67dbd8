// TLS over an open link, as a client: the handshake, the server's
// certificate verified (chain, validity and name against the trusted
// authorities, or exactly a pinned certificate), then a serial-port service
// that speaks TLS over the link and hands plain bytes in and out. GnuTLS
// speaks the protocol through buffers of the port, which the port moves to
// and from the link in calls of its own, so the link's time-outs, Ctrl-B and
// its end of the run when it is lost work as they do in the clear.
#pragma once

#include <memory>
#include <string>

#include "platform/link/serial_port.h"

struct TlsOptions {
    std::string caFile;   // PEM file of trusted authorities; empty: the system's trust store
    // SHA-256 of the server's certificate (DER), 64 lowercase hex digits, no
    // colons. Set: exactly that certificate is accepted (no chain or name
    // check); empty: chain, validity and name are verified.
    std::string pinSha256;
    // The name verified; sent as SNI unless it is an IP literal (v4, or v6
    // with or without brackets).
    std::string serverName;
    int timeoutMs = -1;   // each wait of the handshake for the server (-1: none)
};

// What the handshake learnt of the server, for the screen and --serverinfo;
// filled where known, also when the certificate did not verify.
struct TlsPeerInfo {
    std::string version;   // "TLS1.3", as GnuTLS names it
    std::string cipher;    // "TLS_AES_256_GCM_SHA384", the IANA name GnuTLS gives
    // Of the server's certificate: distinguished names (RFC 4514) and UTC
    // times ("2027-01-04 08:00:00 UTC").
    std::string subject, issuer, notBefore, notAfter;
    // SHA-256 of the certificate, lowercase hex with colons ("ab:cd:..."),
    // the form $tls_pin= takes.
    std::string sha256;
    bool verified = false;
};

// Runs the TLS handshake (TLS 1.2 at least) as a client over `inner`, an
// open link or one the first byte opens, and returns the service that speaks
// TLS over it; `inner` must outlive it. The returned port keeps the
// SerialPort contract: bytes handed over are gathered and sealed into
// records when the driver starts to wait, a status query waits at most a
// tick, and after ExpectClose a TLS close_notify or a plain close is the
// normal end. Name() is the inner link's.
// A link that cannot be opened ends the run as it does in the clear. Any
// other failure returns nullptr with one reason line in `failure`: the
// handshake failed (GnuTLS's words, the link closed, no answer within the
// time-out, Ctrl-B), or the certificate did not verify and why (self-signed
// or of an unknown authority, expired or not yet valid, for another name),
// followed by its SHA-256 for $tls_pin=; a pin that does not match names
// both fingerprints.
std::unique_ptr<SerialPort> StartTls(SerialPort& inner, const TlsOptions& options,
                                     TlsPeerInfo& info, std::string& failure);
