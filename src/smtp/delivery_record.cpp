// Filling a delivery's record from the commands it sends and the replies it
// shows.
#include "smtp/delivery_record.h"

#include "base/text.h"
#include "smtp/reply_line.h"
#include "smtp/smtp_protocol.h"

namespace {

constexpr std::size_t kMostStatusDigits = 3;   // in a subject or a detail

// One to three digits from `at`; `at` is moved past them.
bool TakeStatusNumber(const std::string& text, std::size_t& at) {
    const std::size_t start = at;
    while (at < text.size() && IsDigit(text[at]) && at - start < kMostStatusDigits) ++at;
    return at > start && (at == text.size() || !IsDigit(text[at]));
}

}   // namespace

std::int16_t RefusalResult(const ServerReply& reply) {
    if (EndsSession(reply)) return delivery::kFailed;
    return IsTransientCode(reply.code) ? delivery::kDeferred : delivery::kRefused;
}

std::int16_t CommandRefusalResult(const ServerReply& reply) {
    if (reply.wellFormed && !IsTransientCode(reply.code) && !IsPermanentCode(reply.code))
        return delivery::kFailed;
    return RefusalResult(reply);
}

void NoteEnvelopeCommand(DeliveryRecord& record, const std::string& command) {
    const EnvelopeVerb verb = EnvelopeVerbOf(command);
    if (verb == EnvelopeVerb::kNone) return;
    const std::size_t colon = command.find(':');
    const std::string address =
        colon == std::string::npos ? "" : TrimBlanks(command.substr(colon + 1));
    if (verb == EnvelopeVerb::kSender) {
        record.sender = address;
    } else {
        record.recipients.push_back(address);
    }
}

void NoteReply(DeliveryRecord& record, const ServerReply& reply) {
    record.reply = reply;
    record.enhancedStatus.clear();
    if (reply.lines.empty()) return;
    const ReplyLine last = ParseReplyLine(reply.lines.back());
    if (last.wellFormed) record.enhancedStatus = EnhancedStatusCode(last.text);
}

std::string LastReplyLine(const DeliveryRecord& record) {
    return record.reply.lines.empty() ? "" : record.reply.lines.back();
}

std::string EnhancedStatusCode(const std::string& text) {
    if (text.size() < 2 || (text[0] != '2' && text[0] != '4' && text[0] != '5') || text[1] != '.')
        return "";
    std::size_t at = 2;
    if (!TakeStatusNumber(text, at) || at == text.size() || text[at] != '.') return "";
    ++at;
    if (!TakeStatusNumber(text, at)) return "";
    if (at != text.size() && text[at] != ' ') return "";
    return text.substr(0, at);
}
