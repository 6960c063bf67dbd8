// The message an item sends: the envelope as complete SMTP command lines
// and the header lines. Filled by the envelope and header scan, sent by the
// mail transaction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Every recipient is offered, up to this many; an item that names more is
// not sent (a server takes at least 100, RFC 5321 4.5.3.1.8, and refuses
// what goes beyond its own limit).
constexpr std::size_t kMaxRecipients = 1000;
// A plain message's header is held whole, line ends included, up to this
// size; a larger one is not sent.
constexpr std::int64_t kMaxHeaderBytes = 1024 * 1024;

struct OutgoingMessage {
    std::string senderCommand;
    std::vector<std::string> recipientCommands;   // offered in this order
    // In file order, continuation lines with their field; the last is the
    // empty line that ends the header. None for a queue job.
    std::vector<std::string> headerLines;
    std::string envelopeHostPath;   // the ".wrk" file read, as the host names it
    // The addresses of Cc and Bcc fields that $cc_ignore=1 left out; told
    // on the screen, so that no address is dropped without a word.
    std::size_t ccLeftOut = 0;
    // Why the item cannot be sent as it is, when the envelope or header scan
    // found that out; empty otherwise.
    std::string unsendable;
};
