// What one delivery did, in one value: the result the spool loop acts on,
// the host files it sent, the envelope it offered, the last reply it showed
// and, for an item passed over, why. The spool loop, the log line and the
// exit status read nothing else.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "smtp/smtp_reply.h"

// The results of a delivery. A session script gives the number of its
// refused data blocks in place of kRefused.
namespace delivery {
constexpr std::int16_t kDelivered = 0;
constexpr std::int16_t kRefused = 1;   // the server refused it; the item stays
// It cannot be sent as it is (no recipient, a file that cannot be read, a
// queue job without its envelope): one notice line said why, nothing was
// sent for it, and the item stays.
constexpr std::int16_t kPassedOver = 2;
constexpr std::int16_t kFailed = -1;   // the run stops
}   // namespace delivery

// The host files a delivery opened: the item (and a queue job's ".wrk"
// file), so that the delete after it removes exactly what was sent. Empty
// when nothing was sent.
struct SentFiles {
    std::string item;
    std::string envelope;
};

struct DeliveryRecord {
    std::int16_t result = delivery::kDelivered;
    SentFiles sent;
    // The envelope as offered, each address with its angle brackets
    // ("<jo@example.org>"); a script's as its commands name them.
    std::string sender;
    std::vector<std::string> recipients;
    // The last reply shown, the one that decided the result; no lines when
    // none was shown. A failed delivery ends the run after this reply.
    ServerReply reply;
    // The enhanced status code the text of the reply's last line starts
    // with ("5.1.1"); empty where it has none.
    std::string enhancedStatus;
    std::string passedOverBecause;   // the notice's reason, for an item passed over
    // Not empty: the line that said a session script was cut to the blocks
    // still to be sent (it stays in the spool under the same name).
    std::string scriptCut;
};

// A MAIL FROM or RCPT TO command, as it goes out, noted in the record;
// other commands are not noted.
void NoteEnvelopeCommand(DeliveryRecord& record, const std::string& command);
// A reply shown to the user, kept as the delivery's last reply.
void NoteReply(DeliveryRecord& record, const ServerReply& reply);
// The last line of the record's reply, as received; empty when none was
// shown.
std::string LastReplyLine(const DeliveryRecord& record);
// An enhanced status code at the start of the text after a reply code:
// class 2, 4 or 5, a subject and a detail of one to three digits each,
// then a blank or the end ("5.1.1 User unknown" gives "5.1.1"). Empty for
// any other text.
std::string EnhancedStatusCode(const std::string& text);
