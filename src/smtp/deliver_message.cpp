// One spool item to the server: the envelope (from the queue job's ".wrk"
// file or the message's own header, or a session script handed to the
// replay), then RSET, MAIL FROM, RCPT TO, DATA, the header lines, the body
// with dot-stuffing while the byte count is shown, and ".". An item that
// cannot be sent as it is gets a notice line and nothing on the wire. Called
// by the spool loop once per item; link failures end the run inside the
// exchange.
#include "smtp/deliver_message.h"

#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/failure.h"
#include "base/settings.h"
#include "base/text.h"
#include "console/console.h"
#include "link/exchange.h"
#include "smtp/delivery_record.h"
#include "smtp/outgoing_message.h"
#include "smtp/prepare_item.h"
#include "smtp/session_script.h"
#include "smtp/smtp_protocol.h"
#include "smtp/smtp_reply.h"
#include "smtp/smtp_texts.h"
#include "spool/spool_lines.h"

namespace {

using delivery::kDelivered;
using delivery::kFailed;
using delivery::kPassedOver;
constexpr std::size_t kMboxSeparatorLength = 5;   // "FROM "

// A reply that decides the item: shown, and kept in its record.
void ShowDecidingReply(const ServerReply& reply, DeliveryRecord& record) {
    ShowReply(reply);
    NoteReply(record, reply);
}

// Clears what a refused item before this one left in the server.
bool ResetTransaction(DeliveryRecord& record) {
    SendLine(kResetCommand);
    const ServerReply reply = ReadResetReply();
    if (Accepted(reply)) return true;
    ShowDecidingReply(reply, record);
    return false;
}

// The sender comes from the item itself (its From field or its ".wrk"
// file): a refusal of it is the item's, and the next item's RSET clears
// the transaction.
std::int16_t OfferSender(const OutgoingMessage& message, DeliveryRecord& record) {
    PrintLine(Printable(message.senderCommand));
    SendLine(message.senderCommand);
    const ServerReply reply = ReadWholeReply();
    if (Accepted(reply)) return kDelivered;
    ShowDecidingReply(reply, record);
    return CommandRefusalResult(reply);
}

// The first refusal ends the offer: no further recipient, no DATA.
std::int16_t OfferRecipients(const OutgoingMessage& message, DeliveryRecord& record) {
    for (const std::string& command : message.recipientCommands) {
        SendLine(command);
        PrintLine(Printable(command));
        const ServerReply reply = ReadWholeReply();
        if (!Accepted(reply)) {
            ShowDecidingReply(reply, record);
            return RefusalResult(reply);
        }
    }
    return kDelivered;
}

std::int16_t StartData(DeliveryRecord& record) {
    SendLine(kDataCommand);
    const ServerReply reply = ReadWholeReply();
    if (reply.wellFormed && reply.code == kStartMailInput) return kDelivered;
    ShowDecidingReply(reply, record);
    return CommandRefusalResult(reply);
}

// The count then overwrites the leading blanks from column 1.
void ShowProgressLine(const std::string& path) {
    Print(smtp_text::kProgressLead + Printable(path));
    MoveToColumn(1);
}

bool IsMboxSeparator(const std::string& line) {
    return ToUpperAscii(line.substr(0, kMboxSeparatorLength)) == smtp_text::kMboxSeparator;
}

// A period that begins a line of the data gets a second one, or the line
// "." would end the data and hand the rest of the file to the server as
// commands. No CR stands inside a line (the reader ends lines at a CR too),
// so no server can see a line start anywhere else.
void SendDataLine(const std::string& line) {
    if (!StartsWith(line, ".")) {
        SendLine(line);
        return;
    }
    SendLine("." + line);
}

// "From " lines are not sent, but their length counts in the figure. An
// added period is not counted, as in the body.
std::int64_t SendHeaderLines(const OutgoingMessage& message) {
    std::int64_t byteCount = 0;
    for (const std::string& line : message.headerLines) {
        if (!IsMboxSeparator(line)) SendDataLine(line);
        byteCount += static_cast<std::int64_t>(line.size());
        ShowCount(byteCount);
    }
    return byteCount;
}

// The body piece by piece as the file holds it, a period put in front of
// a line that begins with one. Returns true when the body ended inside a
// line, so that "." still needs a line of its own.
bool SendBody(SpoolFile& spoolFile, std::int64_t byteCount) {
    bool atLineStart = true;
    bool endedInsideLine = false;
    std::string piece;   // one room for every piece of the body
    while (!AtSpoolEnd(spoolFile)) {
        std::int16_t pieceLength = 0;
        ReadSpoolLine(spoolFile, piece, pieceLength);
        if (atLineStart && !piece.empty() && piece[0] == '.') piece.insert(0, 1, '.');
        SendLinePiece(piece, pieceLength);
        byteCount += std::abs(pieceLength);
        ShowCount(byteCount);
        if (pieceLength != 0) {
            atLineStart = pieceLength > 0;
            endedInsideLine = pieceLength < 0;
        }
    }
    return endedInsideLine;
}

std::int16_t EndData(bool endedInsideLine, DeliveryRecord& record) {
    PrintLine();
    if (endedInsideLine) SendLine("");
    SendLine(kDataEnd);
    const ServerReply reply = ReadWholeReply();
    ShowDecidingReply(reply, record);
    return Accepted(reply) ? kDelivered : RefusalResult(reply);
}

// The transaction once the envelope is known; spoolFile stands at the first
// byte of the body.
std::int16_t RunTransaction(const std::string& path, const OutgoingMessage& message,
                            SpoolFile& spoolFile, DeliveryRecord& record) {
    NoteEnvelopeCommand(record, message.senderCommand);
    for (const std::string& command : message.recipientCommands) {
        NoteEnvelopeCommand(record, command);
    }
    const std::int16_t sender = OfferSender(message, record);
    if (sender != kDelivered) return sender;
    const std::int16_t recipients = OfferRecipients(message, record);
    if (recipients != kDelivered) return recipients;
    const std::int16_t data = StartData(record);
    if (data != kDelivered) return data;
    ShowProgressLine(path);
    const std::int64_t headerBytes = SendHeaderLines(message);
    return EndData(SendBody(spoolFile, headerBytes), record);
}

// The one notice line of an item that cannot be sent as it is. The reason
// of a file that failed names the file too.
DeliveryRecord PassOver(const std::string& path, const std::string& reason) {
    PrintLine(smtp_text::kPassingOver + Printable(path) + ": " + Printable(reason));
    DeliveryRecord record;
    record.result = kPassedOver;
    record.passedOverBecause = reason;
    return record;
}

// The item as PrepareItem read it; nothing goes on the wire for an item
// passed over. A queue job's text is sent whole, its envelope from the
// ".wrk" file; a plain message's first line is a marker, never sent.
DeliveryRecord DeliverPreparedItem(const std::string& path, PreparedItem& item) {
    if (item.message.ccLeftOut > 0) {
        PrintLine(smtp_text::kLeavingOut + smtp_text::CcAddresses(item.message.ccLeftOut) + " of " +
                  Printable(path) + ": " + smtp_text::kCcLeftOutWhy);
    }
    if (!item.passOverReason.empty()) return PassOver(path, item.passOverReason);
    DeliveryRecord record;
    if (!ResetTransaction(record)) {
        record.result = kFailed;
        return record;
    }
    const SentFiles sent = {item.spoolFile->file.hostPath(), item.message.envelopeHostPath};
    if (item.kind == ItemKind::kSessionScript) {
        record = ReplaySessionScript(*item.spoolFile);
    } else {
        record.result = RunTransaction(path, item.message, *item.spoolFile, record);
    }
    record.sent = sent;
    return record;
}

}   // namespace

DeliveryRecord DeliverMessage(const std::string& path) {
    PreparedItem item;
    PrepareItem(path, item);
    return DeliverPreparedItem(path, item);
}
