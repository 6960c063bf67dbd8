// Reading and showing server replies for the mail transaction and the
// script replay. A link failure ends the run inside ReceiveReply.
#include "smtp/smtp_reply.h"

#include "app/text.h"
#include "console/console.h"
#include "link/exchange.h"

namespace {

constexpr std::int16_t kGreetingCode = 220;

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
        reply.lines.push_back(line);
    }
    return reply;
}

ServerReply ReadResetReply() {
    ServerReply reply;
    std::string line;
    bool more = true;
    while (more) {
        more = ReadReplyLine(line, reply.code) || reply.code == kGreetingCode;
    }
    reply.lines.push_back(line);
    return reply;
}

void ShowReply(const ServerReply& reply) {
    for (const std::string& line : reply.lines) PrintLine(Printable(line));
}
