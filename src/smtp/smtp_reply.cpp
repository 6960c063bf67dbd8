// Reading and showing server replies for the mail transaction and the
// script replay. A link failure ends the run inside ReceiveReply.
#include "smtp/smtp_reply.h"

#include <utility>

#include "base/text.h"
#include "console/console.h"
#include "link/exchange.h"
#include "link/smtp_protocol.h"

namespace {

// Lines of one reply kept to be shown: the first ones and always the last,
// whose code decides. A server that sends continuation lines without end
// (each one within the time-out) costs no more memory than this.
constexpr std::size_t kKeptReplyLines = 100;

// One line: its code, and whether it announces another line of the reply.
bool ReadReplyLine(std::string& line, std::int16_t& code) {
    ReceiveReply(line);
    std::string rest = line;
    code = ReplyCode(rest);
    return StartsWith(rest, "-");
}

}  // namespace

// A reply of several lines is read to its end, so that its further lines are
// never taken as the answers to the commands that follow.
ServerReply ReadWholeReply() {
    ServerReply reply;
    bool more = true;
    while (more) {
        std::string line;
        more = ReadReplyLine(line, reply.code);
        if (reply.lines.size() < kKeptReplyLines) {
            reply.lines.push_back(std::move(line));
        } else {
            reply.lines.back() = std::move(line);
        }
    }
    return reply;
}

ServerReply ReadResetReply() {
    ServerReply reply;
    std::string line;
    bool more = true;
    while (more) {
        more = ReadReplyLine(line, reply.code) || reply.code == kServiceReady;
    }
    reply.lines.push_back(line);
    return reply;
}

void ShowReply(const ServerReply& reply) {
    for (const std::string& line : reply.lines) PrintLine(Printable(line));
}
