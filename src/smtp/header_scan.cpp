// The header of a plain spool message, read once from its second line, field
// by field (a field is its first line and its folded continuation lines):
// the envelope from its To, Cc, Bcc, Resent-To, From and Received fields,
// the lines to send (Bcc never, Date when msg_date says so; every other
// field whole, as it stands) and the X-Mailer line amended. Sets cc_ignore
// for the rest of the run when a Resent-To field or a Received "for " clause
// names the recipients. Says why when the message cannot be sent as it is:
// among the reasons, a recipient that is no address (a sender like that is
// as good as none).
#include "smtp/header_scan.h"

#include <cstdint>
#include <string>
#include <vector>

#include "base/settings.h"
#include "base/text.h"
#include "smtp/address_list.h"
#include "smtp/outgoing_message.h"
#include "smtp/smtp_protocol.h"
#include "smtp/smtp_texts.h"
#include "spool/spool_lines.h"
#include "spool/spool_reader.h"

namespace {

constexpr std::size_t kForClauseLength = 4;   // "FOR "
constexpr std::size_t kNoSlot = static_cast<std::size_t>(-1);

struct HeaderScan {
    explicit HeaderScan(OutgoingMessage& target) : message(target) {}
    OutgoingMessage& message;
    std::vector<std::string> recipients;   // the addresses to offer, in order
    std::vector<std::string> field;        // the field being read, its first line first
    std::string fieldName;                 // up to and including the first ":", upper-cased
    std::size_t colon = 0;                 // of the field's first line
    std::size_t xMailerFirst = kNoSlot;    // slots of the message's own X-Mailer field
    std::size_t xMailerEnd = kNoSlot;
    bool routed = false;            // a Resent-To field or a "for " clause named them
    std::int64_t headerBytes = 0;   // taken from the file, line ends included
};

// One more than the limit is held, enough to tell that the item names too
// many.
void AddRecipients(HeaderScan& scan, const std::vector<std::string>& addresses) {
    for (const std::string& address : addresses) {
        if (scan.recipients.size() > kMaxRecipients) return;
        scan.recipients.push_back(address);
    }
}

// Recipients named by the delivery path itself: they are the message's
// recipients unless one was collected before them, which then stays the
// only one. Nothing later adds another, and for the rest of the run Cc and
// Bcc add nothing.
void TakeRoutedRecipients(HeaderScan& scan, const std::vector<std::string>& addresses) {
    if (scan.routed || addresses.empty()) return;
    if (scan.recipients.empty()) {
        AddRecipients(scan, addresses);
    } else {
        scan.recipients.resize(1);
    }
    scan.routed = true;
    settings.cc_ignore = 1;
}

// The field's value: its first line after the first ":", then every
// continuation line as it stands (unfolding drops only the line ends).
std::string FieldValue(const HeaderScan& scan) {
    const std::string& first = scan.field.front();
    std::string value = scan.colon < first.size() ? first.substr(scan.colon + 1) : "";
    for (std::size_t i = 1; i < scan.field.size(); ++i) value += scan.field[i];
    return value;
}

// A "for " clause counts only at the start of a continuation line, behind
// the blanks there (the folding TAB counts as one of them).
void ReadForClauses(HeaderScan& scan) {
    for (std::size_t i = 1; i < scan.field.size(); ++i) {
        std::string line = scan.field[i];
        line[0] = ' ';
        const std::string clause = TrimLeadingBlanks(line);
        if (StartsWith(ToUpperAscii(clause.substr(0, kForClauseLength)), smtp_text::kForClause)) {
            const std::string address = ExtractAddress(clause.substr(kForClauseLength));
            if (!address.empty()) TakeRoutedRecipients(scan, {address});
        }
    }
}

// The first address of a From value that is a list; none gives "<>". One
// that is no address leaves the sender as it was, as if the field were
// not there.
void TakeSender(OutgoingMessage& message, const std::string& value) {
    const std::vector<std::string> addresses = AddressList(value, 1);
    const std::string address = addresses.empty() ? "" : addresses.front();
    if (AddressFault(address).empty()) message.senderCommand = SenderCommand(address);
}

void ApplyFieldRule(HeaderScan& scan) {
    OutgoingMessage& message = scan.message;
    const std::string& name = scan.fieldName;
    if (name == smtp_text::kResentToField) {
        TakeRoutedRecipients(scan, AddressList(FieldValue(scan)));
    } else if (name == smtp_text::kReceivedField) {
        ReadForClauses(scan);
    } else if (name == smtp_text::kToField || name == smtp_text::kCcField ||
               name == smtp_text::kBccField) {
        // The rule is judged once per field, before its first address.
        const bool firstTo = name == smtp_text::kToField && scan.recipients.empty();
        if (settings.cc_ignore == 0 || firstTo) {
            AddRecipients(scan, AddressList(FieldValue(scan)));
        } else if (name != smtp_text::kToField) {
            message.ccLeftOut += AddressList(FieldValue(scan)).size();
        }
    } else if (name == smtp_text::kFromField) {
        if (settings.userAddress.empty() || settings.msg_from != 0) {
            TakeSender(message, FieldValue(scan));
        }
    }
}

// A dropped field goes with its continuation lines.
void StoreField(HeaderScan& scan) {
    if (scan.fieldName == smtp_text::kBccField) return;
    if (scan.fieldName == smtp_text::kDateField && settings.msg_date == 0) return;
    std::vector<std::string>& lines = scan.message.headerLines;
    if (scan.fieldName == smtp_text::kXMailerField) scan.xMailerFirst = lines.size();
    for (std::string& line : scan.field) lines.push_back(std::move(line));
    if (scan.fieldName == smtp_text::kXMailerField) scan.xMailerEnd = lines.size();
}

void EndField(HeaderScan& scan) {
    if (scan.field.empty()) return;
    ApplyFieldRule(scan);
    StoreField(scan);
    scan.field.clear();
}

void StartField(HeaderScan& scan, const std::string& line) {
    const std::size_t colon = line.find(':');
    scan.colon = colon == std::string::npos ? line.size() : colon;
    scan.fieldName = colon == std::string::npos ? "" : ToUpperAscii(line.substr(0, colon + 1));
    scan.field.assign(1, line);
}

void AmendXMailer(HeaderScan& scan) {
    const std::string& xMailer = settings.xMailer;
    if (xMailer.empty()) return;
    std::vector<std::string>& lines = scan.message.headerLines;
    if (scan.xMailerFirst != kNoSlot) {
        const auto first = static_cast<std::ptrdiff_t>(scan.xMailerFirst);
        const auto end = static_cast<std::ptrdiff_t>(scan.xMailerEnd);
        if (StartsWith(xMailer, "-")) {
            // The new text takes the place of the whole field.
            lines.erase(lines.begin() + first + 1, lines.begin() + end);
            lines[scan.xMailerFirst] = smtp_text::kXMailerLine + xMailer.substr(1);
        } else {
            lines[scan.xMailerEnd - 1] += smtp_text::kVia + xMailer;
        }
        return;
    }
    // No X-Mailer field of its own: one goes in before the empty line.
    lines.back() = smtp_text::kXMailerLine + xMailer;
    lines.emplace_back();
}

bool StartsFoldedLine(const std::string& line) {
    return !line.empty() && (line[0] == ' ' || line[0] == '\t');
}

bool NotSendable(OutgoingMessage& message, const std::string& reason) {
    message.unsendable = reason;
    return false;
}

}   // namespace

bool ScanMessageHeaders(SpoolFile& spoolFile, OutgoingMessage& message) {
    message.headerLines.clear();
    message.recipientCommands.clear();
    message.unsendable.clear();
    message.ccLeftOut = 0;
    message.senderCommand = SenderCommand(settings.userAddress);
    HeaderScan scan(message);
    std::string line;
    for (;;) {
        const WholeLine whole = ReadWholeLine(spoolFile, line, kMaxHeaderBytes - scan.headerBytes);
        scan.headerBytes += whole.taken;
        if (scan.headerBytes > kMaxHeaderBytes) {
            return NotSendable(message, smtp_text::HeaderTooLarge());
        }
        // The file ended before the empty line: the header ends with it.
        const bool fileEnded = line.empty() && !whole.ended;
        if (!fileEnded && StartsFoldedLine(line) && !scan.field.empty()) {
            scan.field.push_back(line);
            continue;
        }
        EndField(scan);
        if (line.empty()) break;
        StartField(scan, line);
    }
    // The empty line ends the header on the wire, also when the file held
    // none.
    message.headerLines.emplace_back();
    if (scan.recipients.empty()) {
        // Said plainly: "no recipient" of a message that names some would
        // look like a fault of the program.
        return NotSendable(
            message, message.ccLeftOut > 0 ? smtp_text::kNoToAddress : smtp_text::kNoRecipient);
    }
    if (scan.recipients.size() > kMaxRecipients) {
        return NotSendable(message, smtp_text::TooManyRecipients(smtp_text::kInHeader));
    }
    // Only the recipients offered are judged: one that a Resent-To field
    // or a "for " clause set aside never reaches the wire.
    for (const std::string& address : scan.recipients) {
        const std::string fault = AddressFault(address);
        if (!fault.empty()) {
            return NotSendable(message,
                               smtp_text::NotAnAddress(smtp_text::kInHeader, fault, address));
        }
    }
    for (const std::string& address : scan.recipients) {
        message.recipientCommands.push_back(RecipientCommand(address));
    }
    AmendXMailer(scan);
    return true;
}
