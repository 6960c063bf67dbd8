// Reading and showing server replies for the session opening, the mail
// transaction and the script replay. One reader serves them all; what
// differs is whether a 220 line belongs to the reply being read (the rest of
// a greeting) and what becomes of each line. A link failure ends the run
// inside ReceiveReply.
#include "smtp/smtp_reply.h"

#include <utility>

#include "base/text.h"
#include "console/console.h"
#include "console/error_screen.h"
#include "link/exchange.h"
#include "smtp/reply_line.h"
#include "smtp/smtp_protocol.h"

namespace {

// Lines of one reply kept to be shown: the first ones and always the last,
// whose code decides. A server that sends continuation lines without end
// costs no more memory than this until the time-out ends the reply.
constexpr std::size_t kKeptReplyLines = 100;

// What the reader does with the lines of a reply.
enum class LineUse {
    kKeep,       // kept to be shown later, up to kKeptReplyLines
    kShow,       // shown as it arrives, the last one kept
    kKeepLast,   // only the last one kept
};

struct ReplyRule {
    bool firstLineOnly;       // the greeting: the rest is read after HELO
    bool greetingLinesGoOn;   // a line with code 220 is not the last
    LineUse use;
};

constexpr const char* kNotAReplyReason =
    "Not an SMTP reply: no three-digit code with a blank or hyphen after it";
constexpr const char* kLineTooLongReason = "Not an SMTP reply: a line longer than 65536 bytes";
static_assert(kReplyLineLimit == 65536, "the reason names the limit");
constexpr const char* kEarlyReason = "The server answered before the end of the message";

// A line is shown up to as much as the console keeps of a row; of a
// longer one the length is shown, so a server's 64 KiB line costs a few
// rows and not a screenful. cutOff: the line went on beyond what was read.
constexpr std::size_t kShownReplyBytes = 1024;

std::string ShownLine(const std::string& line, bool cutOff) {
    if (line.size() <= kShownReplyBytes && !cutOff) return Printable(line);
    const std::string length = cutOff ? "over " + std::to_string(kReplyLineLimit) + " bytes"
                                      : std::to_string(line.size()) + " bytes in all";
    return Printable(line.substr(0, kShownReplyBytes)) + " ... (" + length + ")";
}

// One line: its code, and whether it announces another line of the reply.
// The first line starts the reply's time, which the further lines share.
bool ReadReplyLine(std::string& line, ServerReply& reply, bool firstLine) {
    const bool whole = firstLine ? ReceiveReply(line) : ReceiveFurtherReply(line);
    const ReplyLine read = ParseReplyLine(line);
    reply.code = read.code;
    reply.wellFormed = read.wellFormed && whole;
    reply.lineTooLong = !whole;
    return read.continues && whole;
}

void TakeLine(ServerReply& reply, std::string line, LineUse use) {
    if (use == LineUse::kShow) PrintLine(ShownLine(line, reply.lineTooLong));
    if (use == LineUse::kKeep && reply.lines.size() < kKeptReplyLines) {
        reply.lines.push_back(std::move(line));
    } else if (reply.lines.empty()) {
        reply.lines.push_back(std::move(line));
    } else {
        reply.lines.back() = std::move(line);
    }
}

ServerReply ReadReply(const ReplyRule& rule) {
    ServerReply reply;
    bool more = true;
    while (more) {
        std::string line;
        const bool continued = ReadReplyLine(line, reply, reply.lines.empty());
        more = continued ||
               (rule.greetingLinesGoOn && reply.wellFormed && reply.code == kServiceReady);
        if (rule.firstLineOnly) more = false;
        TakeLine(reply, std::move(line), rule.use);
    }
    return reply;
}

}   // namespace

ServerReply ReadGreeting() { return ReadReply({true, false, LineUse::kKeep}); }

ServerReply ReadHeloReply() { return ReadReply({false, true, LineUse::kShow}); }

// A reply of several lines is read to its end, so that its further lines are
// never taken as the answers to the commands that follow.
ServerReply ReadWholeReply() { return ReadReply({false, false, LineUse::kKeep}); }

ServerReply ReadResetReply() { return ReadReply({false, true, LineUse::kKeepLast}); }

ServerReply ReadEarlyReply() {
    ServerReply reply = ReadWholeReply();
    reply.early = true;
    reply.wellFormed = false;
    return reply;
}

void ShowReply(const ServerReply& reply) {
    // Only the last line can have been too long: it ended the reply.
    for (std::size_t i = 0; i < reply.lines.size(); ++i) {
        PrintLine(ShownLine(reply.lines[i], reply.lineTooLong && i + 1 == reply.lines.size()));
    }
    ExplainReply(reply);
}

void ExplainReply(const ServerReply& reply) {
    if (reply.early) {
        PrintLine(kEarlyReason);
    } else if (reply.lineTooLong) {
        PrintLine(kLineTooLongReason);
    } else if (!reply.wellFormed) {
        PrintLine(kNotAReplyReason);
    }
}

bool Accepted(const ServerReply& reply) { return reply.wellFormed && IsAcceptedCode(reply.code); }

bool EndsSession(const ServerReply& reply) {
    return !reply.wellFormed || reply.code == kServiceClosing;
}

FatalError ServerResponseError(const ServerReply& reply) {
    const bool transient = reply.wellFormed && IsTransientCode(reply.code);
    return transient ? FatalError::kServerDeferred : FatalError::kServerResponse;
}

void EndSessionBecause(const std::string& reason, FatalError error) {
    if (CurrentColumn() > 1) PrintLine();
    PrintLine(reason);
    ShowFatalError(error);
}
