// One spool item through the whole transaction against the scripted
// server: the bytes on the wire, the screen and the result.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/failure.h"
#include "base/fatal_error.h"
#include "base/settings.h"
#include "link/link_driver.h"
#include "smtp/deliver_message.h"
#include "smtp/delivery_record.h"
#include "smtp/smtp_fixture.h"
#include "smtp/smtp_reply.h"

namespace {

using Lines = std::vector<std::string>;

// One reply for each step in order: RSET, MAIL FROM, RCPT TO, DATA and the final dot. It fits a
// message with exactly one recipient; each further one needs another 250 before the 354.
const Lines kWilling = {"250 reset", "250 sender ok", "250 rcpt ok", "354 go ahead", "250 stored"};
// The item's name as the program uses it, with a backslash; Spool writes the same file under a
// forward slash. The name also appears in the progress row, so expected screens are built from it.
const char* const kPath = "spool\\M0001.OUT";

class DeliverTest : public SmtpTest {
protected:
    void Spool(const std::string& bytes) { WriteFile("spool/M0001.OUT", bytes); }
};

TEST_F(DeliverTest, PlainMessageWireAndScreen) {
    Spool(
        "marker\r\nFrom: Jo <jo@a>\r\nTo: Ann <ann@b>\r\nBcc: hidden@c\r\nSubject: hi\r\n"
        "\r\nbody\r\n");
    Serve(kWilling);
    EXPECT_EQ(DeliverMessage(kPath).result, 0);
    EXPECT_EQ(Visible(serial.sent),
              Visible("RSET\r\nMAIL FROM:<jo@a>\r\nRCPT TO:<ann@b>\r\nDATA\r\n"
                      "From: Jo <jo@a>\r\nTo: Ann <ann@b>\r\nSubject: hi\r\n\r\nbody\r\n.\r\n"));
    // The Bcc address $cc_ignore=1 left out is told first; 15 + 15 + 11 + 0
    // header bytes, 6 body bytes; accepted replies stay off the screen
    // except the last.
    EXPECT_EQ(ScreenText(),
              "Leaving out 1 Cc/Bcc address of spool\\M0001.OUT: $cc_ignore=1 sends to the first "
              "To field only\nMAIL FROM:<jo@a>\nRCPT TO:<ann@b>\n" +
                  ProgressRow(47, kPath) + "\n250 stored");
}

TEST_F(DeliverTest, QueueJobSendsItsTextWhole) {
    settings.ka9q = "nos";
    WriteFile("nos/mqueue/12.wrk", "origin\r\njo@a\r\nann@b\r\nbob@c\r\n");
    WriteFile("nos/mqueue/12.txt", "HELO x\r\nTo: ann@b\r\n\r\n.dot\r\n");
    Serve({"250 reset", "250 ok", "250 ok", "250 ok", "354 go", "250 stored"});
    EXPECT_EQ(DeliverMessage("nos\\mqueue\\12.txt").result, 0);
    EXPECT_EQ(Visible(serial.sent),
              Visible("RSET\r\nMAIL FROM:<jo@a>\r\nRCPT TO:<ann@b>\r\nRCPT TO:<bob@c>\r\nDATA\r\n"
                      "HELO x\r\nTo: ann@b\r\n\r\n..dot\r\n.\r\n"));
    EXPECT_EQ(ScreenText(), "MAIL FROM:<jo@a>\nRCPT TO:<ann@b>\nRCPT TO:<bob@c>\n" +
                                ProgressRow(27, "nos\\mqueue\\12.txt") + "\n250 stored");
}

struct BodyCase {
    const char* name;
    std::string body;     // after the header "To: a" and the empty line
    std::string wire;     // what follows the header on the wire, "." included
    std::int32_t count;   // the last figure shown
};

// The lengths sit around the 256-byte pieces in which a long line is handled: 256 bytes fill a
// piece with no line end, while 255 bytes and a CR fill it so that a following LF falls into the
// next piece.
const std::string k300(300, 'x');
const std::string k256(256, 'y');
const std::string k255(255, 'z');

const BodyCase kBodyCases[] = {
    {"empty body", "", ".\r\n", 5},
    {"dot lines get a second dot", ".\r\n..\r\n.x\r\nx.\r\n", "..\r\n...\r\n..x\r\nx.\r\n.\r\n",
     20},
    {"last line without line end", "one\r\nlast", "one\r\nlast\r\n.\r\n", 14},
    {"a dot starting a later piece is sent unchanged", k300.substr(0, 256) + ".tail\r\n",
     k300.substr(0, 256) + ".tail\r\n.\r\n", 268},
    {"a line of 256 bytes without line end", k256, k256 + "\r\n.\r\n", 261},
    {"a line of 255 bytes before CR LF keeps no stray CR", k255 + "\r\n.next\r\n",
     k255 + "\r\n..next\r\n.\r\n", 5 + 257 + 7},
    // CR LF, LF alone and CR alone each end a line; a bare CR never
    // reaches the wire, so a period after one begins a line and is stuffed.
    {"a bare CR ends a line", "a\rb\r\n", "a\r\nb\r\n.\r\n", 10},
    {"a full piece ending in CR before more text", k255 + "\rmore\r\n", k255 + "\r\nmore\r\n.\r\n",
     5 + 262},
    {"the CR of a full piece at the end of the file", k255 + "\r", k255 + "\r\n.\r\n", 5 + 256},
    {"a period after a bare CR begins a line", "x\r.\r\n", "x\r\n..\r\n.\r\n", 5 + 5},
    {"every period after a bare CR", "a\r.b\r.\r.c\r\n", "a\r\n..b\r\n..\r\n..c\r\n.\r\n", 5 + 11},
    {"a bare CR ending a full piece, a period starting the next", k255 + "\r.x\r\n",
     k255 + "\r\n..x\r\n.\r\n", 5 + 260},
    {"CR CR LF is two line ends", "a\r\r\n.b\r\n", "a\r\n\r\n..b\r\n.\r\n", 5 + 8},
    {"CR-only line ends go out as CR LF", "a\rb\r\r", "a\r\nb\r\n\r\n.\r\n", 5 + 5},
    {"mixed line ends", "a\nb\r\nc\rd", "a\r\nb\r\nc\r\nd\r\n.\r\n", 5 + 8},
    {"LF line ends go out as CR LF", "a\nb\n", "a\r\nb\r\n.\r\n", 9},
    {"NUL bytes are passed on", std::string("a\0b\r\n", 5), std::string("a\0b\r\n.\r\n", 8), 10},
};

TEST_F(DeliverTest, BodyPiecesWithDotStuffingAndLineEnds) {
    for (const auto& c : kBodyCases) {
        SCOPED_TRACE(c.name);
        StartCase();
        Spool("marker\r\nTo: a\r\n\r\n" + c.body);
        Serve(kWilling);
        EXPECT_EQ(DeliverMessage(kPath).result, 0);
        const std::string head = "RSET\r\nMAIL FROM:<>\r\nRCPT TO:<a>\r\nDATA\r\nTo: a\r\n\r\n";
        EXPECT_EQ(Visible(serial.sent), Visible(head + c.wire));
        const Lines rows = {"MAIL FROM:<>", "RCPT TO:<a>", ProgressRow(c.count, kPath),
                            "250 stored"};
        EXPECT_EQ(ScreenText(), rows[0] + "\n" + rows[1] + "\n" + rows[2] + "\n" + rows[3]);
    }
}

TEST_F(DeliverTest, FromLineIsCountedButNotSent) {
    Spool("marker\r\nFrom jo Tue\r\nTo: a\r\n\r\nb\r\n");
    Serve(kWilling);
    EXPECT_EQ(DeliverMessage(kPath).result, 0);
    EXPECT_EQ(Visible(serial.sent),
              Visible("RSET\r\nMAIL FROM:<>\r\nRCPT TO:<a>\r\nDATA\r\nTo: a\r\n\r\nb\r\n.\r\n"));
    EXPECT_NE(ScreenText().find(ProgressRow(11 + 5 + 3, kPath)), std::string::npos);
}

// A header line is stuffed like a body line: the line "." inside a
// malformed header must not end the data, nor a period after a bare CR,
// which ends a line like any other line end.
TEST_F(DeliverTest, HeaderLinesAreStuffedLikeBodyLines) {
    Spool("marker\r\nTo: a\r\n.\r\n.x: y\r\nSubject: s\r.\r\n\r\nQUIT\r\n");
    Serve(kWilling);
    EXPECT_EQ(DeliverMessage(kPath).result, 0);
    EXPECT_EQ(Visible(serial.sent),
              Visible("RSET\r\nMAIL FROM:<>\r\nRCPT TO:<a>\r\nDATA\r\nTo: a\r\n..\r\n"
                      "..x: y\r\nSubject: s\r\n..\r\n\r\nQUIT\r\n.\r\n"));
    EXPECT_NE(ScreenText().find(ProgressRow(5 + 1 + 5 + 10 + 1 + 0 + 6, kPath)), std::string::npos);
}

// The lines are numbered so that a lost, doubled or swapped one shows up in the comparison of the
// wire.
std::string ManyLines(int count) {
    std::string lines;
    for (int i = 1; i <= count; ++i) lines += "Received: hop " + std::to_string(i) + "\r\n";
    return lines;
}

struct HeaderWireCase {
    const char* name;
    // With 0 the addresses of Cc and Bcc become recipients too, as in the folded rows. The rows
    // with 1 name their recipients in To alone.
    std::int16_t ccIgnore;
    std::string header;       // after the marker line, up to the body "b"
    Lines recipients;         // the RCPT TO commands
    // Differs from the header in the file where a Bcc field is dropped, a line end becomes CR LF,
    // or a missing empty line is added.
    std::string wireHeader;   // what follows DATA up to the body
};

const std::string kLongSubject = "Subject: " + std::string(247, 's') + "To: spy@evil.example";

const HeaderWireCase kHeaderWireCases[] = {
    {"one address goes out as it always did",
     1,
     "To: Ann <ann@b>\r\n\r\n",
     {"RCPT TO:<ann@b>"},
     "To: Ann <ann@b>\r\n\r\n"},
    {"quoted comma, comment and a bare address",
     1,
     "To: \"Smith, Jo\" <jo@example.org>, ann@example.net (Ann, at home)\r\n\r\n",
     {"RCPT TO:<jo@example.org>", "RCPT TO:<ann@example.net>"},
     "To: \"Smith, Jo\" <jo@example.org>, ann@example.net (Ann, at home)\r\n\r\n"},
    {"a group and an empty group",
     0,
     "To: team: a@x.org, b@x.org;\r\nCc: undisclosed-recipients:;\r\n\r\n",
     {"RCPT TO:<a@x.org>", "RCPT TO:<b@x.org>"},
     "To: team: a@x.org, b@x.org;\r\nCc: undisclosed-recipients:;\r\n\r\n"},
    {"a folded Cc with a trailing comma",
     0,
     "To: a@x\r\nCc: carol@example.net,\r\n  dave@example.net\r\nSubject: s\r\n\r\n",
     {"RCPT TO:<a@x>", "RCPT TO:<carol@example.net>", "RCPT TO:<dave@example.net>"},
     "To: a@x\r\nCc: carol@example.net,\r\n  dave@example.net\r\nSubject: s\r\n\r\n"},
    {"a folded Bcc is dropped whole",
     0,
     "To: a@x\r\nBcc: b@x,\r\n\tc@x\r\n\r\n",
     {"RCPT TO:<a@x>", "RCPT TO:<b@x>", "RCPT TO:<c@x>"},
     "To: a@x\r\n\r\n"},
    {"a field name after byte 256 of a long Subject",
     1,
     kLongSubject + "\r\nTo: real@example.net\r\n\r\n",
     {"RCPT TO:<real@example.net>"},
     kLongSubject + "\r\nTo: real@example.net\r\n\r\n"},
    {"150 header lines",
     1,
     ManyLines(149) + "To: a@x\r\n\r\n",
     {"RCPT TO:<a@x>"},
     ManyLines(149) + "To: a@x\r\n\r\n"},
    {"a header without empty line",
     1,
     "To: a@x\r\nSubject: s",
     {"RCPT TO:<a@x>"},
     "To: a@x\r\nSubject: s\r\n\r\n"},
    {"CR-only line ends",
     1,
     "To: a@x\rSubject: s\r\tmore\r\r",
     {"RCPT TO:<a@x>"},
     "To: a@x\r\nSubject: s\r\n\tmore\r\n\r\n"},
    {"mixed line ends",
     1,
     "To: a@x\nSubject: s\r\n more\r\n",
     {"RCPT TO:<a@x>"},
     "To: a@x\r\nSubject: s\r\n more\r\n\r\n"},
    {"a NUL in an address",
     1,
     std::string("To: ann\0@example.net\r\n\r\n", 25),
     {"RCPT TO:<ann@example.net>"},
     std::string("To: ann\0@example.net\r\n\r\n", 25)},
};

// What the server gets, byte for byte: one RCPT TO per address, and every
// line of every sent field as the file holds it, with CR LF.
TEST_F(DeliverTest, HeaderCasesOnTheWire) {
    for (const auto& c : kHeaderWireCases) {
        SCOPED_TRACE(c.name);
        StartCase();
        settings.cc_ignore = c.ccIgnore;
        const bool noBody = c.header.find("\r\n\r\n") == std::string::npos &&
                            c.header.find("\r\r") == std::string::npos &&
                            c.header.find("\n\n") == std::string::npos;
        Spool("marker\r\n" + c.header + (noBody ? "" : "b\r\n"));
        Lines replyList = {"250 reset", "250 sender ok"};
        for (std::size_t i = 0; i < c.recipients.size(); ++i) replyList.push_back("250 rcpt ok");
        replyList.insert(replyList.end(), {"354 go ahead", "250 stored"});
        Serve(replyList);
        EXPECT_EQ(DeliverMessage(kPath).result, 0);
        std::string envelope = "RSET\r\nMAIL FROM:<>\r\n";
        for (const std::string& command : c.recipients) envelope += command + "\r\n";
        EXPECT_EQ(Visible(serial.sent), Visible(envelope + "DATA\r\n" + c.wireHeader +
                                                (noBody ? "" : "b\r\n") + ".\r\n"));
    }
}

// Continuation lines count like every other sent line: 7 + 22 + 18 + 0
// header bytes and 3 body bytes.
TEST_F(DeliverTest, FoldedLinesCountInTheFigure) {
    settings.cc_ignore = 0;
    Spool("marker\r\nTo: a@x\r\nCc: carol@example.net,\r\n  dave@example.net\r\n\r\nb\r\n");
    Serve({"250 reset", "250 ok", "250 ok", "250 ok", "250 ok", "354 go", "250 stored"});
    EXPECT_EQ(DeliverMessage(kPath).result, 0);
    EXPECT_NE(ScreenText().find(ProgressRow(7 + 22 + 18 + 3, kPath)), std::string::npos);
}

struct RefusalCase {
    const char* name;
    Lines replies;
    std::int16_t result;
    Lines commands;   // what the server received
    std::string screen;
};

// The second recipient is in Cc, so it counts only with cc_ignore at 0. Two recipients are needed
// to show that a refusal of the first keeps the second from being tried.
const char* const kTwoRecipients = "marker\r\nTo: a\r\nCc: b\r\n\r\nbody\r\n";

const RefusalCase kRefusalCases[] = {
    {"RSET refused", {"500 what"}, -1, {"RSET"}, "500 what"},
    {"RSET refused after a late greeting",
     {"220 late\n220-more\n421 closing"},
     -1,
     {"RSET"},
     "421 closing"},
    {"MAIL FROM refused: the item only",
     {"250 ok", "553 sender"},
     1,
     {"RSET", "MAIL FROM:<>"},
     "MAIL FROM:<>\n553 sender"},
    {"first RCPT refused: no second, no DATA",
     {"250 ok", "250 ok", "550 unknown"},
     1,
     {"RSET", "MAIL FROM:<>", "RCPT TO:<a>"},
     "MAIL FROM:<>\nRCPT TO:<a>\n550 unknown"},
    {"second RCPT refused",
     {"250 ok", "250 ok", "250 ok", "550 unknown"},
     1,
     {"RSET", "MAIL FROM:<>", "RCPT TO:<a>", "RCPT TO:<b>"},
     "MAIL FROM:<>\nRCPT TO:<a>\nRCPT TO:<b>\n550 unknown"},
    {"RCPT refused with three lines",
     {"250 ok", "250 ok", "550-no\n550-such\n550 user"},
     1,
     {"RSET", "MAIL FROM:<>", "RCPT TO:<a>"},
     "MAIL FROM:<>\nRCPT TO:<a>\n550-no\n550-such\n550 user"},
    {"DATA refused: the item only",
     {"250 ok", "250 ok", "250 ok", "250 ok", "554 no data"},
     1,
     {"RSET", "MAIL FROM:<>", "RCPT TO:<a>", "RCPT TO:<b>", "DATA"},
     "MAIL FROM:<>\nRCPT TO:<a>\nRCPT TO:<b>\n554 no data"},
};

TEST_F(DeliverTest, RefusalsEndTheTransactionAndShowTheReply) {
    for (const auto& c : kRefusalCases) {
        SCOPED_TRACE(c.name);
        StartCase();
        settings.cc_ignore = 0;
        Spool(kTwoRecipients);
        Serve(c.replies);
        EXPECT_EQ(DeliverMessage(kPath).result, c.result);
        EXPECT_EQ(commands, c.commands);
        EXPECT_EQ(ScreenText(), c.screen);
        EXPECT_EQ(Visible(serial.received), "");   // every line of the reply read
    }
}

// How each reply is judged. A code is three digits followed by a blank, a
// hyphen or the line end; 251 counts wherever 250 does; 421, and anything
// that is no reply, end the session whatever the command. Any other 4xx
// defers the item and a 5xx refuses it, at whichever step; a code that is
// neither, to MAIL FROM or DATA, means the two sides are out of step. A run
// that -1 stops ends with the error its last reply calls for: a 4xx asks
// for a later try.
struct ReplyCase {
    const char* name;
    Lines replies;   // to RSET, MAIL FROM, RCPT TO, DATA and "."
    std::int16_t result;
    std::size_t commandCount;   // of RSET, MAIL FROM, RCPT TO and DATA sent
    std::string lastRow;        // of the screen
    FatalError error;           // the run's error after -1
};

const char* const kNotAReply =
    "Not an SMTP reply: no three-digit code with a blank or hyphen after it";
const FatalError kLater = FatalError::kServerDeferred;
constexpr std::int16_t kDeferred = delivery::kDeferred;
const FatalError kFinal = FatalError::kServerResponse;

const ReplyCase kReplyCases[] = {
    {"251 to RCPT is an acceptance",
     {"250 ok", "250 ok", "251 forwarded", "354 go", "250 queued"},
     0,
     4,
     "250 queued",
     kFinal},
    {"251 to RSET, MAIL FROM and the dot",
     {"251 a", "251 b", "250 c", "354 go", "251 d"},
     0,
     4,
     "251 d",
     kFinal},
    {"a code alone and leading blanks",
     {"250", "  250 ok", "250", "354", "  250"},
     0,
     4,
     "  250",
     kFinal},
    {"2500 after the dot is no 250",
     {"250", "250", "250", "354 go", "2500 queued"},
     -1,
     4,
     kNotAReply,
     kFinal},
    {"250x to RCPT", {"250", "250", "250x"}, -1, 3, kNotAReply, kFinal},
    {"a tab after the code", {"250", "250", "250\tok"}, -1, 3, kNotAReply, kFinal},
    {"a malformed line ends a multi-line reply",
     {"250", "250", "250-ok\n25 ok"},
     -1,
     3,
     kNotAReply,
     kFinal},
    {"an empty line to MAIL FROM", {"250", ""}, -1, 2, kNotAReply, kFinal},
    {"421 to RCPT ends the session", {"250", "250", "421 closing"}, -1, 3, "421 closing", kLater},
    {"421 after the dot ends the session",
     {"250", "250", "250", "354", "421 closing"},
     -1,
     4,
     "421 closing",
     kLater},
    {"421 to RSET", {"421 closing"}, -1, 1, "421 closing", kLater},
    {"421 to MAIL FROM", {"250", "421 closing"}, -1, 2, "421 closing", kLater},
    {"421 to DATA", {"250", "250", "250", "421 closing"}, -1, 4, "421 closing", kLater},
    {"451 to MAIL FROM defers the item",
     {"250", "451 try later"},
     kDeferred,
     2,
     "451 try later",
     kLater},
    {"452 to DATA defers the item",
     {"250", "250", "250", "452 full"},
     kDeferred,
     4,
     "452 full",
     kLater},
    {"450 to RCPT defers the item",
     {"250", "250", "450 mailbox busy"},
     kDeferred,
     3,
     "450 mailbox busy",
     kLater},
    {"451 after the dot defers the item",
     {"250", "250", "250", "354", "451 later"},
     kDeferred,
     4,
     "451 later",
     kLater},
    {"554 to DATA refuses the item", {"250", "250", "250", "554 no"}, 1, 4, "554 no", kFinal},
    {"553 to MAIL FROM refuses the item", {"250", "553 no"}, 1, 2, "553 no", kFinal},
    {"599 to MAIL FROM refuses the item", {"250", "599 no"}, 1, 2, "599 no", kFinal},
    {"354 to MAIL FROM is out of step", {"250", "354 go"}, -1, 2, "354 go", kFinal},
    {"221 to DATA is out of step", {"250", "250", "250", "221 bye"}, -1, 4, "221 bye", kFinal},
    {"600 to MAIL FROM is out of step", {"250", "600 what"}, -1, 2, "600 what", kFinal},
};

TEST_F(DeliverTest, RepliesAreJudgedByTheirWholeCode) {
    for (const ReplyCase& c : kReplyCases) {
        SCOPED_TRACE(c.name);
        StartCase();
        Spool("marker\r\nTo: a\r\n\r\nbody\r\n");
        Serve(c.replies);
        const DeliveryRecord record = DeliverMessage(kPath);
        EXPECT_EQ(record.result, c.result);
        EXPECT_EQ(commands.size(), c.commandCount);
        const std::string screen = ScreenText();
        EXPECT_EQ(Visible(screen.substr(screen.rfind('\n') + 1)), Visible(c.lastRow));
        if (c.result < 0) {
            EXPECT_EQ(ServerResponseError(record.reply), c.error);
        }
        EXPECT_EQ(Visible(serial.received), "");
    }
}

TEST_F(DeliverTest, RefusedFinalDotIsShownAndGivesOne) {
    Spool("marker\r\nTo: a\r\n\r\nbody\r\n");
    Serve({"250 ok", "250 ok", "250 ok", "354 go", "554-spam\n554 rejected"});
    EXPECT_EQ(DeliverMessage(kPath).result, 1);
    EXPECT_EQ(ScreenText(),
              "MAIL FROM:<>\nRCPT TO:<a>\n" + ProgressRow(11, kPath) + "\n554-spam\n554 rejected");
}

// A reply that is there before "." went out answers something else: the
// "." is kept back, so that the server takes no message, and the run stops
// with error 3 whatever the early reply's code.
TEST_F(DeliverTest, AReplyBeforeTheEndOfTheDataIsNoAnswerToIt) {
    for (const char* early : {"250 early", "451 early", "garbage"}) {
        SCOPED_TRACE(early);
        StartCase();
        Spool("marker\r\nTo: a\r\n\r\nbody");
        Serve({"250 ok", "250 ok", "250 ok", std::string("354 go\n") + early, "554 rejected"});
        const DeliveryRecord record = DeliverMessage(kPath);
        EXPECT_EQ(record.result, -1);
        EXPECT_EQ(ServerResponseError(record.reply), FatalError::kServerResponse);
        // The body's last line gets its line end; no "." follows.
        EXPECT_EQ(Visible(serial.sent),
                  Visible("RSET\r\nMAIL FROM:<>\r\nRCPT TO:<a>\r\nDATA\r\nTo: a\r\n\r\nbody\r\n"));
        EXPECT_EQ(ScreenText(), "MAIL FROM:<>\nRCPT TO:<a>\n" + ProgressRow(9, kPath) + "\n" +
                                    early + "\nThe server answered before the end of the message");
        EXPECT_EQ(LastReplyLine(record), early);
    }
}

// Lines of any length up to 64 KiB are whole replies: the next command gets
// its own. A line is shown up to its first 1024 bytes.
TEST_F(DeliverTest, LongReplyLinesAreReadWholeAndShownCut) {
    const std::string text(5000 - 4, 't');
    serial.buffered = true;   // the fixture's clock moves at every byte polled alone
    Spool("marker\r\nTo: a\r\n\r\nbody\r\n");
    Serve({"250 ok", "250-" + text + "\n250 " + text, "250 " + text, "354 go", "554 " + text});
    EXPECT_EQ(DeliverMessage(kPath).result, 1);
    EXPECT_EQ(commands, (Lines{"RSET", "MAIL FROM:<>", "RCPT TO:<a>", "DATA"}));
    EXPECT_EQ(ScreenText(), "MAIL FROM:<>\nRCPT TO:<a>\n" + ProgressRow(11, kPath) + "\n554 " +
                                text.substr(0, 1020) + " ... (5000 bytes in all)");
    EXPECT_EQ(serial.received, "");
}

TEST_F(DeliverTest, MultiLineRepliesAreReadWholeAndOnlyTheLastDecides) {
    Spool("marker\r\nTo: a\r\n\r\nbody\r\n");
    Serve({"220 late greeting\n250-first\n250 reset", "250-sender\n250 ok", "250-rcpt\n250 ok",
           "354-go\n354 ahead", "250-queued\n250 as 1"});
    EXPECT_EQ(DeliverMessage(kPath).result, 0);
    EXPECT_EQ(commands, (Lines{"RSET", "MAIL FROM:<>", "RCPT TO:<a>", "DATA"}));
    EXPECT_EQ(ScreenText(),
              "MAIL FROM:<>\nRCPT TO:<a>\n" + ProgressRow(11, kPath) + "\n250-queued\n250 as 1");
    EXPECT_EQ(serial.received, "");
}

// A reply of thousands of lines is read to its end, but only the first 99
// and the deciding last one are kept and shown.
TEST_F(DeliverTest, LongRefusalShowsItsFirstLinesAndTheLast) {
    std::string refusal;
    std::string shown;
    for (int i = 1; i <= 5000; ++i) {
        refusal += "553-line " + std::to_string(i) + "\n";
        if (i <= 99) shown += "553-line " + std::to_string(i) + "\n";
    }
    refusal += "553 no";
    // The whole reply is there at once; the fixture's clock, which moves at
    // every read, must not make its 5001 lines late for the time-out.
    LinkSetTimeout(65535);
    Spool("marker\r\nTo: a\r\n\r\nbody\r\n");
    Serve({"250 ok", refusal});
    EXPECT_EQ(DeliverMessage(kPath).result, delivery::kRefused);
    EXPECT_EQ(ScreenText(), "MAIL FROM:<>\n" + shown + "553 no");
    EXPECT_EQ(serial.received, "");
}

TEST_F(DeliverTest, AfterAMultiLineRefusalTheNextItemIsDelivered) {
    settings.cc_ignore = 0;
    Spool(kTwoRecipients);
    WriteFile("spool/M0002.OUT", "marker\r\nTo: c\r\n\r\nsecond\r\n");
    Serve({"250 ok", "250 ok", "550-5.1.1 The email account that you tried to reach", "250 ok",
           "250 ok", "250 ok", "354 go", "250 stored"});
    replies[2] += "550-5.1.1 does not exist.\r\n550 5.1.1 Please try again\r\n";
    EXPECT_EQ(DeliverMessage(kPath).result, 1);
    EXPECT_EQ(DeliverMessage("spool\\M0002.OUT").result, 0);
    EXPECT_EQ(commands, (Lines{"RSET", "MAIL FROM:<>", "RCPT TO:<a>", "RSET", "MAIL FROM:<>",
                               "RCPT TO:<c>", "DATA"}));
}

// An item that cannot be sent as it is: one notice line naming it and
// why, nothing on the wire (not even RSET), and the passed-over result.
enum class Layout { kPlain, kJobWithoutWrk, kJob };

struct PassedOverCase {
    const char* name;
    Layout layout;
    std::string wrk;     // the job's .wrk file
    std::string bytes;   // the spool file or the job's text
    std::string reason;
};

// The two leading lines are the origin and the sender; count covers the recipients alone.
std::string ManyRecipients(int count) {
    std::string envelope = "origin\r\njo@a\r\n";
    for (int i = 0; i < count; ++i) envelope += "r" + std::to_string(i) + "@b\r\n";
    return envelope;
}

// Gives one comma-separated line such as "r0@b, r1@b", with no comma at the end and no address
// twice.
std::string ManyAddresses(int count) {
    std::string list;
    for (int i = 0; i < count; ++i) list += (i > 0 ? ", r" : "r") + std::to_string(i) + "@b";
    return list;
}

const PassedOverCase kPassedOverCases[] = {
    {"marker line only", Layout::kPlain, "", "marker\r\n", "no recipient in its header"},
    {"no recipient", Layout::kPlain, "", "marker\r\nSubject: x\r\n\r\nbody\r\n",
     "no recipient in its header"},
    {"a group without members", Layout::kPlain, "",
     "marker\r\nTo: undisclosed-recipients:;\r\n\r\nbody\r\n", "no recipient in its header"},
    {"more than 1000 addresses", Layout::kPlain, "",
     "marker\r\nTo: " + ManyAddresses(1001) + "\r\n\r\n",
     "more than 1000 recipients in its header"},
    {"no .wrk file", Layout::kJobWithoutWrk, "", "text\r\n",
     "cannot open nos\\mqueue\\6.wrk: No such file or directory"},
    {"empty .wrk file", Layout::kJob, "", "text\r\n", "fewer than two lines in nos\\mqueue\\6.wrk"},
    {".wrk file of one line", Layout::kJob, "origin\r\n", "text\r\n",
     "fewer than two lines in nos\\mqueue\\6.wrk"},
    {".wrk file without recipient", Layout::kJob, "origin\r\njo@a\r\n\r\n", "text\r\n",
     "no recipient in nos\\mqueue\\6.wrk"},
    {".wrk file with 1001 recipients", Layout::kJob, ManyRecipients(1001), "text\r\n",
     "more than 1000 recipients in nos\\mqueue\\6.wrk"},
};

TEST_F(DeliverTest, ItemThatCannotBeSentIsPassedOverWithNothingSent) {
    for (const auto& c : kPassedOverCases) {
        SCOPED_TRACE(c.name);
        StartCase();
        settings.ka9q = c.layout == Layout::kPlain ? "" : "nos";
        const std::string path = c.layout == Layout::kPlain ? kPath : "nos\\mqueue\\6.txt";
        if (c.layout == Layout::kPlain) {
            Spool(c.bytes);
        } else {
            WriteFile("nos/mqueue/6.txt", c.bytes);
            if (c.layout == Layout::kJob) WriteFile("nos/mqueue/6.wrk", c.wrk);
        }
        Serve({"250 ok"});
        EXPECT_EQ(DeliverMessage(path).result, delivery::kPassedOver);
        EXPECT_EQ(commands, Lines{});
        EXPECT_EQ(ScreenText(), "Passing over " + path + ": " + c.reason);
    }
}

// Only a failure of the host passes an item over. A fault of the program
// met while the item is read is no reason the item could give: it leaves
// the delivery as it is, for main's error-0 trap, with no notice and
// nothing on the wire.
TEST_F(DeliverTest, OnlyAHostFailureWhileReadingPassesTheItemOver) {
    Spool("marker\r\nTo: a\r\n\r\nbody\r\n");
    Serve(kWilling);
    reading.failingName = "M0001.OUT";
    EXPECT_EQ(DeliverMessage(kPath).result, delivery::kPassedOver);
    EXPECT_EQ(commands, Lines{});
    EXPECT_EQ(ScreenText(),
              "Passing over spool\\M0001.OUT: cannot read spool\\M0001.OUT: Input/output error");

    StartCase();
    Spool("marker\r\nTo: a\r\n\r\nbody\r\n");
    Serve(kWilling);
    reading.beforeRead = [](const std::string&) { RaiseUnexpected("fault beneath the reader"); };
    try {
        DeliverMessage(kPath);
        ADD_FAILURE() << "the fault was not raised";
    } catch (const HostFailure& error) {
        ADD_FAILURE() << "taken for a failure of the host: " << error.what();
    } catch (const UnexpectedError& error) {
        EXPECT_EQ(std::string(error.what()), "fault beneath the reader");
    }
    EXPECT_EQ(commands, Lines{});
    EXPECT_EQ(ScreenText(), "");
}

TEST_F(DeliverTest, QueueJobOfAFullTableIsSent) {
    settings.ka9q = "nos";
    WriteFile("nos/mqueue/6.wrk", ManyRecipients(101));
    WriteFile("nos/mqueue/6.txt", "text\r\n");
    std::vector<std::string> willing(105, "250 ok");   // RSET, MAIL, 101 RCPT, DATA, "."
    willing[103] = "354 go";
    Serve(willing);
    EXPECT_EQ(DeliverMessage("nos\\mqueue\\6.txt").result, delivery::kDelivered);
    EXPECT_EQ(commands.size(), 104u);
}

TEST_F(DeliverTest, ShownServerTextIsMadePrintable) {
    Spool("marker\r\nTo: a\r\n\r\nbody\r\n");
    Serve({"250 ok", "550 \x1b[2Jgone"});
    EXPECT_EQ(DeliverMessage(kPath).result, delivery::kRefused);
    EXPECT_EQ(ScreenText(), "MAIL FROM:<>\n550 ^[[2Jgone");
}

TEST_F(DeliverTest, ALinkFailureEndsTheRunWithError1) {
    Spool("marker\r\nTo: a\r\n\r\nbody\r\n");
    Serve({"250 ok"});   // MAIL FROM is never answered
    EXPECT_EQ(ExpectEnd([] { DeliverMessage(kPath); }), exit_status::kLinkError);
}

}   // namespace
