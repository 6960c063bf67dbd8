// What a server offers in its reply to EHLO (RFC 5321, 4.1.1.1): one
// keyword a line after the first, which names the server. Read once after
// EHLO and again after TLS has started; the session opening, AUTH and the
// delivery go by it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Capabilities {
    bool starttls = false;   // STARTTLS (RFC 3207)
    // AUTH (RFC 4954): the mechanisms in upper case, in the server's order,
    // each once; the old "AUTH=" form counts too.
    std::vector<std::string> authMechanisms;
    bool pipelining = false;            // PIPELINING (RFC 2920)
    bool eightBitMime = false;          // 8BITMIME (RFC 6152)
    bool size = false;                  // SIZE (RFC 1870): the client may declare sizes
    std::int64_t sizeLimit = 0;         // the SIZE figure in bytes; 0: none given
    bool enhancedStatusCodes = false;   // ENHANCEDSTATUSCODES (RFC 2034)
    std::vector<std::string> lines;     // the reply as received, code included
};

// The reply's lines as received. Keywords are taken in any case; a line
// that is no reply line, or a keyword the client does not use, is kept in
// `lines` only. A SIZE beyond what 63 bits hold is taken as the largest.
Capabilities ParseCapabilities(const std::vector<std::string>& lines);

// Whether the server offers the AUTH mechanism (upper case).
bool OffersMechanism(const Capabilities& capabilities, const std::string& mechanism);
