// The fixed texts of the delivery: field names the header scan knows, the
// script markers and the progress line. The SMTP commands themselves are in
// smtp/smtp_protocol.h.
#pragma once

namespace smtp_text {
constexpr const char* kScriptMarker = "HELO ";   // first line of a session script
constexpr const char* kScriptEnd = "QUIT";       // ends a script, never sent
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
constexpr const char* kTooManyRecipients = "more than 1000 recipients in ";
constexpr const char* kShortEnvelope = "fewer than two lines in ";
constexpr const char* kNoEnvelopeRecipient = "no recipient in ";
constexpr const char* kNoRecipient = "no recipient in its header";
constexpr const char* kHeaderTooLarge = "its header is larger than 1 MiB";
constexpr const char* kTooManyHeaderRecipients = "more than 1000 recipients in its header";
}   // namespace smtp_text
