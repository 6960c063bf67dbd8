// The SMTP words the client speaks and the reply codes it acts on, for
// every layer that talks to the server: the run (greeting, HELO), the
// delivery (RSET, MAIL FROM, RCPT TO, DATA, "."), the script replay and
// QUIT. Each command is one line, sent by SendLine with its CR LF.
#pragma once

#include <cstdint>
#include <string>

#include "base/text.h"

// The codes judged; any other code counts as a refusal.
constexpr std::int16_t kServiceReady = 220;     // the greeting; further lines of it may follow
constexpr std::int16_t kAccepted = 250;         // the command was carried out
constexpr std::int16_t kWillForward = 251;      // accepted, the recipient is elsewhere
constexpr std::int16_t kStartMailInput = 354;   // the answer to DATA: send the message
constexpr std::int16_t kServiceClosing = 421;   // at any point: the server ends the session
constexpr std::int16_t kNoService = 554;        // as a greeting: no mail taken; QUIT expected
constexpr std::int16_t kUnknownCommand = 500;   // to EHLO: a server that knows only HELO
constexpr std::int16_t kNotImplemented = 502;   // the same

// 251 is taken wherever 250 is (RFC 5321, 3.4).
constexpr bool IsAcceptedCode(std::int16_t code) {
    return code == kAccepted || code == kWillForward;
}
// A transient failure: the same command may succeed later.
constexpr bool IsTransientCode(std::int16_t code) { return code >= 400 && code <= 499; }
// A permanent failure: the same command will not succeed as it stands.
constexpr bool IsPermanentCode(std::int16_t code) { return code >= 500 && code <= 599; }

constexpr const char* kResetCommand = "RSET";
constexpr const char* kDataCommand = "DATA";
constexpr const char* kDataEnd = ".";   // alone on its line, ends the message
constexpr const char* kQuitCommand = "QUIT";

inline std::string HeloCommand(const std::string& domain) { return "HELO " + domain; }
inline std::string EhloCommand(const std::string& domain) { return "EHLO " + domain; }
// The address as it stands, already cut out of its field or envelope line.
// The envelope commands up to their addresses, upper case as sent.
constexpr const char* kSenderVerb = "MAIL FROM:";
constexpr const char* kRecipientVerb = "RCPT TO:";
inline std::string SenderCommand(const std::string& address) {
    return std::string(kSenderVerb) + "<" + address + ">";
}
inline std::string RecipientCommand(const std::string& address) {
    return std::string(kRecipientVerb) + "<" + address + ">";
}

// Which envelope command a line is, its verb in any case: a session script
// may write "mail from:" as well.
enum class EnvelopeVerb { kNone, kSender, kRecipient };
inline EnvelopeVerb EnvelopeVerbOf(const std::string& command) {
    const std::string verb = ToUpperAscii(command.substr(0, std::string(kSenderVerb).size()));
    if (StartsWith(verb, kSenderVerb)) return EnvelopeVerb::kSender;
    if (StartsWith(verb, kRecipientVerb)) return EnvelopeVerb::kRecipient;
    return EnvelopeVerb::kNone;
}
