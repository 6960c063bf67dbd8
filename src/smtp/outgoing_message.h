// The working record of one delivery: the envelope as complete SMTP command
// lines and the header lines to send. Filled by the envelope and header scan,
// sent by the mail transaction.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "spool/spool_reader.h"

constexpr std::size_t kMessageSlots = 101;   // slots 0 to 100

struct OutgoingMessage {
    std::string senderCommand;
    std::array<std::string, kMessageSlots> recipientCommands;
    std::int16_t recipientCount = 0;
    std::array<std::string, kMessageSlots> headerLines;
    std::int16_t headerCount = 0;
    std::string envelopeHostPath;   // the ".wrk" file read, as the host names it
    // Why the item cannot be sent as it is, when the envelope or header scan
    // found that out; empty otherwise.
    std::string unsendable;
};

// The results of DeliverMessage.
namespace delivery {
constexpr std::int16_t kDelivered = 0;
constexpr std::int16_t kRefused = 1;      // the server refused it; the item stays
// It cannot be sent as it is (no recipient, a file that cannot be read, a
// queue job without its envelope): one notice line said why, nothing was
// sent for it, and the item stays.
constexpr std::int16_t kPassedOver = 2;
constexpr std::int16_t kFailed = -1;      // the run stops
}  // namespace delivery

// The host files a delivery opened: the item (and a queue job's ".wrk"
// file), so that the delete after it removes exactly what was sent.
struct SentFiles {
    std::string item;
    std::string envelope;
};

// The bare address of one value: comments cut wherever they stand, then
// the part between the first angle brackets, blanks trimmed; control bytes
// are never part of it.
std::string ExtractAddress(const std::string& text);
// The addresses of an address list, in order; none for an empty value or a
// group without members.
std::vector<std::string> AddressList(const std::string& value);
// false: the job cannot be sent as it is, message.unsendable says why (the
// ".wrk" file has fewer than two lines, names no recipient, or more than
// the table holds). A ".wrk" file that cannot be read raises UnexpectedError.
bool ReadQueueJobEnvelope(const std::string& path, OutgoingMessage& message);
// true: ready, spoolFile at the first byte of the body; false: nothing to send.
bool ScanMessageHeaders(SpoolFile& spoolFile, OutgoingMessage& message);

// The greeting, and HELO unless heloDomain is empty.
void OpenSession();
// One of the delivery results above.
std::int16_t DeliverMessage(const std::string& path);
std::int16_t DeliverMessage(const std::string& path, SentFiles& sent);
std::int16_t ReplaySessionScript(SpoolFile& spoolFile);
