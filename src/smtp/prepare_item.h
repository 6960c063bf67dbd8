// A spool item read up to its body, the same way for a delivery and for
// the listing: its kind, its envelope (a message's or a job's; a script's
// is in its commands) and, for an item a run passes over, why.
#pragma once

#include <optional>
#include <string>

#include "smtp/outgoing_message.h"
#include "spool/spool_reader.h"

enum class ItemKind { kMessage, kSessionScript, kQueueJob };

struct PreparedItem {
    ItemKind kind = ItemKind::kMessage;
    OutgoingMessage message;
    // At the first byte of a message's body, or after a script's first
    // line; empty when the item is passed over.
    std::optional<SpoolFile> spoolFile;
    std::string passOverReason;   // not empty: the item cannot be sent as it is
    // What the delivery learnt of a message by reading it through once,
    // where the server asked for it (SIZE, 8BITMIME); measured: done.
    bool measured = false;
    std::int64_t sizeAsSent = 0;   // header and body with CR LF line ends
    bool eightBit = false;         // a byte above 127 in what is sent
};

// Reads the item at path (a queue job's ".wrk" file first) into a fresh
// item, without a word on the screen. A file that cannot be opened or read
// gives a reason, never a failure.
void PrepareItem(const std::string& path, PreparedItem& item);
