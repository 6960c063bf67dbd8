/*
 * Checks the two functions that take apart the lines of a mailto file. ParseAddressLine splits one
 * line into the To, From and Reply-To values of a MailtoHeader and refuses a line it cannot split,
 * while RecipientAddress reduces a line to the bare address. Both treat the blank, but not the
 * tab, as space to trim or split at.
 */
#include <gtest/gtest.h>

#include "news/mailto.h"
#include "support/fake_host.h"

TEST(ParseAddressLine, SplitsAtTheFirstSeparators) {
    struct Case {
        const char* name;
        const char* line;
        const char* to;
        const char* from;
        const char* replyTo;
    };
    // The first " From:" ends the To value and the first " Reply-To:" after it ends the From
    // value, so "To: G From: N From: M Reply-To: P" gives from "N From: M". Reply-To takes the
    // rest of the line and may be empty.
    const Case kCases[] = {
        {"plain", "To: G From: N Reply-To: P", "G", "N", "P"},
        {"no blanks after the labels", "To:G From:N Reply-To:P", "G", "N", "P"},
        {"empty Reply-To", "To: G From: N Reply-To:", "G", "N", ""},
        {"blank Reply-To", "To: G From: N Reply-To:   ", "G", "N", ""},
        {"blanks around values", "To:   a@b   From:   c@d   Reply-To:   e@f   ", "a@b", "c@d",
         "e@f"},
        {"values with blanks", "To: list <g@x> From: News <n@x> Reply-To: p@x", "list <g@x>",
         "News <n@x>", "p@x"},
        {"second From: stays in the value", "To: G From: N From: M Reply-To: P", "G", "N From: M",
         "P"},
        {"second Reply-To: stays in the value", "To: G From: N Reply-To: P Reply-To: Q", "G", "N",
         "P Reply-To: Q"},
        {"tab kept inside a value", "To: G\tH From: N Reply-To: P", "G\tH", "N", "P"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        MailtoHeader header;
        // A refused line ends the whole test here, since there would be no parsed values to
        // compare.
        ASSERT_TRUE(ParseAddressLine(c.line, header));
        EXPECT_EQ(header.to, c.to);
        EXPECT_EQ(header.from, c.from);
        EXPECT_EQ(header.replyTo, c.replyTo);
    }
}

TEST(ParseAddressLine, RefusesLinesWithoutTheSeparators) {
    struct Case {
        const char* name;
        const char* line;
    };
    // An empty To or From value is refused, unlike an empty Reply-To.
    const Case kCases[] = {
        {"no To: at all", "Subject: G From: N Reply-To: P"},
        {"empty line", ""},
        {"no From:", "To: G Reply-To: P"},
        {"no Reply-To:", "To: G From: N"},
        {"empty To value", "To: From: N Reply-To: P"},
        {"empty From value", "To: G From: Reply-To: P"},
        {"tab before From:", "To: G\tFrom: N Reply-To: P"},
        {"tab before Reply-To:", "To: G From: N\tReply-To: P"},
        // "To:" only inside "Reply-To:" or after blanks: no address at all.
        {"lower-case to:", "to: G From: N Reply-To: P"},
        {"blank before To:", " To: G From: N Reply-To: P"},
        {"To: not at the start", "X-To: G From: N Reply-To: P"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // Filled beforehand so that a refused line which still overwrote the To value would show.
        MailtoHeader header{"unchanged", "unchanged", "unchanged"};
        EXPECT_FALSE(ParseAddressLine(c.line, header));
        EXPECT_EQ(header.to, "unchanged");
    }
}

TEST(RecipientAddress, DropsOneLeadingToAndTrimsBlanks) {
    struct Case {
        const char* line;
        const char* address;
    };
    // Blanks are trimmed before the label is looked for and again after it is removed, so "   To:
    // a@b " gives "a@b". Just one label goes: "To:To: a@b" leaves "To: a@b".
    const Case kCases[] = {
        {"To: a@b", "a@b"},
        {"To:a@b", "a@b"},
        {"  a@b  ", "a@b"},
        {" To: a@b", "a@b"},
        {"   To:   a@b ", "a@b"},
        {"a@b", "a@b"},
        {"", ""},
        {"    ", ""},
        {"To:", ""},
        {"To:   ", ""},
        {"to: a@b", "to: a@b"},
        {"To:To: a@b", "To: a@b"},
        {"\ta@b\t", "\ta@b\t"},
        {"a@b To: c@d", "a@b To: c@d"},
    };
    for (const auto& c : kCases) {
        // These cases have no name, so the input line itself labels a failure.
        SCOPED_TRACE(Visible(c.line));
        EXPECT_EQ(RecipientAddress(c.line), c.address);
    }
}
