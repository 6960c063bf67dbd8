// Replies of the server, all read by one reader: the greeting's first line,
// the reply to HELO, a whole reply (its continuation lines, whose text after
// the code begins with "-", up to the last line, whose code decides), and the
// reply to RSET. Before HELO and RSET the rest of a greeting may still be on
// its way; its 220 lines are read through there.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/fatal_error.h"

struct ServerReply {
    std::int16_t code = 0;   // of the last line read
    // Every line read began with three digits and a blank, a hyphen or the
    // line end. A line that does not ends the reply.
    bool wellFormed = true;
    std::vector<std::string> lines;   // as received
    // A line was longer than the exchange takes; it is not well formed,
    // whatever it begins with.
    bool lineTooLong = false;
    // It came while the message's data was still being sent, so it cannot
    // be the answer to its end; it is not well formed either.
    bool early = false;
};

// The greeting's first line; further lines are left to the reply to HELO
// or RSET.
ServerReply ReadGreeting();
// Every line shown as it arrives; lines with code 220 are read through.
ServerReply ReadHeloReply();
// Of a reply of more than 100 lines, the first 99 and the last are kept.
ServerReply ReadWholeReply();
// Lines with code 220 and continuation lines are passed over; only the last
// line is kept.
ServerReply ReadResetReply();
// What the server sent before the end of a message's data went out, read
// as a whole reply: never an answer to that end.
ServerReply ReadEarlyReply();
// Every line on a line of its own, made printable and shown up to its
// first 1024 bytes, then ExplainReply.
void ShowReply(const ServerReply& reply);
// A line saying why a reply that is not well formed cannot count.
void ExplainReply(const ServerReply& reply);

// A well-formed 250 or 251.
bool Accepted(const ServerReply& reply);
// A reply after which the session cannot go on, whatever the command: one
// that is not well formed, or 421, the server closing the session.
bool EndsSession(const ServerReply& reply);
// The fatal error of a run that a refusal ended, after the reply that ended
// it: a well-formed 4xx asks for a later try; anything else is fatal error 3.
FatalError ServerResponseError(const ServerReply& reply);
// One line saying why the session cannot go on (on a row of its own), then
// the error screen of `error`.
[[noreturn]] void EndSessionBecause(const std::string& reason, FatalError error);
