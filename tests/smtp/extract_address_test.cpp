/*
 * Runs ExtractAddress over a table of raw field values and compares each result with the address
 * expected. The rows fix the order of the steps: the value is cut at a comment, then the text
 * inside the first brackets is taken, then blanks are trimmed, and CR and LF drop out.
 */
#include <gtest/gtest.h>

#include "smtp/outgoing_message.h"
#include "support/fake_host.h"

namespace {

struct AddressCase {
    const char* name;
    const char* value;
    const char* address;
};

const AddressCase kAddressCases[] = {
    {"angle brackets", "Jo Smith <jo.smith>", "jo.smith"},
    {"comment after", "jo.smith (Jo Smith)", "jo.smith"},
    {"comment cut before the brackets", "Jo (the boss) <jo.smith>", "Jo"},
    {"no closing bracket", "<jo.smith", "jo.smith"},
    {"blanks trimmed, list kept", "   jo.smith, ann ", "jo.smith, ann"},
    {"empty", "", ""},
    {"blanks only", "    ", ""},
    {"tabs are not trimmed", "\tjo\t", "\tjo\t"},
    {"only the first bracket pair", "<a> <b>", "a"},
    {"bare address", " jo@example.org", "jo@example.org"},
    // No command may end early on a server that takes a bare CR as a line end.
    {"CR inside the brackets", "<victim@x\rRCPT TO:<evil@y>", "victim@xRCPT TO:<evil@y"},
    {"CR LF inside a bare value", "jo@x\r\nRSET", "jo@xRSET"},
    {"trailing CR", " jo@x \r", "jo@x"},
    {"LF alone", "a\nb", "ab"},
};

TEST(ExtractAddress, CutsCommentThenTakesBracketsThenTrims) {
    for (const auto& c : kAddressCases) {
        SCOPED_TRACE(c.name);
        // Visible writes control bytes as text such as <CR>, so a failure message shows them.
        EXPECT_EQ(Visible(ExtractAddress(c.value)), Visible(c.address));
    }
}

}  // namespace
