// The header scan on spool files written to the test's directory: the
// envelope it takes, the lines it keeps and where it leaves the file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace std::string_literals;

#include "base/settings.h"
#include "smtp/header_scan.h"
#include "smtp/outgoing_message.h"
#include "spool/spool_reader.h"
#include "support/fake_host.h"

namespace {

const char* const kMarker = "marker line\r\n";

struct ScanOutcome {
    bool ready = false;
    std::string sender;
    std::vector<std::string> recipients;   // in the order offered
    std::vector<std::string> lines;        // the lines to send
    std::string reason;                    // why not ready
    std::string nextPiece;                 // what the body starts with
};

class HeaderScanTest : public HostTest {
protected:
    OutgoingMessage message;

    // Writes marker and header as a spool file, scans it into a new message, then reads one more
    // piece to learn where the scan stopped. Settings are not reset: a test sets them before the
    // call, and a change the scan makes, such as cc_ignore going to 1, is still there on the next
    // call.
    ScanOutcome Scan(const std::string& header) {
        WriteFile("spool/m0001.out", kMarker + header);
        SpoolFile spoolFile("spool\\m0001.out");
        std::int16_t pieceLength = 0;
        // The scan has to start on the header. A marker still unread would be kept as a header
        // line, since lines without a colon are stored too.
        ReadSpoolLine(spoolFile, pieceLength);
        // A test may call Scan more than once; a new message keeps earlier recipients and lines
        // out of this outcome.
        message = OutgoingMessage{};
        ScanOutcome outcome;
        outcome.ready = ScanMessageHeaders(spoolFile, message);
        outcome.sender = message.senderCommand;
        outcome.recipients = message.recipientCommands;
        outcome.lines = message.headerLines;
        outcome.reason = message.unsendable;
        outcome.nextPiece = ReadSpoolLine(spoolFile, pieceLength);
        return outcome;
    }
};

using Lines = std::vector<std::string>;

// One header, the cc_ignore it is scanned under and what must come of it. ccIgnoreAfter is 1 once
// the scan has met a Resent-To field with an address or a for clause it recognises. Empty
// recipients mean the message must not be ready.
struct EnvelopeCase {
    const char* name;
    std::int16_t ccIgnore;
    std::string header;
    Lines recipients;
    std::int16_t ccIgnoreAfter;
};

const EnvelopeCase kEnvelopeCases[] = {
    {"cc_ignore 1: the first To only",
     1,
     "To: a\r\nCc: b\r\nBcc: c\r\nTo: d\r\n\r\n",
     {"RCPT TO:<a>"},
     1},
    {"cc_ignore 0: every To, Cc and Bcc",
     0,
     "To: a\r\nCc: b\r\nBcc: c\r\nTo: d\r\n\r\n",
     {"RCPT TO:<a>", "RCPT TO:<b>", "RCPT TO:<c>", "RCPT TO:<d>"},
     0},
    {"cc_ignore 1: Cc before To adds nothing", 1, "Cc: b\r\nTo: a\r\n\r\n", {"RCPT TO:<a>"}, 1},
    {"To, then Resent-To: the first stays", 1, "To: a\r\nResent-To: r\r\n\r\n", {"RCPT TO:<a>"}, 1},
    {"cc_ignore 0: two To, then Resent-To",
     0,
     "To: a\r\nTo: b\r\nResent-To: r\r\nCc: c\r\n\r\n",
     {"RCPT TO:<a>"},
     1},
    {"Resent-To first, then To",
     0,
     "Resent-To: Rob <r>\r\nTo: a\r\nCc: c\r\n\r\n",
     {"RCPT TO:<r>"},
     1},
    {"Received for clause on the folded line",
     0,
     "Received: from x by y\r\n\tfor <jo.smith>; Tue, 1 Dec\r\nTo: a\r\nCc: b\r\n\r\n",
     {"RCPT TO:<jo.smith>"},
     1},
    {"for clause in small letters after blanks",
     0,
     "Received: from x\r\n    FoR jo\r\nTo: a\r\n\r\n",
     {"RCPT TO:<jo>"},
     1},
    {"for clause on the first line is not seen",
     0,
     "Received: from x for <z>\r\nTo: a\r\n\r\n",
     {"RCPT TO:<a>"},
     0},
    {"for clause behind a second TAB is not seen",
     0,
     "Received: x\r\n\t\tfor <z>\r\nTo: a\r\n\r\n",
     {"RCPT TO:<a>"},
     0},
    {"for clause of another field is not seen",
     0,
     "Subject: x\r\n for <z>\r\nTo: a\r\n\r\n",
     {"RCPT TO:<a>"},
     0},
    {"two Received fields: the topmost wins",
     0,
     "Received: a\r\n for <one>\r\nReceived: b\r\n for <two>\r\n\r\n",
     {"RCPT TO:<one>"},
     1},
    {"To before the Received field stays first",
     0,
     "To: a\r\nReceived: x\r\n for <z>\r\n\r\n",
     {"RCPT TO:<a>"},
     1},
    {"field names are upper-cased", 1, "tO:a\r\n\r\n", {"RCPT TO:<a>"}, 1},
    {"a blank before the colon is another field", 1, "To : a\r\n\r\n", {}, 1},
    // Each address of a field gets its own command, in order.
    {"cc_ignore 1: every address of the first To field",
     1,
     "To: ann@example.net, Bob <bob@example.net>\r\nCc: c\r\nTo: d\r\n\r\n",
     {"RCPT TO:<ann@example.net>", "RCPT TO:<bob@example.net>"},
     1},
    {"cc_ignore 0: every address of every field",
     0,
     "To: a, b\r\nCc: c, d\r\nBcc: e\r\n\r\n",
     {"RCPT TO:<a>", "RCPT TO:<b>", "RCPT TO:<c>", "RCPT TO:<d>", "RCPT TO:<e>"},
     0},
    {"a folded Cc with a trailing comma",
     0,
     "To: a\r\nCc: carol@example.net,\r\n  dave@example.net\r\n\r\n",
     {"RCPT TO:<a>", "RCPT TO:<carol@example.net>", "RCPT TO:<dave@example.net>"},
     0},
    {"a folded To with its name on the first line",
     1,
     "To: Jo Smith\r\n\t<jo@x>, ann@y\r\n\r\n",
     {"RCPT TO:<jo@x>", "RCPT TO:<ann@y>"},
     1},
    {"a comment before the brackets",
     1,
     "To: Jo (the boss) <jo.smith@example.org>\r\n\r\n",
     {"RCPT TO:<jo.smith@example.org>"},
     1},
    {"a group",
     1,
     "To: team: a@x.org, b@x.org;\r\n\r\n",
     {"RCPT TO:<a@x.org>", "RCPT TO:<b@x.org>"},
     1},
    {"an empty group names nobody", 1, "To: undisclosed-recipients:;\r\n\r\n", {}, 1},
    {"a To that names nobody leaves the rule to the next",
     1,
     "To: undisclosed-recipients:;\r\nTo: b\r\n\r\n",
     {"RCPT TO:<b>"},
     1},
    {"an empty value names nobody", 1, "To:\r\n\r\n", {}, 1},
    {"a NUL never reaches the command",
     1,
     "To: ann\0@example.net\r\n\r\n"s,
     {"RCPT TO:<ann@example.net>"},
     1},
    {"Resent-To gives every address of its own",
     0,
     "Resent-To: r1, r2\r\nTo: a\r\n\r\n",
     {"RCPT TO:<r1>", "RCPT TO:<r2>"},
     1},
    {"a list before Resent-To keeps its first address",
     0,
     "To: a, b\r\nResent-To: r\r\n\r\n",
     {"RCPT TO:<a>"},
     1},
    {"a second Resent-To changes nothing",
     0,
     "Resent-To: r1, r2\r\nResent-To: s\r\n\r\n",
     {"RCPT TO:<r1>", "RCPT TO:<r2>"},
     1},
    {"an empty Resent-To names nobody",
     0,
     "Resent-To:\r\nTo: a\r\nCc: b\r\n\r\n",
     {"RCPT TO:<a>", "RCPT TO:<b>"},
     0},
    // The 256-byte piece is a unit of reading: nothing inside a long line
    // is ever a field of its own.
    {"a field name after byte 256 of a long line",
     1,
     "Subject: " + std::string(247, 's') + "To: spy@evil.example\r\nTo: real@example.net\r\n\r\n",
     {"RCPT TO:<real@example.net>"},
     1},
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

// The lines are given without their line ends; the empty string that closes each list is the empty
// line between header and body.
struct StoredCase {
    const char* name;
    std::string header;
    Lines lines;
};

const StoredCase kStoredCases[] = {
    {"Bcc is never stored", "To: a\r\nBcc: b\r\nbcc: c\r\n\r\n", {"To: a", ""}},
    {"a folded Bcc goes whole",
     "To: a\r\nBcc: b,\r\n c\r\nSubject: s\r\n\r\n",
     {"To: a", "Subject: s", ""}},
    {"folded lines stay as they stand",
     "Subject: one\r\n two\r\n\tthree\r\nTo: a\r\n\r\n",
     {"Subject: one", " two", "\tthree", "To: a", ""}},
    {"a Received field stays whole",
     "Received: x\r\n\tfor <r>\r\nTo: a\r\n\r\n",
     {"Received: x", "\tfor <r>", "To: a", ""}},
    {"a folded line with nothing before it", " x\r\nTo: a\r\n\r\n", {" x", "To: a", ""}},
    {"a long line is one line",
     "To: a\r\nSubject: " + std::string(300, 's') + "\r\n rest\r\n\r\n",
     {"To: a", "Subject: " + std::string(300, 's'), " rest", ""}},
    {"CR-only line ends",
     "To: a\rSubject: s\r\tfolded\r\r",
     {"To: a", "Subject: s", "\tfolded", ""}},
    {"mixed line ends", "To: a\nSubject: s\r\n x\r\n", {"To: a", "Subject: s", " x", ""}},
    // The empty line is added when the file ends with the header.
    {"header ends with the file", "To: a\r\n", {"To: a", ""}},
    {"header ends without line end", "To: a", {"To: a", ""}},
    {"last line folded, no empty line", "To: a,\r\n b", {"To: a,", " b", ""}},
    {"an mbox separator line is stored",
     "From jo Tue Dec 1\r\nTo: a\r\n\r\n",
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

// The folded line " 24 Dec" has to share the fate of its Date line. Left behind alone, it would be
// read as a continuation of whatever header line came before it.
TEST_F(HeaderScanTest, DateIsStoredOnlyUnderMsgDate) {
    const char* header = "Date: Thu,\r\n 24 Dec\r\nTo: a\r\n\r\n";
    settings.msg_date = 0;
    EXPECT_EQ(Scan(header).lines, (Lines{"To: a", ""}));
    settings.msg_date = 1;
    EXPECT_EQ(Scan(header).lines, (Lines{"Date: Thu,", " 24 Dec", "To: a", ""}));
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
    settings.userAddress = "";
    // A list gives its first address; a folded value is read whole.
    EXPECT_EQ(Scan("From: \"Jo, Smith\" <jo@a>, ann@b\r\nTo: b\r\n\r\n").sender,
              "MAIL FROM:<jo@a>");
    EXPECT_EQ(Scan("From: Jo (boss)\r\n <jo@a>\r\nTo: b\r\n\r\n").sender, "MAIL FROM:<jo@a>");
    EXPECT_EQ(Scan("From:\r\nTo: b\r\n\r\n").sender, "MAIL FROM:<>");
}

struct ReadinessCase {
    const char* name;
    const char* header;
    const char* reason;   // empty: ready
};

// An empty line ends the header, so the To in the first row already belongs to the body and gives
// no recipient. A missing empty line or a missing body does not stop a message from being ready.
const ReadinessCase kReadinessCases[] = {
    {"second line already empty", "\r\nTo: a\r\n", "no recipient in its header"},
    {"nothing after the marker", "", "no recipient in its header"},
    {"no recipient", "Subject: x\r\n\r\nbody\r\n", "no recipient in its header"},
    {"header ends with the file", "To: a\r\n", ""},
    {"empty line and nothing else", "To: a\r\n\r\n", ""},
};

TEST_F(HeaderScanTest, ReadyWithARecipientOrSaysWhyNot) {
    for (const auto& c : kReadinessCases) {
        SCOPED_TRACE(c.name);
        StartCase();
        const ScanOutcome outcome = Scan(c.header);
        EXPECT_EQ(outcome.ready, std::string(c.reason).empty());
        EXPECT_EQ(outcome.reason, c.reason);
    }
}

// What $cc_ignore=1 leaves out is counted, so that the screen can say so,
// and a message left with no To address says that instead of "no
// recipient".
TEST_F(HeaderScanTest, CountsTheCcAndBccAddressesLeftOut) {
    struct Case {
        const char* name;
        std::int16_t ccIgnore;
        const char* header;
        std::size_t ccLeftOut;
        const char* reason;   // empty: ready
    };
    const Case kCases[] = {
        {"Cc and Bcc beside To", 1, "To: a\r\nCc: b, c\r\nBcc: d\r\n\r\n", 3, ""},
        {"only Cc", 1, "Cc: b\r\n\r\n", 1, "no To address ($cc_ignore=1 leaves Cc and Bcc out)"},
        {"only Bcc, folded", 1, "Bcc: b,\r\n c\r\n\r\n", 2,
         "no To address ($cc_ignore=1 leaves Cc and Bcc out)"},
        {"an empty group names nobody", 1, "Cc: undisclosed-recipients:;\r\n\r\n", 0,
         "no recipient in its header"},
        {"a second To field is no Cc", 1, "To: a\r\nTo: b\r\n\r\n", 0, ""},
        {"all used under 0", 0, "To: a\r\nCc: b\r\nBcc: c\r\n\r\n", 0, ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        StartCase();
        settings.cc_ignore = c.ccIgnore;
        const ScanOutcome outcome = Scan(c.header);
        EXPECT_EQ(message.ccLeftOut, c.ccLeftOut);
        EXPECT_EQ(outcome.reason, c.reason);
    }
}

TEST_F(HeaderScanTest, LeavesTheFileAtTheFirstByteOfTheBody) {
    // Stopping one line too early would give the empty line here, one too late "second". The
    // leading dot is still single at this point.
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
    // A folded X-Mailer field: the new text takes the place of the whole
    // field, " via" goes after its last line.
    {"-Mailer 2",
     "X-Mailer: Old\r\n (build 3)\r\nTo: a\r\n\r\n",
     {"X-Mailer: Mailer 2", "To: a", ""}},
    {"Mailer 2",
     "X-Mailer: Old\r\n (build 3)\r\nTo: a\r\n\r\n",
     {"X-Mailer: Old", " (build 3) via Mailer 2", "To: a", ""}},
    {"Mailer 2", "To: a", {"To: a", "X-Mailer: Mailer 2", ""}},
};

TEST_F(HeaderScanTest, AmendsOrAddsTheXMailerLine) {
    for (const auto& c : kXMailerCases) {
        SCOPED_TRACE(std::string("xMailer '") + c.xMailer + "' on " + Visible(c.header));
        StartCase();
        settings.xMailer = c.xMailer;
        EXPECT_EQ(Scan(c.header).lines, c.lines);
    }
}

// Puts the number straight on the end of the text: Repeat("Bcc: b", 3) gives the lines Bcc: b1 to
// Bcc: b3. It adds no empty line, so the caller ends the header.
std::string Repeat(const std::string& line, int times, int first = 1) {
    std::string out;
    for (int i = first; i < first + times; ++i) out += line + std::to_string(i) + "\r\n";
    return out;
}

TEST_F(HeaderScanTest, EveryHeaderLineIsKept) {
    const ScanOutcome outcome = Scan(Repeat("Received: hop ", 149) + "To: a\r\n\r\nbody\r\n");
    ASSERT_TRUE(outcome.ready);
    // 149 Received lines, the To line and the empty line make 151. Indexes start at 0, so hop 149
    // is at 148.
    ASSERT_EQ(outcome.lines.size(), 151u);
    EXPECT_EQ(outcome.lines[148], "Received: hop 149");
    EXPECT_EQ(outcome.nextPiece, "body");
}

std::string Addresses(int count) {
    std::string list;
    for (int i = 1; i <= count; ++i) list += (i > 1 ? ", r" : "r") + std::to_string(i) + "@x";
    return list;
}

TEST_F(HeaderScanTest, UpTo1000RecipientsAreOffered) {
    // Under 1 the Bcc fields would be passed over and the total would stay at 600.
    settings.cc_ignore = 0;
    const ScanOutcome all = Scan("To: " + Addresses(600) + "\r\n" + Repeat("Bcc: b", 400) + "\r\n");
    ASSERT_TRUE(all.ready);
    ASSERT_EQ(all.recipients.size(), 1000u);
    EXPECT_EQ(all.recipients[599], "RCPT TO:<r600@x>");
    EXPECT_EQ(all.recipients[999], "RCPT TO:<b400>");

    // One address too many fails the message as a whole; it is not offered to the first 1000. The
    // limit holds within a single field too.
    const ScanOutcome over = Scan("To: " + Addresses(1001) + "\r\n\r\n");
    EXPECT_FALSE(over.ready);
    EXPECT_EQ(over.reason, "more than 1000 recipients in its header");
}

TEST_F(HeaderScanTest, AHeaderOver1MiBIsNotSent) {
    // 1 MiB in all, line ends and the empty line included.
    const std::string filler(static_cast<std::size_t>(kMaxHeaderBytes) - 14, 'x');
    const ScanOutcome fits = Scan("To: a\r\nX: " + filler + "\r\n\r\n");
    EXPECT_TRUE(fits.ready);
    const ScanOutcome over = Scan("To: a\r\nX: " + filler + "x\r\n\r\n");
    EXPECT_FALSE(over.ready);
    EXPECT_EQ(over.reason, "its header is larger than 1 MiB");
    // A header that never ends is not held whole either.
    EXPECT_EQ(Scan("To: a\r\nX: " + std::string(2 * static_cast<std::size_t>(kMaxHeaderBytes), 'x'))
                  .reason,
              "its header is larger than 1 MiB");
}

// With its CR this line fills 256 bytes, so a reading piece can end between CR and LF. An LF then
// taken for a line of its own would look like the empty line, end the header before To and leave
// no recipient.
TEST_F(HeaderScanTest, HeaderLineOf255BytesBeforeCrLfStaysOneLine) {
    const std::string line = "Subject: " + std::string(246, 's');   // 255 bytes
    const ScanOutcome outcome = Scan(line + "\r\nTo: a\r\n\r\nbody\r\n");
    EXPECT_TRUE(outcome.ready);
    EXPECT_EQ(outcome.lines, (Lines{line, "To: a", ""}));
    EXPECT_EQ(outcome.nextPiece, "body");
}

// The scan writes cc_ignore itself, and the change outlives the message that caused it: later
// messages are then held to their first To field.
TEST_F(HeaderScanTest, ResentToSetsCcIgnoreForTheRestOfTheRun) {
    settings.cc_ignore = 0;
    Scan("Resent-To: r\r\n\r\n");
    EXPECT_EQ(Scan("To: a\r\nCc: b\r\n\r\n").recipients, (Lines{"RCPT TO:<a>"}));
}

}   // namespace
