// The header scan on spool files written to the test's directory: the
// envelope it takes, the lines it keeps and where it leaves the file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/settings.h"
#include "smtp/outgoing_message.h"
#include "spool/spool_reader.h"
#include "support/fake_host.h"

namespace {

const char* const kMarker = "marker line\r\n";

struct ScanOutcome {
    bool ready = false;
    std::string sender;
    std::vector<std::string> recipients;   // the offered slots
    std::vector<std::string> lines;        // the stored slots
    std::string nextPiece;                 // what the body starts with
};

class HeaderScanTest : public HostTest {
protected:
    OutgoingMessage message;

    ScanOutcome Scan(const std::string& header) {
        WriteFile("spool/m0001.out", kMarker + header);
        SpoolFile spoolFile("spool\\m0001.out");
        std::int16_t pieceLength = 0;
        ReadSpoolLine(spoolFile, pieceLength);
        message = OutgoingMessage{};
        ScanOutcome outcome;
        outcome.ready = ScanMessageHeaders(spoolFile, message);
        outcome.sender = message.senderCommand;
        for (int i = 0; i < message.recipientCount; ++i) {
            outcome.recipients.push_back(message.recipientCommands[static_cast<std::size_t>(i)]);
        }
        for (int i = 0; i < message.headerCount; ++i) {
            outcome.lines.push_back(message.headerLines[static_cast<std::size_t>(i)]);
        }
        outcome.nextPiece = ReadSpoolLine(spoolFile, pieceLength);
        return outcome;
    }
};

using Lines = std::vector<std::string>;

struct EnvelopeCase {
    const char* name;
    std::int16_t ccIgnore;
    const char* header;
    Lines recipients;
    std::int16_t ccIgnoreAfter;
};

const EnvelopeCase kEnvelopeCases[] = {
    {"cc_ignore 1: the first To only", 1, "To: a\r\nCc: b\r\nBcc: c\r\nTo: d\r\n\r\n",
     {"RCPT TO:<a>"}, 1},
    {"cc_ignore 0: every To, Cc and Bcc", 0, "To: a\r\nCc: b\r\nBcc: c\r\nTo: d\r\n\r\n",
     {"RCPT TO:<a>", "RCPT TO:<b>", "RCPT TO:<c>", "RCPT TO:<d>"}, 0},
    {"cc_ignore 1: Cc before To adds nothing", 1, "Cc: b\r\nTo: a\r\n\r\n", {"RCPT TO:<a>"}, 1},
    {"To, then Resent-To: the first stays", 1, "To: a\r\nResent-To: r\r\n\r\n", {"RCPT TO:<a>"}, 1},
    {"cc_ignore 0: two To, then Resent-To", 0, "To: a\r\nTo: b\r\nResent-To: r\r\nCc: c\r\n\r\n",
     {"RCPT TO:<a>"}, 1},
    {"Resent-To first, then To", 0, "Resent-To: Rob <r>\r\nTo: a\r\nCc: c\r\n\r\n",
     {"RCPT TO:<r>"}, 1},
    {"Received for clause on the folded line", 0,
     "Received: from x by y\r\n\tfor <jo.smith>; Tue, 1 Dec\r\nTo: a\r\nCc: b\r\n\r\n",
     {"RCPT TO:<jo.smith>"}, 1},
    {"for clause in small letters after blanks", 0, "Received: from x\r\n    FoR jo\r\nTo: a\r\n\r\n",
     {"RCPT TO:<jo>"}, 1},
    {"for clause on the first line is not seen", 0, "Received: from x for <z>\r\nTo: a\r\n\r\n",
     {"RCPT TO:<a>"}, 0},
    {"for clause behind a second TAB is not seen", 0, "Received: x\r\n\t\tfor <z>\r\nTo: a\r\n\r\n",
     {"RCPT TO:<a>"}, 0},
    {"for clause of another field is not seen", 0, "Subject: x\r\n for <z>\r\nTo: a\r\n\r\n",
     {"RCPT TO:<a>"}, 0},
    {"two Received fields: the topmost wins", 0,
     "Received: a\r\n for <one>\r\nReceived: b\r\n for <two>\r\n\r\n", {"RCPT TO:<one>"}, 1},
    {"To before the Received field stays first", 0, "To: a\r\nReceived: x\r\n for <z>\r\n\r\n",
     {"RCPT TO:<a>"}, 1},
    {"field names are upper-cased", 1, "tO:a\r\n\r\n", {"RCPT TO:<a>"}, 1},
    {"a blank before the colon is another field", 1, "To : a\r\n\r\n", {}, 1},
    {"a list stays one command", 1, "To: a, b\r\n\r\n", {"RCPT TO:<a, b>"}, 1},
    {"an empty value gives empty brackets", 1, "To:\r\n\r\n", {"RCPT TO:<>"}, 1},
};

TEST_F(HeaderScanTest, TakesTheRecipientsByTheFieldRules) {
    for (const auto& c : kEnvelopeCases) {
        SCOPED_TRACE(c.name);
        StartCase();
        settings.cc_ignore = c.ccIgnore;
        const ScanOutcome outcome = Scan(c.header);
        EXPECT_EQ(outcome.recipients, c.recipients);
        EXPECT_EQ(outcome.ready, !c.recipients.empty());
        EXPECT_EQ(settings.cc_ignore, c.ccIgnoreAfter);
    }
}

struct StoredCase {
    const char* name;
    const char* header;
    Lines lines;
};

const StoredCase kStoredCases[] = {
    {"Bcc is never stored", "To: a\r\nBcc: b\r\nbcc: c\r\n\r\n", {"To: a", ""}},
    {"folded lines are dropped", "Subject: one\r\n two\r\n\tthree\r\nTo: a\r\n\r\n",
     {"Subject: one", "To: a", ""}},
    {"a Received field keeps its first line", "Received: x\r\n\tfor <r>\r\nTo: a\r\n\r\n",
     {"Received: x", "To: a", ""}},
    {"an mbox separator line is stored", "From jo Tue Dec 1\r\nTo: a\r\n\r\n",
     {"From jo Tue Dec 1", "To: a", ""}},
    {"a line without a colon is stored", "junk\r\nTo: a\r\n\r\n", {"junk", "To: a", ""}},
    {"LF line ends", "To: a\nSubject: s\n\n", {"To: a", "Subject: s", ""}},
};

TEST_F(HeaderScanTest, StoresTheLinesToSend) {
    for (const auto& c : kStoredCases) {
        SCOPED_TRACE(c.name);
        StartCase();
        const ScanOutcome outcome = Scan(c.header);
        EXPECT_TRUE(outcome.ready);
        EXPECT_EQ(outcome.lines, c.lines);
    }
}

TEST_F(HeaderScanTest, DateIsStoredOnlyUnderMsgDate) {
    settings.msg_date = 0;
    EXPECT_EQ(Scan("Date: today\r\nTo: a\r\n\r\n").lines, (Lines{"To: a", ""}));
    settings.msg_date = 1;
    EXPECT_EQ(Scan("Date: today\r\nTo: a\r\n\r\n").lines, (Lines{"Date: today", "To: a", ""}));
}

TEST_F(HeaderScanTest, SenderFromTheFromLineUnderMsgFrom) {
    const char* header = "From: Jo <jo@a>\r\nTo: b\r\n\r\n";
    struct {
        const char* userAddress;
        std::int16_t msgFrom;
        const char* sender;
    } cases[] = {
        {"me@h", 0, "MAIL FROM:<me@h>"},
        {"me@h", 1, "MAIL FROM:<jo@a>"},
        {"", 0, "MAIL FROM:<jo@a>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.userAddress) + " msg_from " + std::to_string(c.msgFrom));
        StartCase();
        settings.userAddress = c.userAddress;
        settings.msg_from = c.msgFrom;
        const ScanOutcome outcome = Scan(header);
        EXPECT_EQ(outcome.sender, c.sender);
        EXPECT_EQ(outcome.lines.front(), "From: Jo <jo@a>");   // sent in any case
    }
    settings.userAddress = "me@h";
    EXPECT_EQ(Scan("To: b\r\n\r\n").sender, "MAIL FROM:<me@h>");
}

struct ReadinessCase {
    const char* name;
    const char* header;
    bool ready;
};

const ReadinessCase kReadinessCases[] = {
    {"second line already empty", "\r\nTo: a\r\n", false},
    {"nothing after the marker", "", false},
    {"header ends with the file", "To: a\r\n", false},
    {"header ends without line end", "To: a", false},
    {"last line folded, no empty line", "To: a\r\n b", false},
    {"no recipient", "Subject: x\r\n\r\nbody\r\n", false},
    {"empty line and nothing else", "To: a\r\n\r\n", true},
};

TEST_F(HeaderScanTest, ReadyOnlyWithEmptyLineRecipientAndMoreFile) {
    for (const auto& c : kReadinessCases) {
        SCOPED_TRACE(c.name);
        StartCase();
        EXPECT_EQ(Scan(c.header).ready, c.ready);
    }
}

TEST_F(HeaderScanTest, LeavesTheFileAtTheFirstByteOfTheBody) {
    EXPECT_EQ(Scan("To: a\r\n\r\n.first body line\r\nsecond\r\n").nextPiece, ".first body line");
}

struct XMailerCase {
    const char* xMailer;
    const char* header;
    Lines lines;
};

const XMailerCase kXMailerCases[] = {
    {"-Mailer 2", "X-Mailer: Old\r\nTo: a\r\n\r\n", {"X-Mailer: Mailer 2", "To: a", ""}},
    {"Mailer 2", "X-Mailer: Old\r\nTo: a\r\n\r\n", {"X-Mailer: Old via Mailer 2", "To: a", ""}},
    {"Mailer 2", "To: a\r\n\r\n", {"To: a", "X-Mailer: Mailer 2", ""}},
    {"-Mailer 2", "To: a\r\n\r\n", {"To: a", "X-Mailer: -Mailer 2", ""}},
    {"", "X-Mailer: Old\r\nTo: a\r\n\r\n", {"X-Mailer: Old", "To: a", ""}},
    {"", "To: a\r\n\r\n", {"To: a", ""}},
    {"M", "x-mailer:Old\r\nTo: a\r\n\r\n", {"x-mailer:Old via M", "To: a", ""}},
};

TEST_F(HeaderScanTest, AmendsOrAddsTheXMailerLine) {
    for (const auto& c : kXMailerCases) {
        SCOPED_TRACE(std::string("xMailer '") + c.xMailer + "' on " + Visible(c.header));
        StartCase();
        settings.xMailer = c.xMailer;
        EXPECT_EQ(Scan(c.header).lines, c.lines);
    }
}

std::string Repeat(const std::string& line, int times, int first = 1) {
    std::string out;
    for (int i = first; i < first + times; ++i) out += line + std::to_string(i) + "\r\n";
    return out;
}

TEST_F(HeaderScanTest, HundredFiveBccLinesOfferTheFirstHundred) {
    settings.cc_ignore = 0;
    const ScanOutcome outcome = Scan("To: b1\r\n" + Repeat("Bcc: b", 104, 2) + "\r\n");
    ASSERT_TRUE(outcome.ready);
    ASSERT_EQ(outcome.recipients.size(), 100u);
    EXPECT_EQ(outcome.recipients[99], "RCPT TO:<b100>");
    EXPECT_EQ(message.recipientCommands[100], "RCPT TO:<b105>");   // overwritten, never offered
    EXPECT_EQ(outcome.lines, (Lines{"To: b1", ""}));
}

TEST_F(HeaderScanTest, HundredFiveCcLinesFillTheHeaderBeforeItsEnd) {
    settings.cc_ignore = 0;
    const ScanOutcome outcome = Scan(Repeat("Cc: c", 105) + "\r\n");
    EXPECT_FALSE(outcome.ready);
    EXPECT_EQ(message.headerCount, 100);
}

TEST_F(HeaderScanTest, XMailerAfterAFullHeaderTakesSlot100) {
    settings.xMailer = "M";
    const ScanOutcome outcome = Scan(Repeat("X-Line: ", 98) + "To: a\r\n\r\n");
    ASSERT_TRUE(outcome.ready);
    ASSERT_EQ(outcome.lines.size(), 101u);
    EXPECT_EQ(outcome.lines[99], "X-Mailer: M");
    EXPECT_EQ(outcome.lines[100], "");
}

TEST_F(HeaderScanTest, HeaderLineOver256BytesIsTwoLines) {
    const std::string first = "Subject: " + std::string(247, 's');   // 256 bytes
    ASSERT_EQ(first.size(), 256u);
    EXPECT_EQ(Scan(first + "rest: of it\r\nTo: a\r\n\r\n").lines,
              (Lines{first, "rest: of it", "To: a", ""}));
    // The rest as a line of its own is dropped when it begins with a blank.
    EXPECT_EQ(Scan(first + " rest\r\nTo: a\r\n\r\n").lines, (Lines{first, "To: a", ""}));
}

TEST_F(HeaderScanTest, HeaderLineOf255BytesBeforeCrLfStaysOneLine) {
    const std::string line = "Subject: " + std::string(246, 's');   // 255 bytes
    const ScanOutcome outcome = Scan(line + "\r\nTo: a\r\n\r\nbody\r\n");
    EXPECT_TRUE(outcome.ready);
    EXPECT_EQ(outcome.lines, (Lines{line, "To: a", ""}));
    EXPECT_EQ(outcome.nextPiece, "body");
}

TEST_F(HeaderScanTest, ResentToSetsCcIgnoreForTheRestOfTheRun) {
    settings.cc_ignore = 0;
    Scan("Resent-To: r\r\n\r\n");
    EXPECT_EQ(Scan("To: a\r\nCc: b\r\n\r\n").recipients, (Lines{"RCPT TO:<a>"}));
}

}  // namespace
