// What the deliveries of one SMTP session share: the extensions of the
// server's EHLO reply that the delivery uses, and where the server's
// transaction stands between items. The run makes it from the session
// opening and hands it to every delivery; in HELO mode every extension is
// off and each item starts with RSET, as it always has.
#pragma once

#include <cstddef>
#include <cstdint>

#include "smtp/open_session.h"

struct DeliverySession {
    // PIPELINING (RFC 2920) offered and not switched off: an item's MAIL
    // FROM and RCPT TO commands go as one group, and its "." goes with the
    // next item's group.
    bool pipelining = false;
    bool eightBitMime = false;    // 8BITMIME (RFC 6152): BODY=8BITMIME for 8-bit items
    bool declareSize = false;     // SIZE (RFC 1870): MAIL FROM says how large the item is
    std::int64_t sizeLimit = 0;   // the server's SIZE figure; 0: none given
    // ENHANCEDSTATUSCODES (RFC 2034): the "5.1.1" of a refusal is named on
    // the screen and in the log.
    bool enhancedStatusCodes = false;
    // With pipelining, RSET goes only before an item after a transaction
    // that may still be open at the server: a refused envelope or DATA, a
    // session script. After "." the server has ended the transaction
    // itself, whatever it answered.
    bool resetNeeded = false;
    // The first commands of the next item's envelope group, sent with the
    // last "." and not yet answered.
    std::size_t commandsAhead = 0;
};

// The session as the opening left it: the extensions only in EHLO mode and
// where the server offered them; PIPELINING also only with $pipelining on.
DeliverySession DeliverySessionOf(const SessionInfo& info);
