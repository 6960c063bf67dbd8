// The working record of one delivery: the envelope as complete SMTP command
// lines and the header lines to send. Filled by the envelope and header scan,
// sent by the mail transaction.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "smtp/delivery_record.h"
#include "spool/spool_reader.h"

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
    // Why the item cannot be sent as it is, when the envelope or header scan
    // found that out; empty otherwise.
    std::string unsendable;
};

// The bare address of one value: comments cut wherever they stand, then
// the part between the first angle brackets, blanks trimmed; control bytes
// are never part of it.
std::string ExtractAddress(const std::string& text);
// The addresses of an address list, in order; none for an empty value or a
// group without members. At most `most` are kept: by default one more than
// the limit, enough to tell that a value names too many, so that a header
// of "a," over and over never holds half a million of them.
std::vector<std::string> AddressList(const std::string& value,
                                     std::size_t most = kMaxRecipients + 1);
// false: the job cannot be sent as it is, message.unsendable says why (the
// ".wrk" file has fewer than two lines, names no recipient, or more than
// kMaxRecipients). A ".wrk" file that cannot be read raises HostFailure.
bool ReadQueueJobEnvelope(const std::string& path, OutgoingMessage& message);
// true: ready, spoolFile at the first byte of the body; false: the message
// cannot be sent as it is, and message.unsendable says why.
bool ScanMessageHeaders(SpoolFile& spoolFile, OutgoingMessage& message);

// A spool item read up to its body, the same way for a delivery and for
// the listing: its kind, its envelope (a message's or a job's; a script's
// is in its commands) and, for an item a run passes over, why.
enum class ItemKind { kMessage, kSessionScript, kQueueJob };

struct PreparedItem {
    ItemKind kind = ItemKind::kMessage;
    OutgoingMessage message;
    // At the first byte of a message's body, or after a script's first
    // line; empty when the item is passed over.
    std::optional<SpoolFile> spoolFile;
    std::string passOverReason;   // not empty: the item cannot be sent as it is
};

// Reads the item at path (a queue job's ".wrk" file first) into a fresh
// item, without a word on the screen. A file that cannot be opened or read
// gives a reason, never a failure.
void PrepareItem(const std::string& path, PreparedItem& item);
// The MAIL FROM and RCPT TO commands a session script sends to a willing
// server, as they stand in it, read from after its first line; the data
// block after each DATA is passed over.
std::vector<std::string> ScriptEnvelope(SpoolFile& spoolFile);

// The greeting, and HELO unless heloDomain is empty.
void OpenSession();
// What the delivery of the item at path did.
DeliveryRecord DeliverMessage(const std::string& path);
DeliveryRecord ReplaySessionScript(SpoolFile& spoolFile);
