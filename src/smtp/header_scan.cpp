// The header of a plain spool message, read once from its second line: the
// envelope from its To, Cc, Bcc, Resent-To, From and Received lines, the
// lines to send (Bcc never, Date when msg_date says so, folded lines
// dropped) and the X-Mailer line amended. Sets cc_ignore for the rest of the
// run when a Resent-To line or a Received "for " clause names the recipient.
#include <cstdint>
#include <string>

#include "base/settings.h"
#include "base/text.h"
#include "link/smtp_protocol.h"
#include "smtp/outgoing_message.h"
#include "smtp/smtp_texts.h"
#include "spool/spool_reader.h"

namespace {

// At most 100 recipients and 100 scanned lines; slot 100 of the header is
// kept for an X-Mailer line inserted after a full header.
constexpr std::int16_t kScanSlots = 100;
constexpr std::size_t kForClauseLength = 4;   // "FOR "

struct HeaderScan {
    OutgoingMessage& message;
    std::string fieldName;            // up to and including the first ":", upper-cased
    std::int16_t xMailerIndex = -1;   // slot of the message's own X-Mailer line
};

// A recipient named by the delivery path itself: it is put in the next slot,
// and only slot 0 is offered from now on, for the rest of the run too.
void TakeRoutedRecipient(HeaderScan& scan, const std::string& value) {
    OutgoingMessage& message = scan.message;
    message.recipientCommands[static_cast<std::size_t>(message.recipientCount)] =
        RecipientCommand(ExtractAddress(value));
    message.recipientCount = 1;
    settings.cc_ignore = 1;
}

// A folded line: only a "for " clause of a Received field is looked at.
void ReadContinuation(HeaderScan& scan, std::string line) {
    line[0] = ' ';
    if (scan.fieldName != smtp_text::kReceivedField) return;
    const std::string clause = TrimLeadingBlanks(line);
    if (StartsWith(ToUpperAscii(clause), smtp_text::kForClause)) {
        TakeRoutedRecipient(scan, clause.substr(kForClauseLength));
    }
}

void ApplyFieldRule(HeaderScan& scan, const std::string& value) {
    OutgoingMessage& message = scan.message;
    const std::string& name = scan.fieldName;
    if (name == smtp_text::kResentToField) {
        TakeRoutedRecipient(scan, value);
    } else if (name == smtp_text::kXMailerField) {
        scan.xMailerIndex = message.headerCount;
    } else if (name == smtp_text::kToField || name == smtp_text::kCcField ||
               name == smtp_text::kBccField) {
        const bool firstTo = name == smtp_text::kToField && message.recipientCount == 0;
        if (settings.cc_ignore == 0 || firstTo) {
            message.recipientCommands[static_cast<std::size_t>(message.recipientCount)] =
                RecipientCommand(ExtractAddress(value));
            // Further addresses overwrite slot 100, which is never offered.
            if (message.recipientCount < kScanSlots) ++message.recipientCount;
        }
    } else if (name == smtp_text::kFromField) {
        if (settings.userAddress.empty() || settings.msg_from != 0) {
            message.senderCommand = SenderCommand(ExtractAddress(value));
        }
    }
}

void StoreFieldLine(HeaderScan& scan, const std::string& line) {
    if (scan.fieldName == smtp_text::kBccField) return;
    if (scan.fieldName == smtp_text::kDateField && settings.msg_date == 0) return;
    OutgoingMessage& message = scan.message;
    message.headerLines[static_cast<std::size_t>(message.headerCount)] = line;
    ++message.headerCount;
}

// A line that begins with neither a blank nor a TAB (the empty line too).
void ReadFieldLine(HeaderScan& scan, const std::string& line) {
    const std::size_t colon = line.find(':');
    scan.fieldName = colon == std::string::npos ? "" : ToUpperAscii(line.substr(0, colon + 1));
    ApplyFieldRule(scan, colon == std::string::npos ? "" : line.substr(colon + 1));
    StoreFieldLine(scan, line);
}

void AmendXMailer(HeaderScan& scan) {
    const std::string& xMailer = settings.xMailer;
    if (xMailer.empty()) return;
    OutgoingMessage& message = scan.message;
    if (scan.xMailerIndex >= 0) {
        std::string& line = message.headerLines[static_cast<std::size_t>(scan.xMailerIndex)];
        if (StartsWith(xMailer, "-")) {
            line = smtp_text::kXMailerLine + xMailer.substr(1);
        } else {
            line += smtp_text::kVia + xMailer;
        }
        return;
    }
    // No X-Mailer line of its own: one goes in before the empty line.
    const auto last = static_cast<std::size_t>(message.headerCount - 1);
    message.headerLines[last] = smtp_text::kXMailerLine + xMailer;
    message.headerLines[last + 1] = "";
    ++message.headerCount;
}

bool StartsFoldedLine(const std::string& line) {
    return !line.empty() && (line[0] == ' ' || line[0] == '\t');
}

}  // namespace

bool ScanMessageHeaders(SpoolFile& spoolFile, OutgoingMessage& message) {
    message.headerCount = 0;
    message.recipientCount = 0;
    message.senderCommand = SenderCommand(settings.userAddress);
    HeaderScan scan{message, "", -1};
    std::string line;
    for (;;) {
        std::int16_t pieceLength = 0;
        line = ReadSpoolLine(spoolFile, pieceLength);
        if (StartsFoldedLine(line)) {
            // Dropped from the message, and never the end of the header.
            ReadContinuation(scan, line);
            continue;
        }
        ReadFieldLine(scan, line);
        if (line.empty() || AtSpoolEnd(spoolFile) || message.headerCount >= kScanSlots) break;
    }
    const bool ready = line.empty() && !AtSpoolEnd(spoolFile) && message.recipientCount >= 1 &&
                       message.headerCount >= 1;
    if (!ready) return false;
    AmendXMailer(scan);
    return true;
}
