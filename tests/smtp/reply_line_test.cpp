// The reply line grammar that the reply reader and the QUIT echo share: the
// code, the text after it, whether the line is a reply at all, and whether
// the reply goes on after it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "smtp/reply_line.h"
#include "support/doubles.h"

namespace {

TEST(ReplyLineTest, CodeTextFormAndContinuation) {
    struct Case {
        const char* line;
        std::int16_t code;
        const char* text;
        bool wellFormed;
        bool continues;
    };
    const Case cases[] = {
        {"250-SIZE 100", 250, "-SIZE 100", true, true},
        {"250-", 250, "-", true, true},
        {"  250-SIZE 100", 250, "-SIZE 100", true, true},
        {"250 -x", 250, "-x", true, true},   // the blank goes, the hyphen stays
        {"  354 go ahead", 354, "go ahead", true, false},
        {"12345 x", 123, "45 x", false, false},
        {"2500 queued", 250, "0 queued", false, false},
        {"2500-queued", 250, "0-queued", false, false},
        {"250x", 250, "x", false, false},
        {"25 OK", 25, "OK", false, false},
        {"250", 250, "", true, false},
        {"  250", 250, "", true, false},
        {"ok", 0, "", false, false},
        {"hello 250 ok", 0, "lo 250 ok", false, false},
        {"", 0, "", false, false},
        {"   ", 0, "", false, false},
        {"250    ", 250, "", true, false},
        {"1E4 x", 10000, "x", false, false},
        {"1E4-x", 10000, "-x", false, false},
        {"1E9 beyond 16 bits", 0, "beyond 16 bits", false, false},
        {"-12 x", -12, "x", false, false},
        {"220\tmail", 220, "\tmail", false, false},
        {"\t220 mail", 22, "0 mail", false, false},   // a tab is no blank
        {"007 x", 7, "x", true, false},
        {"25\x01 x", 25, "x", false, false},
        {"250 caf\xc3\xa9", 250, "caf\xc3\xa9", true, false},
        {"\xb2\xb5\xb0 x", 0, "x", false, false},
        {"25\xb0 x", 25, "x", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Visible(c.line));
        const ReplyLine read = ParseReplyLine(c.line);
        EXPECT_EQ(read.code, c.code);
        EXPECT_EQ(Visible(read.text), Visible(c.text));
        EXPECT_EQ(read.wellFormed, c.wellFormed);
        EXPECT_EQ(read.continues, c.continues);
    }
}

}   // namespace
