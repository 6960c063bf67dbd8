// Replies of the server as the delivery reads them: a whole reply (its
// continuation lines, whose text after the code begins with "-", up to the
// last line, whose code decides), and the reply to RSET, before which the
// rest of a greeting may still be on its way.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ServerReply {
    std::int16_t code = 0;             // of the last line read
    std::vector<std::string> lines;    // as received
};

// Of a reply of more than 100 lines, the first 99 and the last are kept.
ServerReply ReadWholeReply();
// Lines with code 220 and continuation lines are passed over; only the last
// line is kept.
ServerReply ReadResetReply();
// Every line on a line of its own, made printable.
void ShowReply(const ServerReply& reply);
