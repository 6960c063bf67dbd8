// One spool item to the server: the envelope (from the queue job's ".wrk"
// file or the message's own header, or a session script handed to the
// replay), then RSET, MAIL FROM, RCPT TO, DATA, the header lines, the body
// with dot-stuffing while the byte count is shown, and ".". An item that
// cannot be sent as it is gets a notice line and nothing on the wire. Called
// by the spool loop once per item; link failures end the run inside the
// exchange.
//
// Where the server offers PIPELINING, MAIL FROM and the RCPT TO commands go
// as one group and their replies are read after it, counted one for each
// command; DATA follows only once every one of them was an acceptance, so a
// refused recipient keeps the whole item. The "." goes out together with
// the next item's group: the server ends the transaction at "." whatever it
// answers, so that group stands on its own and is judged after the reply to
// ".". The screen shows every command and reply in the order of lockstep.
#include "smtp/deliver_message.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/failure.h"
#include "base/settings.h"
#include "base/text.h"
#include "console/console.h"
#include "console/status_line.h"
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
// Commands sent and not yet answered, at most: the replies of a group this
// large fit into any socket's buffers, so neither side can stop on a full
// one while the other waits.
constexpr std::size_t kMostCommandsOwed = 100;
constexpr const char* kSizeParameter = " SIZE=";
constexpr const char* kEightBitParameter = " BODY=8BITMIME";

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
std::int16_t OfferSender(const std::string& senderCommand, DeliveryRecord& record) {
    PrintLine(Printable(senderCommand));
    SendLine(senderCommand);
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

// Every piece of the body from where the file stands, as the file holds
// it, handed to take with its length and whether it begins a line. Returns
// true when the body ended inside a line. The measure and the sending both
// go through here, so the size declared is that of what is sent.
template <typename Take>
bool ForEachBodyPiece(SpoolFile& spoolFile, Take take) {
    bool endedInsideLine = false;   // also: the next piece begins no line
    std::string piece;              // one room for every piece of the body
    while (!AtSpoolEnd(spoolFile)) {
        std::int16_t pieceLength = 0;
        ReadSpoolLine(spoolFile, piece, pieceLength);
        take(piece, pieceLength, !endedInsideLine);
        if (pieceLength != 0) endedInsideLine = pieceLength < 0;
    }
    return endedInsideLine;
}

// The message read through once with the readers the sending uses, for
// SIZE and 8BITMIME; the file is put back at the first byte of the body.
// The size counts what the server receives as the message: every line
// with CR LF, without the periods stuffing adds and without the "."
// (RFC 1870, 3).
void MeasureItem(PreparedItem& item) {
    if (item.measured) return;
    item.measured = true;
    std::int64_t size = 0;
    bool eightBit = false;
    const auto take = [&](const std::string& text, bool lineEnd) {
        size += static_cast<std::int64_t>(text.size()) + (lineEnd ? 2 : 0);
        for (char c : text) eightBit = eightBit || static_cast<unsigned char>(c) > 127;
    };
    for (const std::string& line : item.message.headerLines) {
        if (!IsMboxSeparator(line)) take(line, true);
    }
    SpoolFile& spoolFile = *item.spoolFile;
    const std::int64_t bodyStart = spoolFile.file.Position();
    const bool atEnd = spoolFile.endIndication;
    const bool endedInsideLine = ForEachBodyPiece(
        spoolFile,
        [&](std::string& piece, std::int16_t pieceLength, bool) { take(piece, pieceLength > 0); });
    if (endedInsideLine) size += 2;
    spoolFile.file.Seek(bodyStart);
    spoolFile.endIndication = atEnd;
    item.sizeAsSent = size;
    item.eightBit = eightBit;
}

bool NeedsMeasure(const DeliverySession& session) {
    return session.declareSize || session.eightBitMime;
}

// Why the server would refuse the item for its size; empty when it can go.
std::string TooLargeReason(PreparedItem& item, const DeliverySession& session) {
    if (!session.declareSize || session.sizeLimit <= 0) return "";
    MeasureItem(item);
    if (item.sizeAsSent <= session.sizeLimit) return "";
    return smtp_text::LargerThanServerTakes(item.sizeAsSent, session.sizeLimit);
}

// MAIL FROM as sent: the size where the server takes SIZE, BODY=8BITMIME
// for an item with 8-bit bytes where it takes 8BITMIME.
std::string SenderCommandFor(PreparedItem& item, const DeliverySession& session) {
    std::string command = item.message.senderCommand;
    if (!NeedsMeasure(session)) return command;
    MeasureItem(item);
    if (session.declareSize) command += kSizeParameter + std::to_string(item.sizeAsSent);
    if (session.eightBitMime && item.eightBit) command += kEightBitParameter;
    return command;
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

// The status line's bytes sent of the item: how far into its file the
// delivery has read, which ends at the file's size, while the running count
// leaves line ends of the header out.
void ShowFileSent(const SpoolFile& spoolFile) {
    const std::int64_t position = spoolFile.file.Position();
    UpdateStatus([position](RunStatus& status) { status.bytesSent = position; });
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
    return ForEachBodyPiece(spoolFile,
                            [&](std::string& piece, std::int16_t pieceLength, bool atLineStart) {
                                if (atLineStart && !piece.empty() && piece[0] == '.')
                                    piece.insert(0, 1, '.');
                                SendLinePiece(piece, pieceLength);
                                byteCount += std::abs(pieceLength);
                                ShowCount(byteCount);
                                ShowFileSent(spoolFile);
                            });
}

// The commands of an item's envelope, in the order they go, and how many
// of them have gone: RSET first where the transaction before may still be
// open, MAIL FROM, every RCPT TO.
struct EnvelopeGroup {
    std::vector<std::string> commands;
    bool withReset = false;
    std::size_t sent = 0;
};

EnvelopeGroup GroupFor(PreparedItem& item, const DeliverySession& session, bool withReset) {
    EnvelopeGroup group;
    group.withReset = withReset;
    if (withReset) group.commands.emplace_back(kResetCommand);
    group.commands.push_back(SenderCommandFor(item, session));
    for (const std::string& command : item.message.recipientCommands) {
        group.commands.push_back(command);
    }
    return group;
}

// Sends what the bound on commands owed lets go; `answered` of them have
// their replies read.
void SendGroupPart(EnvelopeGroup& group, std::size_t answered) {
    const std::size_t end = std::min(group.commands.size(), answered + kMostCommandsOwed);
    while (group.sent < end) SendLine(group.commands[group.sent++]);
}

// Whether the next item can have its group go with this item's ".": a
// message or queue job that is sent as it is. Anything else is shown and
// handled in lockstep once this item is done.
bool Groupable(PreparedItem& item, const DeliverySession& session) {
    return item.passOverReason.empty() && item.kind != ItemKind::kSessionScript &&
           TooLargeReason(item, session).empty();
}

// The replies of the group, one for each command, each command shown just
// before its reply is judged, as lockstep shows it. The first refusal
// decides the item; the replies after it are still read (they are owed)
// and shown when they are no acceptance, and one that ends the session
// ends the run.
std::int16_t ReadGroupReplies(EnvelopeGroup& group, DeliveryRecord& record) {
    std::int16_t result = kDelivered;
    for (std::size_t i = 0; i < group.commands.size(); ++i) {
        if (i == group.sent) {
            if (result != kDelivered) break;   // the rest is not offered
            SendGroupPart(group, i);
        }
        const bool reset = group.withReset && i == 0;
        const bool sender = i == (group.withReset ? 1U : 0U);
        if (!reset) PrintLine(Printable(group.commands[i]));
        const ServerReply reply = reset ? ReadResetReply() : ReadWholeReply();
        if (Accepted(reply)) continue;
        if (result == kDelivered) {
            ShowDecidingReply(reply, record);
            result = reset ? kFailed : sender ? CommandRefusalResult(reply) : RefusalResult(reply);
        } else if (EndsSession(reply)) {
            ShowDecidingReply(reply, record);
            result = kFailed;
        } else {
            ShowReply(reply);
        }
        if (result == kFailed) return result;
    }
    return result;
}

// The end of the data. With pipelining the next item's group goes with
// the "." (bounded like any group), and the hook is asked for it only now,
// so that nothing of the next item is shown before this one's reply.
//
// A server says nothing while the data comes: what it sent meanwhile
// answers something else, and read as the answer to "." it would have the
// item deleted on a reply the server never gave to it. The "." is then
// kept back, so that the server, seeing the connection end inside the
// data, takes no message the item is kept for.
std::int16_t EndData(bool endedInsideLine, DeliveryRecord& record, DeliverySession& session,
                     const NextItemHook& next) {
    PrintLine();
    if (endedInsideLine) SendLine("");
    if (ReplyWaiting()) {
        ShowDecidingReply(ReadEarlyReply(), record);
        return kFailed;
    }
    PreparedItem* following = session.pipelining && next ? next() : nullptr;
    SendLine(kDataEnd);
    if (following != nullptr && Groupable(*following, session)) {
        EnvelopeGroup ahead = GroupFor(*following, session, false);
        SendGroupPart(ahead, 0);
        session.commandsAhead = ahead.sent;
    }
    const ServerReply reply = ReadWholeReply();
    ShowDecidingReply(reply, record);
    session.resetNeeded = false;
    return Accepted(reply) ? kDelivered : RefusalResult(reply);
}

// The envelope with pipelining: the group, part of which may have gone
// with the last item's ".", and then its replies.
std::int16_t OfferEnvelopeGroup(PreparedItem& item, DeliverySession& session,
                                DeliveryRecord& record) {
    EnvelopeGroup group =
        GroupFor(item, session, session.resetNeeded && session.commandsAhead == 0);
    group.sent = std::min(session.commandsAhead, group.commands.size());
    session.commandsAhead = 0;
    // Whatever ends the transaction before "." leaves it open at the server.
    session.resetNeeded = true;
    if (group.sent == 0) SendGroupPart(group, 0);
    return ReadGroupReplies(group, record);
}

std::int16_t OfferEnvelope(PreparedItem& item, DeliverySession& session, DeliveryRecord& record) {
    if (session.pipelining) return OfferEnvelopeGroup(item, session, record);
    const std::int16_t sender = OfferSender(SenderCommandFor(item, session), record);
    if (sender != kDelivered) return sender;
    return OfferRecipients(item.message, record);
}

// The transaction once the envelope is known; the item's file stands at
// the first byte of the body.
std::int16_t RunTransaction(const std::string& path, PreparedItem& item, DeliverySession& session,
                            const NextItemHook& next, DeliveryRecord& record) {
    const OutgoingMessage& message = item.message;
    NoteEnvelopeCommand(record, message.senderCommand);
    for (const std::string& command : message.recipientCommands) {
        NoteEnvelopeCommand(record, command);
    }
    const std::int16_t envelope = OfferEnvelope(item, session, record);
    if (envelope != kDelivered) return envelope;
    const std::int16_t data = StartData(record);
    if (data != kDelivered) return data;
    ShowProgressLine(path);
    const std::int64_t headerBytes = SendHeaderLines(message);
    ShowFileSent(*item.spoolFile);   // the header is read up to the body
    return EndData(SendBody(*item.spoolFile, headerBytes), record, session, next);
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

}   // namespace

// Nothing goes on the wire for an item passed over, nor for one larger
// than the server takes. A queue job's text is sent whole, its envelope
// from the ".wrk" file; a plain message's first line is a marker, never
// sent. In lockstep every item starts with RSET; with pipelining only one
// after a transaction that may be open, and a message's RSET goes in its
// group.
DeliveryRecord DeliverItem(const std::string& path, PreparedItem& item, DeliverySession& session,
                           const NextItemHook& next) {
    if (item.message.ccLeftOut > 0) {
        PrintLine(smtp_text::kLeavingOut + smtp_text::CcAddresses(item.message.ccLeftOut) + " of " +
                  Printable(path) + ": " + smtp_text::kCcLeftOutWhy);
    }
    if (!item.passOverReason.empty()) return PassOver(path, item.passOverReason);
    if (item.kind != ItemKind::kSessionScript) {
        const std::string tooLarge = TooLargeReason(item, session);
        if (!tooLarge.empty()) return PassOver(path, tooLarge);
    }
    DeliveryRecord record;
    const bool script = item.kind == ItemKind::kSessionScript;
    const bool resetFirst = !session.pipelining || (script && session.resetNeeded);
    if (resetFirst && !ResetTransaction(record)) {
        record.result = kFailed;
        return record;
    }
    const SentFiles sent = {item.spoolFile->file.hostPath(), item.message.envelopeHostPath};
    if (script) {
        record = ReplaySessionScript(*item.spoolFile);
        // A script may leave anything open.
        session.resetNeeded = true;
    } else {
        record.result = RunTransaction(path, item, session, next, record);
    }
    record.sent = sent;
    return record;
}

DeliveryRecord DeliverMessage(const std::string& path) {
    PreparedItem item;
    PrepareItem(path, item);
    DeliverySession lockstep;
    return DeliverItem(path, item, lockstep);
}
