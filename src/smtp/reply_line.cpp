// The reply line grammar. The code is read the way a numeric field is read
// everywhere in the program, so "25 OK" gives 25 and "ok" gives 0; only a
// line that begins with three digits is well formed.
#include "smtp/reply_line.h"

#include "base/text.h"

namespace {

// Three characters hold every SMTP reply code.
constexpr std::size_t kReplyCodeLength = 3;

bool StartsWithCodeDigits(const std::string& text) {
    if (text.size() < kReplyCodeLength) return false;
    for (std::size_t i = 0; i < kReplyCodeLength; ++i) {
        if (!IsDigit(text[i])) return false;
    }
    return true;
}

bool EndsCode(const std::string& text) {
    return text.size() == kReplyCodeLength || text[kReplyCodeLength] == ' ' ||
           text[kReplyCodeLength] == '-';
}

// Three characters can spell a number beyond 16 bits ("1E9", "9E9"); no
// server means such a thing as a code, so it gives 0 like any line that
// does not begin with a number, and no caller accepts it.
std::int16_t CodeOf(const std::string& text) {
    // Three digits, as every server writes its code, are their own number.
    if (StartsWithCodeDigits(text)) {
        return static_cast<std::int16_t>((text[0] - '0') * 100 + (text[1] - '0') * 10 +
                                         (text[2] - '0'));
    }
    const double value = ParseNumber(text.substr(0, kReplyCodeLength));
    constexpr double kLowest = -32768.0;
    constexpr double kHighest = 32767.0;
    if (!(value >= kLowest && value <= kHighest)) return 0;
    return ToInteger(value);
}

}   // namespace

ReplyLine ParseReplyLine(const std::string& line) {
    const std::string text = TrimLeadingBlanks(line);
    ReplyLine reply;
    reply.code = CodeOf(text);
    if (text.size() > kReplyCodeLength) {
        reply.text = TrimLeadingBlanks(text.substr(kReplyCodeLength));
    }
    reply.wellFormed = StartsWithCodeDigits(text) && EndsCode(text);
    reply.continues = reply.wellFormed && StartsWith(reply.text, "-");
    return reply;
}
