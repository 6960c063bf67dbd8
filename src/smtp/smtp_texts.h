// The fixed texts of the delivery: field names the header scan knows, the
// script markers and the progress line. The SMTP commands themselves are in
// smtp/smtp_protocol.h.
#pragma once

#include <cstdint>
#include <string>

#include "smtp/outgoing_message.h"

namespace smtp_text {
constexpr const char* kScriptMarker = "HELO ";   // first line of a session script
constexpr const char* kScriptEnd = "QUIT";       // ends a script, never sent
// Script lines that would open or change the session, which EHLO mode has
// opened already.
constexpr const char* kSessionOpeningVerbs[] = {"HELO", "EHLO", "STARTTLS", "AUTH"};
constexpr const char* kNotSentInEhloMode = "Not sent, the session is open already: ";
constexpr const char* kProgressLead = "       ... now sending ";
constexpr const char* kMboxSeparator = "FROM ";   // upper-cased; never sent

constexpr const char* kResentToField = "RESENT-TO:";
constexpr const char* kXMailerField = "X-MAILER:";
constexpr const char* kToField = "TO:";
constexpr const char* kCcField = "CC:";
constexpr const char* kBccField = "BCC:";
constexpr const char* kFromField = "FROM:";
constexpr const char* kDateField = "DATE:";
constexpr const char* kReceivedField = "RECEIVED:";
constexpr const char* kForClause = "FOR ";
constexpr const char* kXMailerLine = "X-Mailer: ";
constexpr const char* kVia = " via ";

// Why an item is passed over; the notice line names the item first.
constexpr const char* kPassingOver = "Passing over ";
constexpr const char* kEmptyItem = "empty file";
constexpr const char* kLockedJob = "locked";
constexpr const char* kNameNotItself = "its name holds a \"\\\", which would name another file";
constexpr const char* kShortEnvelope = "fewer than two lines in ";
constexpr const char* kNoEnvelopeRecipient = "no recipient in ";
constexpr const char* kNoRecipient = "no recipient in its header";
// A header with Cc or Bcc addresses but no To address, under $cc_ignore=1.
constexpr const char* kNoToAddress = "no To address ($cc_ignore=1 leaves Cc and Bcc out)";
constexpr const char* kInHeader = "its header";

// The reasons that name a limit are built from the constant that sets it,
// so the notice can never give another figure than the one applied.
inline std::string TooManyRecipients(const std::string& where) {
    return "more than " + std::to_string(kMaxRecipients) + " recipients in " + where;
}
// A recipient that is no address, named with what is wrong with it; a very
// long one is shown by its start.
constexpr std::size_t kShownAddressBytes = 80;
inline std::string NotAnAddress(const std::string& where, const std::string& fault,
                                const std::string& address) {
    const std::string shown = address.size() <= kShownAddressBytes
                                  ? address
                                  : address.substr(0, kShownAddressBytes) + "...";
    return "a recipient in " + where + " " + fault + ": " + shown;
}
// The addresses $cc_ignore=1 left out of an item that has them: "Leaving
// out 2 Cc/Bcc addresses of spool\m0001.out: $cc_ignore=1 sends to the
// first To field only".
constexpr const char* kLeavingOut = "Leaving out ";
constexpr const char* kCcLeftOutWhy = "$cc_ignore=1 sends to the first To field only";
inline std::string CcAddresses(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " Cc/Bcc address" : " Cc/Bcc addresses");
}
// An item larger than the server's SIZE figure, named with both sizes.
inline std::string LargerThanServerTakes(std::int64_t size, std::int64_t limit) {
    return std::to_string(size) + " bytes, more than the " + std::to_string(limit) +
           " the server takes";
}
constexpr std::int64_t kBytesPerMiB = 1024 * 1024;
static_assert(kMaxHeaderBytes % kBytesPerMiB == 0, "the header limit is named in whole MiB");
inline std::string HeaderTooLarge() {
    return "its header is larger than " + std::to_string(kMaxHeaderBytes / kBytesPerMiB) + " MiB";
}
}   // namespace smtp_text
