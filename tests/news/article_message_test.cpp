/*
 * Checks how MessageLines turns a news article into a mail message: address lines from the mailto
 * header come first, then the article with some header fields filtered out and its body untouched.
 * The table cases list just the lines expected after the address lines; the loop puts those in
 * front and compares both sides as one joined string.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "news/article_message.h"
#include "support/fake_host.h"

namespace {

// Ends the last line with CR LF too, so {"Subject: s"} and {"Subject: s", ""} give different
// strings and a lost empty line is noticed.
std::string Lines(const std::vector<std::string>& lines) {
    std::string joined;
    for (const std::string& line : lines) joined += line + "\r\n";
    return joined;
}

const MailtoHeader kHeader{"G", "N", "P"};
// Must stay in step with kHeader, whose values are to, from and replyTo in that order; the three
// differ, so swapped fields fail the comparison.
const std::vector<std::string> kAddressLines = {"To: G", "From: N", "Reply-To: P"};

}   // namespace

TEST(MessageLines, FiltersTheHeaderAndKeepsTheBody) {
    struct Case {
        const char* name;
        std::vector<std::string> article;
        std::vector<std::string> kept;   // message lines after the three address lines
    };
    const Case kCases[] = {
        {"news header of a posted article",
         {"Path: host!user", "Newsgroups: local.test", "From: u@h", "Subject: hello", " continued",
          "Lines: 1", "", "body"},
         {"Subject: hello", " continued", "", "body"}},
        {"every dropped field",
         {"From u@h Tue Dec 22", "Path: p", "Newsgroups: n", "Lines: 3", "To: t", "From: f",
          "Reply-To: r", "", "b"},
         {"", "b"}},
        {"fields that pass",
         {"Subject: s", "Date: d", "Message-ID: <m@h>", "Sender: s", "X-To: x", "from: lower",
          "FROM: upper", "Path-Info: y", "Lines 3", "Fromage: z", ""},
         {"Subject: s", "Date: d", "Message-ID: <m@h>", "Sender: s", "X-To: x", "from: lower",
          "FROM: upper", "Path-Info: y", "Lines 3", "Fromage: z", ""}},
        {"continuations of a dropped line go with it",
         {"To: a,", " b,", "  c", "Subject: s", ""},
         {"Subject: s", ""}},
        {"a tab does not continue a dropped line",
         {"To: a,", "\tb", "Subject: s", ""},
         {"\tb", "Subject: s", ""}},
        {"a dropped line right after a dropped line",
         {"To: a", " b", "From: c", " d", "Subject: s", " e", ""},
         {"Subject: s", " e", ""}},
        {"a line of blanks continues a dropped line",
         {"Path: p", "   ", "Subject: s", ""},
         {"Subject: s", ""}},
        {"empty line last", {"Subject: s", ""}, {"Subject: s", ""}},
        {"no header lines", {"", "body"}, {"", "body"}},
        {"body unchanged",
         {"Subject: s", "", "From me", "Path: x", "", " indented", "\tTo: y", ""},
         {"Subject: s", "", "From me", "Path: x", "", " indented", "\tTo: y", ""}},
        // The header runs to the end of the article: its last line is
        // filtered like the others, and the empty line still follows.
        {"ends with a passing header line", {"Path: p", "Subject: s"}, {"Subject: s", ""}},
        {"ends with a dropped header line", {"Subject: s", "Lines: 2"}, {"Subject: s", ""}},
        {"ends with continuations of a dropped line",
         {"Subject: s", "To: a", " b", " c"},
         {"Subject: s", ""}},
        {"ends with a continuation of a passing line",
         {"Subject: s", " b"},
         {"Subject: s", " b", ""}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> expected = kAddressLines;
        expected.insert(expected.end(), c.kept.begin(), c.kept.end());
        EXPECT_EQ(Visible(Lines(MessageLines(kHeader, c.article))), Visible(Lines(expected)));
    }
}

// A mailto file without a Reply-To value gives the job no Reply-To field
// rather than an empty one, which is no address.
TEST(MessageLines, LeavesAnEmptyReplyToOut) {
    const MailtoHeader header{"g@x", "n@x", ""};
    // The expected text is written out here because kAddressLines always holds a Reply-To line.
    EXPECT_EQ(Visible(Lines(MessageLines(header, {"Subject: s", "", "b"}))),
              Visible("To: g@x\r\nFrom: n@x\r\nSubject: s\r\n\r\nb\r\n"));
}
