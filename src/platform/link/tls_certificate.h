// The server's certificate as the TLS port judges and shows it: its names,
// validity and fingerprint, whether it is the pinned one, and in words why
// a verification of its chain failed.
#pragma once

#include <gnutls/gnutls.h>

#include <string>

#include "platform/link/tls_port.h"

// Fills subject, issuer, validity and sha256 of `info` from the DER form of
// the certificate; false when GnuTLS cannot read it.
bool DescribeCertificate(const gnutls_datum_t& der, TlsPeerInfo& info);

// "ab:cd:..." of 64 lowercase hex digits; "" when `hex` is not that.
std::string ColonFingerprint(const std::string& hex);

// True for an IPv4 or IPv6 literal, the latter with or without brackets.
bool IsIpLiteral(const std::string& name);
// The name as the certificate check takes it: an IPv6 literal without its
// brackets.
std::string NameToVerify(const std::string& serverName);

// Why the chain check failed, from GnuTLS's status bits, as one clause or
// several joined by "; ": "it is self-signed", "its authority is unknown
// (issued by ...)", "it expired on ...", "it is not valid before ...", "the
// certificate is for X, expected Y", and GnuTLS's own words for the rest.
std::string VerificationProblem(const gnutls_datum_t& der, unsigned status,
                                const std::string& expectedName, const TlsPeerInfo& info);
