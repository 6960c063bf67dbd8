// Session scripts replayed through the mail transaction: what goes out,
// what the screen shows, and the result.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include <string>
#include <vector>

#include "base/settings.h"
#include "smtp/deliver_message.h"
#include "smtp/prepare_item.h"
#include "smtp/script_cut.h"
#include "smtp/session_script.h"
#include "smtp/smtp_fixture.h"

namespace {

using Lines = std::vector<std::string>;

const char* const kPath = "spool\\M0001.OUT";
// On the wire RSET stands where the HELO line was, and QUIT ends the script without being sent, so
// neither HELO nor QUIT appears in the expected bytes.
const std::string kScriptExample =
    "HELO me\r\nMAIL FROM:<a>\r\nRCPT TO:<b>\r\nDATA\r\nline one\r\n.line two\r\n.\r\nQUIT\r\n";

class ScriptTest : public SmtpTest {
protected:
    std::int16_t Replay(const std::string& script, const Lines& replyList) {
        WriteFile("spool/M0001.OUT", script);
        Serve(replyList);
        return DeliverMessage(kPath).result;
    }
};

TEST_F(ScriptTest, TheExampleScriptScreenWireAndResult) {
    EXPECT_EQ(Replay(kScriptExample, {"250 reset", "250 a ok", "250 b ok", "354 go", "250 done"}),
              0);
    EXPECT_EQ(Visible(serial.sent),
              Visible("RSET\r\nMAIL FROM:<a>\r\nRCPT TO:<b>\r\nDATA\r\nline one\r\n.line two\r\n"
                      ".\r\n"));
    // Data bytes as taken from the file: 10 + 11 + 3.
    const std::string progress = ProgressRow(24, "").substr(0, 23);
    EXPECT_EQ(ScreenText(), "\nMAIL FROM:<a>\n250 a ok\nRCPT TO:<b>\n250 b ok\nDATA\n354 go\n" +
                                progress + "\n250 done\n 0 ");
}

// A script saved with CR alone or LF alone after its lines replays as the
// CR LF one does.
TEST_F(ScriptTest, EveryLineEndEndsAScriptLine) {
    for (const char* end : {"\r", "\n"}) {
        SCOPED_TRACE(Visible(end));
        StartCase();
        std::string script = kScriptExample;
        for (std::size_t at = script.find("\r\n"); at != std::string::npos;
             at = script.find("\r\n", at)) {
            script.replace(at, 2, end);
            at += 1;
        }
        EXPECT_EQ(Replay(script, {"250 reset", "250 a ok", "250 b ok", "354 go", "250 done"}), 0);
        EXPECT_EQ(
            Visible(serial.sent),
            Visible("RSET\r\nMAIL FROM:<a>\r\nRCPT TO:<b>\r\nDATA\r\nline one\r\n.line two\r\n"
                    ".\r\n"));
    }
}

// EHLO mode has opened the session (TLS and AUTH with it): a script line
// that would open or change it is not sent, and its row names the verb
// alone, never an AUTH line's credentials. HELO mode sends them as before.
TEST_F(ScriptTest, InEhloModeLinesThatOpenTheSessionAreNotSent) {
    const std::string script =
        "HELO me\r\nEHLO me\r\nstarttls\r\nAUTH PLAIN AGpvAHNlY3JldA==\r\nHELO again\r\n"
        "MAIL FROM:<a>\r\nQUIT\r\n";
    settings.ehlo = true;
    EXPECT_EQ(Replay(script, {"250 reset", "250 a ok"}), 0);
    EXPECT_EQ(commands, (Lines{"RSET", "MAIL FROM:<a>"}));
    EXPECT_EQ(ScreenText(),
              "\nNot sent, the session is open already: EHLO ...\n"
              "Not sent, the session is open already: STARTTLS ...\n"
              "Not sent, the session is open already: AUTH ...\n"
              "Not sent, the session is open already: HELO ...\n"
              "MAIL FROM:<a>\n250 a ok");

    StartCase();
    EXPECT_EQ(Replay(script, {"250 reset", "250", "250", "250", "250", "250 a ok"}), 0);
    EXPECT_EQ(commands, (Lines{"RSET", "EHLO me", "starttls",
                               "AUTH PLAIN AGpvAHNlY3JldA==", "HELO again", "MAIL FROM:<a>"}));
}

// A refused data block is counted and the replay goes on; a refused
// command ends it. Either way the item stays, refused for good when any
// reply was a 5xx, else deferred, and it is reported with the heaviest
// refusal's reply, not with what later commands were answered.
struct RefusalCase {
    const char* name;
    std::string script;
    Lines replies;   // RSET's first
    std::int16_t result;
    std::int16_t refusedBlocks;
    Lines commands;   // RSET first
    std::string reportedReply;
};

const std::string kTwoBlocks = "HELO me\r\nDATA\r\nx\r\n.\r\nDATA\r\ny\r\n.\r\nNOOP\r\n";
const std::string kTwoEnvelopes =
    "HELO me\r\nMAIL FROM:<a>\r\nRCPT TO:<b>\r\nDATA\r\nx\r\n.\r\nNOOP\r\n";

const RefusalCase kRefusalCases[] = {
    {"one refused block",
     kScriptExample,
     {"250", "250", "250", "354", "554 no"},
     delivery::kRefused,
     1,
     {"RSET", "MAIL FROM:<a>", "RCPT TO:<b>", "DATA"},
     "554 no"},
    {"two refused blocks",
     kTwoBlocks,
     {"250", "354", "554 no", "354", "554-no\n554 again", "250 ok"},
     delivery::kRefused,
     2,
     {"RSET", "DATA", "DATA", "NOOP"},
     "554 again"},
    {"a deferred block",
     kTwoBlocks,
     {"250", "354", "451 greylisted", "354", "250 taken", "250 ok"},
     delivery::kDeferred,
     1,
     {"RSET", "DATA", "DATA", "NOOP"},
     "451 greylisted"},
    {"a refusal outweighs an earlier deferral",
     kTwoBlocks,
     {"250", "354", "451 later", "354", "554 never", "250 ok"},
     delivery::kRefused,
     2,
     {"RSET", "DATA", "DATA", "NOOP"},
     "554 never"},
    {"a deferral after a refusal keeps the refusal",
     kTwoBlocks,
     {"250", "354", "554 never", "354", "452 full", "250 ok"},
     delivery::kRefused,
     2,
     {"RSET", "DATA", "DATA", "NOOP"},
     "554 never"},
    {"a sender refused for good ends the replay",
     kTwoEnvelopes,
     {"250", "553 sender refused"},
     delivery::kRefused,
     0,
     {"RSET", "MAIL FROM:<a>"},
     "553 sender refused"},
    {"a recipient deferred ends the replay",
     kTwoEnvelopes,
     {"250", "250", "450 mailbox busy"},
     delivery::kDeferred,
     0,
     {"RSET", "MAIL FROM:<a>", "RCPT TO:<b>"},
     "450 mailbox busy"},
    {"a command deferred after a refused block",
     "HELO me\r\nDATA\r\nx\r\n.\r\nMAIL FROM:<a>\r\nNOOP\r\n",
     {"250", "354", "554 no", "451 later"},
     delivery::kRefused,
     1,
     {"RSET", "DATA", "MAIL FROM:<a>"},
     "554 no"},
    {"DATA refused for good",
     kTwoEnvelopes,
     {"250", "250", "250", "554 no"},
     delivery::kRefused,
     0,
     {"RSET", "MAIL FROM:<a>", "RCPT TO:<b>", "DATA"},
     "554 no"},
    {"421 to a command ends the run",
     kTwoEnvelopes,
     {"250", "421 closing"},
     delivery::kFailed,
     0,
     {"RSET", "MAIL FROM:<a>"},
     "421 closing"},
    {"421 to a data block ends the run",
     kTwoBlocks,
     {"250", "354", "451 later", "354", "421 closing"},
     delivery::kFailed,
     1,
     {"RSET", "DATA", "DATA"},
     "421 closing"},
};

TEST_F(ScriptTest, RefusalsKeepTheItemAndTheHeaviestDecides) {
    for (const RefusalCase& c : kRefusalCases) {
        SCOPED_TRACE(c.name);
        StartCase();
        WriteFile("spool/M0001.OUT", c.script);
        Serve(c.replies);
        const DeliveryRecord record = DeliverMessage(kPath);
        EXPECT_EQ(record.result, c.result);
        if (c.result != delivery::kFailed) {
            EXPECT_EQ(record.refusedBlocks, c.refusedBlocks);
        }
        EXPECT_EQ(commands, c.commands);
        EXPECT_EQ(LastReplyLine(record), c.reportedReply);
        EXPECT_EQ(serial.received, "");
    }
}

struct ScriptCase {
    const char* name;
    std::string script;
    Lines replies;
    std::int16_t result;
    Lines commands;   // RSET first
};

const ScriptCase kScriptCases[] = {
    {"a command answered 251 goes on",
     "HELO x\r\nRCPT TO:<b>\r\nNOOP\r\n",
     {"250", "251 fwd", "250"},
     0,
     {"RSET", "RCPT TO:<b>", "NOOP"}},
    {"a command answered 2500 ends with -1",
     "HELO x\r\nNOOP\r\nNOOP\r\n",
     {"250", "2500 ok"},
     -1,
     {"RSET", "NOOP"}},
    {"a data block answered 421 ends with -1",
     "HELO x\r\nDATA\r\nx\r\n.\r\nNOOP\r\n",
     {"250", "354", "421 closing"},
     -1,
     {"RSET", "DATA"}},
    {"a data block answered in words ends with -1",
     "HELO x\r\nDATA\r\nx\r\n.\r\nNOOP\r\n",
     {"250", "354", "queued"},
     -1,
     {"RSET", "DATA"}},
    {"a data block answered 251 is taken",
     "HELO x\r\nDATA\r\nx\r\n.\r\n",
     {"250", "354", "251 queued"},
     0,
     {"RSET", "DATA"}},
    {"a command answered 220 ends with -1",
     "HELO x\r\nNOOP\r\nNOOP\r\n",
     {"250", "220 hi"},
     -1,
     {"RSET", "NOOP"}},
    {"the last command without line end is not sent",
     "HELO x\r\nNOOP\r\nNOOP",
     {"250", "250"},
     0,
     {"RSET", "NOOP"}},
    {"quit in small letters is sent",
     "HELO x\r\nquit\r\n",
     {"250", "221 bye"},
     -1,
     {"RSET", "quit"}},
    {"QUIT with a blank is sent",
     "HELO x\r\nQUIT \r\nQUIT\r\nNOOP\r\n",
     {"250", "250"},
     0,
     {"RSET", "QUIT "}},
    {"an empty command line is sent",
     "HELO x\r\n\r\nNOOP\r\n",
     {"250", "500 empty"},
     delivery::kRefused,
     {"RSET", ""}},
    {"a multi-line reply is read whole",
     "HELO x\r\nEHLO y\r\nNOOP\r\n",
     {"250", "250-big\n250-SIZE 1\n250 HELP", "250 ok"},
     0,
     {"RSET", "EHLO y", "NOOP"}},
    {"the file ends inside a data block",
     "HELO x\r\nDATA\r\nline\r\nmore",
     {"250", "354"},
     -1,
     {"RSET", "DATA"}},
    {"the file ends after a data line's line end",
     "HELO x\r\nDATA\r\nline\r\n",
     {"250", "354"},
     -1,
     {"RSET", "DATA"}},
};

TEST_F(ScriptTest, CommandsRepliesAndEnds) {
    for (const auto& c : kScriptCases) {
        SCOPED_TRACE(c.name);
        StartCase();
        EXPECT_EQ(Replay(c.script, c.replies), c.result);
        EXPECT_EQ(commands, c.commands);
        // Bytes left here would mean that a reply was not read to its last line, which matters
        // most in the multi-line case.
        EXPECT_EQ(serial.received, "");
    }
}

TEST_F(ScriptTest, DataLinesGoOutAsTheyStand) {
    const std::string k300(300, 'x');
    const std::string k255(255, 'z');
    const std::string script = "HELO x\r\nDATA\r\n.dot\r\n" + k300 + "\r\n" + k255 + "\r\n.\r\n";
    EXPECT_EQ(Replay(script, {"250", "354", "250"}), 0);
    // No period added; the long line and the 255-byte line whole.
    EXPECT_EQ(Visible(serial.sent),
              Visible("RSET\r\nDATA\r\n.dot\r\n" + k300 + "\r\n" + k255 + "\r\n.\r\n"));
}

// A script line is a whole line however long it is: the 256 bytes the
// reader takes at a time never cut a command in two, add a line to the
// data, or end the data where the text after 256 bytes is ".".
struct LongLineCase {
    const char* name;
    std::string script;   // after "HELO x"
    Lines replies;        // after RSET's
    std::int16_t result;
    std::string wire;   // after RSET
};

const std::string kA256(256, 'A');

const LongLineCase kLongLineCases[] = {
    {"data lines of 255, 256, 257 and 513 bytes",
     "DATA\r\n" + std::string(255, 'a') + "\r\n" + std::string(256, 'b') + "\r\n" +
         std::string(257, 'c') + "\r\n" + std::string(513, 'd') + "\r\n.\r\n",
     {"354", "250"},
     0,
     "DATA\r\n" + std::string(255, 'a') + "\r\n" + std::string(256, 'b') + "\r\n" +
         std::string(257, 'c') + "\r\n" + std::string(513, 'd') + "\r\n.\r\n"},
    {"256 bytes then \".\" in one line do not end the data",
     "DATA\r\n" + kA256 + ".\r\nRCPT TO:<eve@example.net>\r\n.\r\nNOOP\r\n",
     {"354", "250 taken", "250"},
     0,
     "DATA\r\n" + kA256 + ".\r\nRCPT TO:<eve@example.net>\r\n.\r\nNOOP\r\n"},
    {"a 256-byte line then the line \".\"",
     "DATA\r\n" + kA256 + "\r\n.\r\nNOOP\r\n",
     {"354", "250", "250"},
     0,
     "DATA\r\n" + kA256 + "\r\n.\r\nNOOP\r\n"},
    {"a 256-byte line with LF alone, then \".\" as the file's last byte",
     "DATA\n" + kA256 + "\n.",
     {"354", "250"},
     0,
     "DATA\r\n" + kA256 + "\r\n.\r\n"},
    {"command lines of 256 and 300 bytes",
     "NOOP " + std::string(251, 'n') + "\r\nNOOP " + std::string(295, 'm') + "\r\n",
     {"250", "250"},
     0,
     "NOOP " + std::string(251, 'n') + "\r\nNOOP " + std::string(295, 'm') + "\r\n"},
    {"a long last command without line end is not sent",
     "NOOP\r\nNOOP " + std::string(400, 'q'),
     {"250"},
     0,
     "NOOP\r\n"},
    {"a 257-byte QUIT-like line is sent",
     "QUIT" + std::string(253, ' ') + "\r\nQUIT\r\nNOOP\r\n",
     {"250"},
     0,
     "QUIT" + std::string(253, ' ') + "\r\n"},
    {"the file ends inside a long data line",
     "DATA\r\n" + std::string(300, 'e'),
     {"354"},
     -1,
     "DATA\r\n" + std::string(256, 'e') + "\r\n"},
};

TEST_F(ScriptTest, LongLinesAreWholeLines) {
    for (const auto& c : kLongLineCases) {
        SCOPED_TRACE(c.name);
        StartCase();
        Lines replyList = {"250 reset"};
        replyList.insert(replyList.end(), c.replies.begin(), c.replies.end());
        EXPECT_EQ(Replay("HELO x\r\n" + c.script, replyList), c.result);
        EXPECT_EQ(Visible(serial.sent), Visible("RSET\r\n" + c.wire));
    }
}

// The first line is never sent, however long: the rest of it after 256
// bytes is no command.
TEST_F(ScriptTest, ALongFirstLineIsNotSent) {
    EXPECT_EQ(Replay("HELO " + std::string(300, 'h') + "\r\nNOOP\r\n", {"250", "250"}), 0);
    EXPECT_EQ(commands, (Lines{"RSET", "NOOP"}));
}

TEST_F(ScriptTest, ADotWithoutLineEndEndsTheScriptAtItsReply) {
    // The fake server answers the dot once CR LF follows it, so the reply "250 done" shows that
    // the line end missing from the file was sent.
    EXPECT_EQ(Replay("HELO x\r\nDATA\r\nline\r\n.", {"250", "354 go", "250 done"}), 0);
    // Counts file bytes: 6 for the line with its CR LF and 1 for the bare dot.
    const std::string progress = ProgressRow(7, "").substr(0, 23);
    EXPECT_EQ(ScreenText(), "\nDATA\n354 go\n" + progress + "\n250 done\n-1 ");
}

// As in a message: the "." of a block is kept back when the server has
// spoken before it, and the replay stops.
TEST_F(ScriptTest, AReplyBeforeTheBlocksEndStopsTheReplay) {
    EXPECT_EQ(
        Replay("HELO x\r\nDATA\r\nline\r\n.\r\nQUIT\r\n", {"250", "354 go\n250 early", "554 late"}),
        -1);
    EXPECT_EQ(Visible(serial.sent), Visible("RSET\r\nDATA\r\nline\r\n"));
    const std::string progress = ProgressRow(6, "").substr(0, 23);
    EXPECT_EQ(ScreenText(), "\nDATA\n354 go\n" + progress +
                                "\n250 early\nThe server answered before the end of the message");
}

TEST_F(ScriptTest, FileEndingInsideADataBlockStopsWithoutTheDot) {
    EXPECT_EQ(Replay("HELO x\r\nDATA\r\nline\r\n", {"250", "354 go"}), -1);
    // Without the dot the server still waits for data, so the cut-off message is not taken as
    // complete.
    EXPECT_EQ(Visible(serial.sent), Visible("RSET\r\nDATA\r\nline\r\n"));
}

// A script that stays in the spool after the server took some of its
// blocks is cut to the rest: its opening lines, the transactions not
// taken and what follows the last block. The original is kept once.
struct CutCase {
    const char* name;
    Lines replies;   // after RSET's
    std::int16_t result;
    std::string left;   // the script afterwards; "" when it stays as it was
};

const std::string kOpening = "HELO x\r\nEHLO y\r\n";
const std::string kFirst = "MAIL FROM:<a>\r\nRCPT TO:<b>\r\nDATA\r\none\r\n.\r\n";
const std::string kSecond = "RSET\r\nMAIL FROM:<c>\r\nRCPT TO:<d>\r\nDATA\r\ntwo\r\n.\r\n";
const std::string kTail = "NOOP\r\nQUIT\r\n";
const std::string kTwoTransactions = kOpening + kFirst + kSecond + kTail;

const CutCase kCutCases[] = {
    {"the first taken, the second refused",
     {"250", "250", "250", "354", "250", "250", "250", "250", "354", "554 no", "250"},
     1,
     kOpening + kSecond + kTail},
    {"the first refused, the second taken",
     {"250", "250", "250", "354", "554 no", "250", "250", "250", "354", "250", "250"},
     1,
     kOpening + kFirst + kTail},
    {"the first taken, then a 421 ends the session",
     {"250", "250", "250", "354", "250", "421 closing"},
     -1,
     kOpening + kSecond + kTail},
    {"both taken: the script is delivered, not cut",
     {"250", "250", "250", "354", "250", "250", "250", "250", "354", "250", "250"},
     0,
     ""},
    {"nothing taken: nothing to cut",
     {"250", "250", "250", "354", "554 no", "250", "250", "250", "354", "554 no", "250"},
     delivery::kRefused,
     ""},
    {"the first taken, the second's sender refused",
     {"250", "250", "250", "354", "250", "250", "553 sender refused"},
     delivery::kRefused,
     kOpening + kSecond + kTail},
    {"the first taken, the second deferred",
     {"250", "250", "250", "354", "250", "250", "250", "250", "354", "451 later", "250"},
     delivery::kDeferred,
     kOpening + kSecond + kTail},
};

TEST_F(ScriptTest, APartlyTakenScriptIsCutToTheRest) {
    for (const auto& c : kCutCases) {
        SCOPED_TRACE(c.name);
        StartCase();
        Lines replyList = {"250 reset"};
        replyList.insert(replyList.end(), c.replies.begin(), c.replies.end());
        EXPECT_EQ(Replay(kTwoTransactions, replyList), c.result);
        if (c.left.empty()) {
            EXPECT_EQ(ReadFile("spool/M0001.OUT"), kTwoTransactions);
            EXPECT_FALSE(Exists("spool/M0001.BAK"));
            EXPECT_EQ(ScreenText().find("cut"), std::string::npos);
            continue;
        }
        EXPECT_EQ(Visible(ReadFile("spool/M0001.OUT")), Visible(c.left));
        EXPECT_EQ(ReadFile("spool/M0001.BAK"), kTwoTransactions);
        // Both as old as the script was: the cut is no file being written.
        WriteFile("written", "");
        const auto written = std::filesystem::last_write_time("written");
        EXPECT_EQ(std::filesystem::last_write_time("spool/M0001.OUT"), written);
        EXPECT_EQ(std::filesystem::last_write_time("spool/M0001.BAK"), written);
        EXPECT_NE(ScreenText().find("\nScript spool\\M0001.OUT cut to what is still to be sent: 1 "
                                    "delivered block taken out; spool\\M0001.BAK keeps the script "
                                    "as it was"),
                  std::string::npos)
            << ScreenText();
    }
}

TEST_F(ScriptTest, AnEarlierOriginalIsNeverOverwritten) {
    WriteFile("spool/m0001.bak", "the first original");
    EXPECT_EQ(Replay(kTwoTransactions, {"250", "250", "250", "250", "354", "250", "250", "250",
                                        "250", "354", "554 no", "250"}),
              1);
    EXPECT_EQ(ReadFile("spool/M0001.OUT"), kOpening + kSecond + kTail);
    EXPECT_EQ(ReadFile("spool/m0001.bak"), "the first original");
    EXPECT_FALSE(Exists("spool/M0001.BAK"));
    EXPECT_NE(ScreenText().find("spool\\M0001.BAK from an earlier run is left as it is"),
              std::string::npos)
        << ScreenText();
    // No temporary is left beside the script.
    Lines names;
    for (const auto& entry : std::filesystem::directory_iterator("spool")) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (Lines{"M0001.OUT", "m0001.bak"}));
}

TEST(ScriptBackupPathTest, TheExtensionBecomesBakInTheNamesCase) {
    EXPECT_EQ(ScriptBackupPath("spool\\m0001.out"), "spool\\m0001.bak");
    EXPECT_EQ(ScriptBackupPath("spool\\M0001.OUT"), "spool\\M0001.BAK");
    EXPECT_EQ(ScriptBackupPath("spool\\m1.Out"), "spool\\m1.bak");
}

// What the listing shows of a script: the MAIL and RCPT commands a willing
// server gets (354 to each DATA), as they stand; lines of a data block are
// data, and the file's last line, never sent, is no command either.
struct ScriptEnvelopeCase {
    const char* name;
    std::string script;
    Lines envelope;
};

const ScriptEnvelopeCase kEnvelopeCases[] = {
    {"the example",
     "HELO me\r\nMAIL FROM:<a>\r\nRCPT TO:<b>\r\nDATA\r\nline\r\n.\r\nQUIT\r\n",
     {"MAIL FROM:<a>", "RCPT TO:<b>"}},
    {"command lines inside a data block",
     "HELO me\r\nmail from:<a>\r\nRCPT TO:<b>\r\ndata\r\nRCPT TO:<not>\r\nMAIL FROM:<not>\r\n.\r\n"
     "MAIL FROM:<c>\r\nRCPT TO:<d>\r\nDATA\r\nx\r\n.\r\nQUIT\r\n",
     {"mail from:<a>", "RCPT TO:<b>", "MAIL FROM:<c>", "RCPT TO:<d>"}},
    {"the last line is never sent", "HELO me\r\nMAIL FROM:<a>\r\nRCPT TO:<b>", {"MAIL FROM:<a>"}},
    {"after QUIT nothing goes out", "HELO me\r\nQUIT\r\nMAIL FROM:<a>\r\nRCPT TO:<b>\r\n", {}},
    {"the file ends inside a data block",
     "HELO me\r\nMAIL FROM:<a>\r\nDATA\r\nRCPT TO:<b>\r\n",
     {"MAIL FROM:<a>"}},
    {"long lines are whole lines",
     "HELO me\r\nMAIL FROM:<a>\r\nDATA\r\n" + std::string(256, 'A') +
         ".\r\nRCPT TO:<eve>\r\n.\r\nRCPT TO:<b>\r\nNOOP\r\n",
     {"MAIL FROM:<a>", "RCPT TO:<b>"}},
};

TEST_F(ScriptTest, TheListingsEnvelopeIsTheCommandsSent) {
    for (const auto& c : kEnvelopeCases) {
        SCOPED_TRACE(c.name);
        StartCase();
        WriteFile("spool/M0001.OUT", c.script);
        PreparedItem item;
        PrepareItem(kPath, item);
        ASSERT_EQ(item.kind, ItemKind::kSessionScript);
        ASSERT_TRUE(item.spoolFile.has_value());
        EXPECT_EQ(ScriptEnvelope(*item.spoolFile), c.envelope);
    }
}

}   // namespace
