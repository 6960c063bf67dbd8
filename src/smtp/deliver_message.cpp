// One spool item to the server: the envelope (from the queue job's ".wrk"
// file or the message's own header, or a session script handed to the
// replay), then RSET, MAIL FROM, RCPT TO, DATA, the header lines, the body
// with dot-stuffing while the byte count is shown, and ".". An item that
// cannot be sent as it is gets a notice line and nothing on the wire. Called
// by the spool loop once per item; link failures end the run inside the
// exchange.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "base/failure.h"
#include "base/settings.h"
#include "base/text.h"
#include "console/console.h"
#include "link/exchange.h"
#include "link/smtp_protocol.h"
#include "smtp/outgoing_message.h"
#include "smtp/smtp_reply.h"
#include "smtp/smtp_texts.h"
#include "spool/spool_lines.h"

namespace {

using delivery::kDelivered;
using delivery::kFailed;
using delivery::kPassedOver;
using delivery::kRefused;
constexpr std::size_t kMboxSeparatorLength = 5;   // "FROM "

// Clears what a refused item before this one left in the server.
bool ResetTransaction() {
    SendLine(kResetCommand);
    const ServerReply reply = ReadResetReply();
    if (Accepted(reply)) return true;
    ShowReply(reply);
    return false;
}

bool OfferSender(const OutgoingMessage& message) {
    PrintLine(Printable(message.senderCommand));
    SendLine(message.senderCommand);
    const ServerReply reply = ReadWholeReply();
    if (Accepted(reply)) return true;
    ShowReply(reply);
    return false;
}

// A refusal the item cannot be sent with, or, when the session cannot go on
// after the reply (421, or no reply at all), the failure that stops the run.
std::int16_t RefusalOf(const ServerReply& reply) { return EndsSession(reply) ? kFailed : kRefused; }

// The first refusal ends the offer: no further recipient, no DATA.
std::int16_t OfferRecipients(const OutgoingMessage& message) {
    for (std::int16_t i = 0; i < message.recipientCount; ++i) {
        const std::string& command = message.recipientCommands[static_cast<std::size_t>(i)];
        SendLine(command);
        PrintLine(Printable(command));
        const ServerReply reply = ReadWholeReply();
        if (!Accepted(reply)) {
            ShowReply(reply);
            return RefusalOf(reply);
        }
    }
    return kDelivered;
}

bool StartData() {
    SendLine(kDataCommand);
    const ServerReply reply = ReadWholeReply();
    if (reply.wellFormed && reply.code == kStartMailInput) return true;
    ShowReply(reply);
    return false;
}

// The count then overwrites the leading blanks from column 1.
void ShowProgressLine(const std::string& path) {
    Print(smtp_text::kProgressLead + Printable(path));
    MoveToColumn(1);
}

bool IsMboxSeparator(const std::string& line) {
    return ToUpperAscii(line.substr(0, kMboxSeparatorLength)) == smtp_text::kMboxSeparator;
}

// A period that begins a line of the data (atLineStart) gets a second one,
// or the line "." would end the data and hand the rest of the file to the
// server as commands. So does a period right after a CR that is no part of
// a line end: the CR stays in the text, but some servers take it for a line
// end of their own, and to them "x CR . CR LF" would end the data there
// (mail smuggled in under the user's name); a server that reads the CR as
// text sees one period more.
inline void StuffPeriods(std::string& text, bool atLineStart) {
    if (atLineStart && !text.empty() && text[0] == '.') text.insert(0, 1, '.');
    // Most pieces hold no CR at all, which memchr tells in fewer
    // instructions than the search for the pair.
    if (std::memchr(text.data(), '\r', text.size()) == nullptr) return;
    for (std::size_t at = text.find("\r."); at != std::string::npos; at = text.find("\r.", at + 3)) {
        text.insert(at + 1, 1, '.');
    }
}

// A header line is a line of the data like any body line; it is copied
// only when it needs a period more.
void SendHeaderLine(const std::string& line) {
    if (!StartsWith(line, ".") && line.find("\r.") == std::string::npos) {
        SendLine(line);
        return;
    }
    std::string stuffed = line;
    StuffPeriods(stuffed, true);
    SendLine(stuffed);
}

// "From " lines are not sent, but their length counts in the figure. An
// added period is not counted, as in the body.
std::int64_t SendHeaderLines(const OutgoingMessage& message) {
    std::int64_t byteCount = 0;
    for (std::int16_t i = 0; i < message.headerCount; ++i) {
        const std::string& line = message.headerLines[static_cast<std::size_t>(i)];
        if (!IsMboxSeparator(line)) SendHeaderLine(line);
        byteCount += static_cast<std::int64_t>(line.size());
        ShowCount(byteCount);
    }
    return byteCount;
}

// The body piece by piece as the file holds it, stuffed. Returns true when the body ended inside a
// line, so that "." still needs a line of its own.
bool SendBody(SpoolFile& spoolFile, std::int64_t byteCount) {
    bool atLineStart = true;
    bool endedInsideLine = false;
    std::string piece;   // one room for every piece of the body
    while (!AtSpoolEnd(spoolFile)) {
        std::int16_t pieceLength = 0;
        ReadSpoolPiece(spoolFile, piece, pieceLength);
        StuffPeriods(piece, atLineStart);
        SendLinePiece(piece, pieceLength);
        byteCount += std::abs(pieceLength);
        ShowCount(byteCount);
        if (pieceLength != 0) {
            // A piece that ends in a bare CR leaves the next one where a
            // line starts for the servers StuffPeriods names.
            atLineStart = pieceLength > 0 || (!piece.empty() && piece.back() == '\r');
            endedInsideLine = pieceLength < 0;
        }
    }
    return endedInsideLine;
}

std::int16_t EndData(bool endedInsideLine) {
    PrintLine();
    if (endedInsideLine) SendLine("");
    SendLine(kDataEnd);
    const ServerReply reply = ReadWholeReply();
    ShowReply(reply);
    return Accepted(reply) ? kDelivered : RefusalOf(reply);
}

// The transaction once the envelope is known; spoolFile stands at the first
// byte of the body.
std::int16_t RunTransaction(const std::string& path, const OutgoingMessage& message,
                            SpoolFile& spoolFile) {
    if (!OfferSender(message)) return kFailed;
    const std::int16_t offered = OfferRecipients(message);
    if (offered != kDelivered) return offered;
    if (!StartData()) return kFailed;
    ShowProgressLine(path);
    const std::int64_t headerBytes = SendHeaderLines(message);
    return EndData(SendBody(spoolFile, headerBytes));
}

// The one notice line of an item that cannot be sent as it is. The reason
// of a file that failed names the file too.
std::int16_t PassOver(const std::string& path, const std::string& reason) {
    PrintLine(smtp_text::kPassingOver + Printable(path) + ": " + Printable(reason));
    return kPassedOver;
}

// A queue job's text is sent whole; its envelope comes from the ".wrk" file,
// read and closed before the text is opened.
std::int16_t DeliverQueueJob(const std::string& path, SentFiles& sent) {
    OutgoingMessage message;
    std::optional<SpoolFile> spoolFile;
    // A file that cannot be opened or read holds back this job only.
    try {
        if (!ReadQueueJobEnvelope(path, message)) return PassOver(path, message.unsendable);
        spoolFile.emplace(path);
    } catch (const UnexpectedError& error) {
        return PassOver(path, error.what());
    }
    if (!ResetTransaction()) return kFailed;
    sent = {spoolFile->file.hostPath(), message.envelopeHostPath};
    return RunTransaction(path, message, *spoolFile);
}

// The first line of a plain spool file is a marker line, never sent; a
// first line that begins with "HELO " makes the file a session script.
std::int16_t DeliverSpoolFile(const std::string& path, SentFiles& sent) {
    std::optional<SpoolFile> spoolFile;
    OutgoingMessage message;
    bool script = false;
    bool ready = false;
    // A file that cannot be opened or read holds back this item only.
    try {
        spoolFile.emplace(path);
        std::int16_t pieceLength = 0;
        script = StartsWith(ReadSpoolPiece(*spoolFile, pieceLength), smtp_text::kScriptMarker);
        ready = script || ScanMessageHeaders(*spoolFile, message);
    } catch (const UnexpectedError& error) {
        return PassOver(path, error.what());
    }
    if (!ready) {
        if (message.unsendable.empty()) {
            message.unsendable =
                message.recipientCount < 1 ? smtp_text::kNoRecipient : smtp_text::kHeaderWithoutEnd;
        }
        return PassOver(path, message.unsendable);
    }
    if (!ResetTransaction()) return kFailed;
    sent.item = spoolFile->file.hostPath();
    if (script) return ReplaySessionScript(*spoolFile);
    return RunTransaction(path, message, *spoolFile);
}

}  // namespace

std::int16_t DeliverMessage(const std::string& path, SentFiles& sent) {
    sent = SentFiles{};
    if (!settings.ka9q.empty()) return DeliverQueueJob(path, sent);
    return DeliverSpoolFile(path, sent);
}

std::int16_t DeliverMessage(const std::string& path) {
    SentFiles sent;
    return DeliverMessage(path, sent);
}
