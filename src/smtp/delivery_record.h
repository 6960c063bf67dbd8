// What one delivery did, in one value: the result the spool loop acts on,
// the host files it sent, the envelope it offered, the last reply it showed
// and, for an item passed over, why. The spool loop, the log line and the
// exit status read nothing else.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "smtp/smtp_reply.h"

// The results of a delivery. Only kFailed ends the run; after any other
// the spool loop goes on with the next item.
namespace delivery {
constexpr std::int16_t kDelivered = 0;
// The server refused it for good (a 5xx to MAIL FROM, RCPT TO, DATA, "." or
// a script's command or data block); the item stays.
constexpr std::int16_t kRefused = 1;
// It cannot be sent as it is (no recipient, a file that cannot be read, a
// queue job without its envelope): one notice line said why, nothing was
// sent for it, and the item stays.
constexpr std::int16_t kPassedOver = 2;
// The server asked for a later try (a 4xx other than 421: greylisting, a
// full mailbox); the item stays for the next run.
constexpr std::int16_t kDeferred = 3;
// The session cannot go on (421, a reply that is no reply, a refused RSET,
// an answer the command cannot have): the run stops.
constexpr std::int16_t kFailed = -1;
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
    // How many of a session script's data blocks the server refused at
    // their "."; the result is then kRefused, or kDeferred when every
    // refusal the script met was a 4xx.
    std::int16_t refusedBlocks = 0;
    SentFiles sent;
    // The envelope as offered, each address with its angle brackets
    // ("<jo@example.org>"); a script's as its commands name them.
    std::string sender;
    std::vector<std::string> recipients;
    // The reply that decided the result: the last one shown, or a script's
    // refusal of a data block that later commands did not outweigh; no lines
    // when none was shown. A failed delivery ends the run after this reply.
    ServerReply reply;
    // The enhanced status code the text of the reply's last line starts
    // with ("5.1.1"); empty where it has none.
    std::string enhancedStatus;
    std::string passedOverBecause;   // the notice's reason, for an item passed over
    // Not empty: the line that said a session script was cut to the blocks
    // still to be sent (it stays in the spool under the same name).
    std::string scriptCut;
};

// What a refusal (any reply but an acceptance) makes of the item: kFailed
// when the session cannot go on after it (EndsSession), kDeferred for
// another 4xx, kRefused for anything else.
std::int16_t RefusalResult(const ServerReply& reply);
// The same for a command whose every answer but acceptance is a 4xx or a
// 5xx (MAIL FROM, DATA, a script's command): any other code, say a 354 to
// MAIL FROM, means client and server are out of step, which ends the run.
std::int16_t CommandRefusalResult(const ServerReply& reply);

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
