// The spool loop of the run, through RunSpoolsend with the scripted server:
// what is printed for each item, what is deleted or kept, the exit status.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/list_spool.h"
#include "app/run.h"
#include "base/failure.h"
#include "base/fatal_error.h"
#include "console/error_screen.h"
#include "platform/files/locks.h"
#include "smtp/smtp_fixture.h"

namespace {

using Lines = std::vector<std::string>;

const Lines kDelivery = {"250 reset", "250 sender", "250 rcpt", "354 go", "250 stored"};

class RunTest : public SmtpTest {
protected:
    void StartCase() override {
        SmtpTest::StartCase();
        serial.received = "220 ready\r\n";
    }

    void Configure(const std::string& extraLines = "") {
        WriteFile("wattcp.cfg", "HELO=test.example\r\npopuser=me@example.org\r\n" + extraLines);
    }

    // Files with these contents, named so that the directory search meets
    // them in the order given.
    Lines SpoolInOrder(const std::string& directory, const Lines& contents) {
        Lines names;
        for (std::size_t i = 0; i < contents.size(); ++i) {
            names.push_back("M000" + std::to_string(i + 1) + ".OUT");
            WriteFile(directory + "/" + names.back(), "");
        }
        Lines order;
        for (const auto& entry : std::filesystem::directory_iterator(workDir / directory)) {
            order.push_back(entry.path().filename().string());
        }
        for (std::size_t i = 0; i < contents.size(); ++i)
            WriteFile(directory + "/" + order[i], contents[i]);
        return order;
    }

    Lines Rows() const {
        Lines rows;
        std::string screen = ScreenText();
        std::size_t start = 0;
        for (;;) {
            const std::size_t end = screen.find('\n', start);
            rows.push_back(screen.substr(start, end - start));
            if (end == std::string::npos) return rows;
            start = end + 1;
        }
    }

    static std::string Message(const std::string& to) {
        return "marker\r\nTo: " + to + "\r\n\r\nbody\r\n";
    }
};

TEST_F(RunTest, DeliveredItemIsDeletedAndTheRunEndsWithQuit) {
    Configure();
    WriteFile("spool/M0001.OUT", Message("a"));
    Serve({"250 hello"});
    Serve(kDelivery);
    Serve({"221 bye"});
    EXPECT_EQ(RunSpoolsend(""), exit_status::kOk);
    EXPECT_FALSE(Exists("spool/M0001.OUT"));
    EXPECT_EQ(commands, (Lines{"HELO test.example", "RSET", "MAIL FROM:<me@example.org>",
                               "RCPT TO:<a>", "DATA", "QUIT"}));
    const Lines rows = Rows();
    ASSERT_GE(rows.size(), 9u);
    EXPECT_EQ(Lines(rows.begin(), rows.begin() + 9),
              (Lines{"220 ready", "250 hello", "Sending: M0001.OUT", "MAIL FROM:<me@example.org>",
                     "RCPT TO:<a>", ProgressRow(11, "spool\\M0001.OUT"), "250 stored",
                     "Deleting:     M0001.OUT", "Quit...  "}));
}

TEST_F(RunTest, EmptySpoolGoesStraightToQuit) {
    Configure();
    Serve({"250 hello", "221 bye"});
    EXPECT_EQ(RunSpoolsend(""), exit_status::kOk);
    EXPECT_EQ(commands, (Lines{"HELO test.example", "QUIT"}));
    EXPECT_EQ(terminal.exitLine, "0 (nothing waiting)");
}

TEST_F(RunTest, RefusedItemStaysAndTheNextIsSent) {
    Configure();
    const Lines names = SpoolInOrder("spool", {Message("bad"), Message("good")});
    Serve({"250 hello", "250 reset", "250 sender", "550 unknown", "250 reset", "250 sender",
           "250 rcpt", "354 go", "250 stored", "221 bye"});
    EXPECT_EQ(RunSpoolsend(""), exit_status::kItemRefused);
    EXPECT_TRUE(Exists("spool/" + names[0]));
    EXPECT_FALSE(Exists("spool/" + names[1]));
    // The bell, and the name right after "manually".
    EXPECT_NE(terminal.transcript.find(
                  "550 unknown\n\a!! MAIL NOT SENT !! Edit or delete spool\\ manually" + names[0] +
                  "\nSending: " + names[1]),
              std::string::npos);
    EXPECT_EQ(commands.back(), "QUIT");
    // The count that decided the status first.
    EXPECT_EQ(terminal.exitLine, "69 (1 item not delivered, 1 delivered)");
}

TEST_F(RunTest, EmptyItemIsPassedOverAndTheScanGoesOn) {
    Configure();
    const Lines names = SpoolInOrder("spool", {"", Message("a")});
    Serve({"250 hello"});
    Serve(kDelivery);
    EXPECT_EQ(RunSpoolsend(""), exit_status::kOk);
    EXPECT_TRUE(Exists("spool/" + names[0]));
    EXPECT_FALSE(Exists("spool/" + names[1]));
    const Lines rows = Rows();
    EXPECT_EQ(rows[2], "Passing over empty spool file spool\\" + names[0]);
    EXPECT_EQ(rows[3], "Sending: " + names[1]);
    EXPECT_EQ(terminal.exitLine, "0 (1 item delivered, 1 passed over)");
}

TEST_F(RunTest, FailureStopsTheLoopWithError3AndNoQuit) {
    Configure();
    const Lines names = SpoolInOrder("spool", {Message("a"), Message("b")});
    Serve({"250 hello", "250 reset", "421 closing"});
    EXPECT_EQ(ExpectEnd([] { RunSpoolsend(""); }), exit_status::kServerDeferred);
    EXPECT_TRUE(Exists("spool/" + names[0]));
    EXPECT_TRUE(Exists("spool/" + names[1]));
    EXPECT_EQ(commands, (Lines{"HELO test.example", "RSET", "MAIL FROM:<me@example.org>"}));
    EXPECT_NE(terminal.transcript.find("421 closing\n\a!! MAIL NOT SENT !! Edit or delete "
                                       "spool\\ manually" +
                                       names[0] + "\n"),
              std::string::npos);
    EXPECT_EQ(terminal.transcript.find("Sending: " + names[1]), std::string::npos);
    EXPECT_EQ(terminal.exitLine, "75 (Unexpected Server response!)");
}

// A refusal is the item's own: it stays with its row, the next item's RSET
// starts a clean transaction, and the status tells a refusal (69, someone
// has to look) from a deferral alone (75, a later run will do).
struct RefusedThenSentCase {
    const char* name;
    Lines refusing;        // the first item's replies from RSET on
    Lines secondReplies;   // the second item's; kDelivery when empty
    int status;
    std::string row;   // after the refusing reply; {name} stands for the first item
    std::string exitLine;
};

const RefusedThenSentCase kRefusedThenSent[] = {
    {"553 to MAIL FROM",
     {"250 reset", "553 sender refused"},
     {},
     exit_status::kItemRefused,
     "!! MAIL NOT SENT !! Edit or delete spool\\ manually{name}",
     "69 (1 item not delivered, 1 delivered)"},
    {"554 to DATA",
     {"250 reset", "250 sender", "250 rcpt", "554 no valid recipients"},
     {},
     exit_status::kItemRefused,
     "!! MAIL NOT SENT !! Edit or delete spool\\ manually{name}",
     "69 (1 item not delivered, 1 delivered)"},
    {"451 to MAIL FROM",
     {"250 reset", "451 4.7.1 greylisted"},
     {},
     exit_status::kItemsDeferred,
     "Deferred spool\\{name}: the server asks for a later try (451 4.7.1 greylisted)",
     "75 (1 item deferred, 1 delivered)"},
    {"452 to RCPT",
     {"250 reset", "250 sender", "452 mailbox full"},
     {},
     exit_status::kItemsDeferred,
     "Deferred spool\\{name}: the server asks for a later try (452 mailbox full)",
     "75 (1 item deferred, 1 delivered)"},
    {"450 to the dot, the next one refused",
     {"250 reset", "250 sender", "250 rcpt", "354 go", "450 try later"},
     {"250 reset", "550 no"},
     exit_status::kItemRefused,
     "Deferred spool\\{name}: the server asks for a later try (450 try later)",
     "69 (1 item not delivered, 1 deferred)"},
};

TEST_F(RunTest, ARefusedItemStaysAndTheRunGoesOn) {
    for (const RefusedThenSentCase& c : kRefusedThenSent) {
        SCOPED_TRACE(c.name);
        StartCase();
        Configure();
        const Lines names = SpoolInOrder("spool", {Message("a"), Message("b")});
        Serve({"250 hello"});
        Serve(c.refusing);
        const bool secondSent = c.secondReplies.empty();
        Serve(secondSent ? kDelivery : c.secondReplies);
        Serve({"221 bye"});
        EXPECT_EQ(RunSpoolsend(""), c.status);
        EXPECT_TRUE(Exists("spool/" + names[0]));
        EXPECT_EQ(Exists("spool/" + names[1]), !secondSent);
        // The second item's transaction starts with its own RSET. The
        // commands before it: HELO, and one for each reply of the first
        // item but the reply to ".".
        const bool dotSent =
            std::any_of(c.refusing.begin(), c.refusing.end(),
                        [](const std::string& r) { return r.rfind("354", 0) == 0; });
        const std::size_t firstCommands = 1 + c.refusing.size() - (dotSent ? 1 : 0);
        ASSERT_GT(commands.size(), firstCommands);
        EXPECT_EQ(commands[firstCommands], "RSET");
        EXPECT_EQ(commands.back(), "QUIT");
        std::string row = c.row;
        row.replace(row.find("{name}"), 6, names[0]);
        const Lines rows = Rows();
        const auto at = std::find(rows.begin(), rows.end(), row);
        ASSERT_NE(at, rows.end()) << terminal.transcript;
        EXPECT_EQ(*(at - 1), c.refusing.back());
        EXPECT_EQ(*(at + 1), "Sending: " + names[1]);
        EXPECT_EQ(terminal.exitLine, c.exitLine);
    }
}

TEST_F(RunTest, QueueJobLosesItsTextAndItsEnvelope) {
    Configure("ka9q=nos.d\r\n");
    WriteFile("nos.d/mqueue/12.wrk", "origin\r\njo@a\r\nann@b\r\n");
    WriteFile("nos.d/mqueue/12.txt", "To: ann@b\r\n\r\ntext\r\n");
    WriteFile("nos.d/mqueue/sequence.seq", "12\r\n");
    Serve({"250 hello"});
    Serve(kDelivery);
    EXPECT_EQ(RunSpoolsend(""), exit_status::kOk);
    EXPECT_FALSE(Exists("nos.d/mqueue/12.txt"));
    EXPECT_FALSE(Exists("nos.d/mqueue/12.wrk"));
    EXPECT_TRUE(Exists("nos.d/mqueue/sequence.seq"));
    const Lines rows = Rows();
    EXPECT_EQ(rows[2], "Sending: 12.txt");
    EXPECT_EQ(rows[7], "Deleting:     12.txt");
}

TEST_F(RunTest, KeepBufKeepsDeliveredItemsWithoutADeletingLine) {
    Configure("keepBuf=1\r\n");
    WriteFile("spool/M0001.OUT", Message("a"));
    Serve({"250 hello"});
    Serve(kDelivery);
    EXPECT_EQ(RunSpoolsend(""), exit_status::kOk);
    EXPECT_TRUE(Exists("spool/M0001.OUT"));
    EXPECT_EQ(terminal.transcript.find("Deleting:"), std::string::npos);
    EXPECT_EQ(Rows()[7], "Quit...  ");
}

// The system log: the start, one line per item with the envelope as sent
// and the last reply (printable, cut at 200 bytes), and the end. With
// $syslog=off, or where the log reaches nowhere, it is handed no line.
TEST_F(RunTest, EveryItemGetsALogLineBetweenStartAndEnd) {
    enum Case { kOn, kOff, kNowhere };
    for (const Case logCase : {kOn, kOff, kNowhere}) {
        SCOPED_TRACE(logCase == kOn    ? "on by default"
                     : logCase == kOff ? "$syslog=off"
                                       : "no socket");
        StartCase();
        const bool off = logCase != kOn;
        systemLog.reaches = logCase != kNowhere;
        serial.received = "220 ready\r\n";
        Configure(logCase == kOff ? "$syslog=OFF\r\n" : "");
        const Lines names = SpoolInOrder("spool", {Message("bad"), "", Message("good")});
        const std::string longRefusal = "550 " + std::string(300, 'x');
        Serve({"250 hello", "250 reset", "250 sender", longRefusal, "250 reset", "250 sender",
               "250 rcpt", "354 go", "250 stored \x1b[2J", "221 bye"});
        EXPECT_EQ(RunSpoolsend(""), exit_status::kItemRefused);
        if (off) {
            EXPECT_EQ(systemLog.lines, Lines{});
            continue;
        }
        const auto size = [](const std::string& to) { return std::to_string(Message(to).size()); };
        EXPECT_EQ(systemLog.lines,
                  (Lines{"start: dir=" + std::filesystem::current_path().string() +
                             ", link=tcp:localhost:25",
                         names[0] + ": from=<me@example.org>, to=<bad>, size=" + size("bad") +
                             ", status=refused (" + longRefusal.substr(0, 200) + ")",
                         names[1] + ": size=0, status=skipped (empty file)",
                         names[2] + ": from=<me@example.org>, to=<good>, size=" + size("good") +
                             ", status=sent (250 stored ^[[2J)",
                         "end: sent=1, not sent=1, deferred=0, passed over=1, exit 69 (1 item not "
                         "delivered, "
                         "1 delivered, 1 passed over)"}));
    }
}

// Over TLS the start line waits for the handshake and names its version;
// a handshake that fails still leaves the start line before the end.
TEST_F(RunTest, TheStartLineNamesTheTlsVersion) {
    for (const bool succeeds : {true, false}) {
        SCOPED_TRACE(succeeds);
        StartCase();
        Configure("$link=tcp:mail.example.org:465\r\n$tls=implicit\r\n");
        WriteFile("spool/.keep", "");
        tls.info.version = "TLS1.3";
        tls.succeeds = succeeds;
        tls.failure = "The certificate of mail.example.org has expired";
        Serve({"250 hello", "221 bye"});
        if (succeeds) {
            EXPECT_EQ(RunSpoolsend(""), exit_status::kOk);
        } else {
            EXPECT_EQ(ExpectEnd([] { RunSpoolsend(""); }), exit_status::kServerResponse);
        }
        ASSERT_EQ(systemLog.lines.size(), 2u);
        EXPECT_EQ(systemLog.lines[0].substr(systemLog.lines[0].find(", link=")),
                  ", link=tcp:mail.example.org:465, tls=implicit, tls_version=TLS1.3");
        EXPECT_EQ(systemLog.lines[1].substr(0, 4), "end:");
    }
}

TEST_F(RunTest, AFatalErrorEndsTheLogWithItsMessage) {
    Configure("$link=tcp:mail.example.org:587\r\n");
    WriteFile("spool/M0001.OUT", Message("a"));
    Serve({"250 hello", "250 reset", "421 closing"});
    EXPECT_EQ(ExpectEnd([] { RunSpoolsend(""); }), exit_status::kServerDeferred);
    ASSERT_EQ(systemLog.lines.size(), 3u);
    EXPECT_EQ(systemLog.lines[0].substr(systemLog.lines[0].find(", link=")),
              ", link=tcp:mail.example.org:587");
    // The whole envelope of the item, though the server refused its sender.
    EXPECT_EQ(systemLog.lines[1], "M0001.OUT: from=<me@example.org>, to=<a>, size=" +
                                      std::to_string(Message("a").size()) +
                                      ", status=not sent (421 closing)");
    EXPECT_EQ(systemLog.lines[2],
              "end: sent=0, not sent=1, deferred=0, passed over=0, exit 75 "
              "(Unexpected Server response!)");
}

// Each item the run saw counts once in the end line, in the words of the
// reason: an item passed over because it cannot be sent is not delivered
// (status 69), an empty one only passed over; one the link was lost in is
// not delivered, and the line the screen gave for the loss is the reason.
TEST_F(RunTest, TheEndLineCountsEachItemOnceAndSaysWhy) {
    struct Case {
        const char* name;
        Lines items;
        Lines replies;
        int status;
        const char* end;
    };
    const Case kCases[] = {
        {"delivered, no recipient, empty",
         {Message("a"), "marker\r\nSubject: x\r\n\r\nbody\r\n", ""},
         {"250 hello", "250 reset", "250 sender", "250 rcpt", "354 go", "250 stored", "221 bye"},
         exit_status::kItemRefused,
         "end: sent=1, not sent=1, deferred=0, passed over=1, exit 69 (1 item not delivered, 1 "
         "delivered, 1 passed over)"},
        {"refused, deferred",
         {Message("a"), Message("b")},
         {"250 hello", "250 reset", "250 sender", "550 no", "250 reset", "250 sender", "450 later",
          "221 bye"},
         exit_status::kItemRefused,
         "end: sent=0, not sent=1, deferred=1, passed over=0, exit 69 (1 item not delivered, 1 "
         "deferred)"},
        {"link lost in the second",
         {Message("a"), Message("b")},
         {"250 hello", "250 reset", "250 sender", "250 rcpt", "354 go", "250 stored"},
         exit_status::kLinkError,
         "end: sent=1, not sent=1, deferred=0, passed over=0, exit 75 (Data Link Error!: "},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        StartCase();
        Configure("sockdelay=1\r\n");
        clock.ticksPerRead = 1;   // a wait for a reply that never comes ends
        SpoolInOrder("spool", c.items);
        Serve(c.replies);
        int status = -1;
        try {
            status = RunSpoolsend("");
        } catch (const ProcessEnded& ended) {
            status = ended.status;
        }
        EXPECT_EQ(status, c.status);
        ASSERT_FALSE(systemLog.lines.empty());
        const std::string& end = systemLog.lines.back();
        if (status != exit_status::kLinkError) {
            EXPECT_EQ(end, c.end);
            continue;
        }
        // The reason is the row the screen shows above "Data Link Error!".
        const Lines rows = Rows();
        std::size_t at = 0;
        while (at < rows.size() && rows[at] != "Data Link Error!") ++at;
        ASSERT_GE(at, 2U);
        EXPECT_EQ(end, c.end + rows[at - 2] + ")");
    }
}

// A deferred item's log line says deferred with the server's reply, and
// the end line counts it as deferred, as the reason does.
TEST_F(RunTest, ADeferredItemIsLoggedAsDeferred) {
    Configure();
    const Lines names = SpoolInOrder("spool", {Message("a"), Message("b")});
    Serve({"250 hello", "250 reset", "250 sender", "450 4.2.0 greylisted"});
    Serve(kDelivery);
    Serve({"221 bye"});
    EXPECT_EQ(RunSpoolsend(""), exit_status::kItemsDeferred);
    ASSERT_EQ(systemLog.lines.size(), 4u);
    EXPECT_EQ(systemLog.lines[1], names[0] + ": from=<me@example.org>, to=<a>, size=" +
                                      std::to_string(Message("a").size()) +
                                      ", status=deferred (450 4.2.0 greylisted)");
    EXPECT_EQ(systemLog.lines[3],
              "end: sent=1, not sent=0, deferred=1, passed over=0, exit 75 (1 item deferred, 1 "
              "delivered)");
}

// A secret that cannot be had ends the run as a configuration error before
// the link is opened: nothing sent, the spool as it was, and the secret's
// text nowhere on the screen or in the log, whose start line names the TLS
// mode and the AUTH user.
TEST_F(RunTest, ASecretThatCannotBeHadEndsTheRunBeforeTheLink) {
    static int linksOpened;
    linksOpened = 0;
    TheHost().openLink = [](const std::string&, int) { ++linksOpened; };
    Configure("$tls=starttls\r\n$auth_user=jo\r\n$auth_secret=file:pw\r\n");
    secrets.files["pw"] = {NamedFile::Kind::kRegular, true, 0640, "hunter2\n", ""};
    WriteFile("spool/M0001.OUT", Message("a"));
    keyboard.keys = {'x'};
    EXPECT_EQ(ExpectEnd([] {
                  try {
                      RunSpoolsend("");
                  } catch (const ConfigurationError& error) {
                      OnConfigurationError(error.what());
                  }
              }),
              exit_status::kConfiguration);
    EXPECT_EQ(linksOpened, 0);
    EXPECT_EQ(serial.sent, "");
    EXPECT_EQ(ReadFile("spool/M0001.OUT"), Message("a"));
    EXPECT_NE(ScreenText().find("$auth_secret= file pw is open to group or others (mode 0640); "
                                "chmod 600 it"),
              std::string::npos)
        << ScreenText();
    ASSERT_FALSE(systemLog.lines.empty());
    EXPECT_EQ(systemLog.lines[0].substr(systemLog.lines[0].find(", link=")),
              ", link=tcp:localhost:25, tls=starttls, auth_user=jo");
    EXPECT_EQ(terminal.transcript.find("hunter2"), std::string::npos);
    for (const std::string& line : systemLog.lines)
        EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
}

// Two names that differ only in case are two items. The delete after a
// delivery removes the file that was sent, never the other spelling: a sent
// file that has gone meanwhile is a failure, and the other item stays.
class TwoSpellingsTest : public RunTest {
protected:
    std::string firstSent;   // the spelling the directory order sends first

    // Both items waiting; with vanish, the first one sent is removed while
    // its data goes out.
    void Prepare(bool vanish) {
        Configure();
        WriteFile("spool/m0001.out", Message("lower"));
        WriteFile("spool/M0001.OUT", Message("upper"));
        Serve({"250 hello"});
        Serve(kDelivery);
        Serve(kDelivery);
        Serve({"221 bye"});
        serial.onSend = [this, vanish, serve = serial.onSend](FakeSerialPort& port) {
            serve(port);
            if (!firstSent.empty() || commands.empty() || commands.back() != "DATA") return;
            firstSent =
                commands[commands.size() - 2] == "RCPT TO:<lower>" ? "m0001.out" : "M0001.OUT";
            if (vanish) std::filesystem::remove(workDir / "spool" / firstSent);
        };
    }
};

TEST_F(TwoSpellingsTest, EachDeleteRemovesItsOwnFile) {
    Prepare(false);
    EXPECT_EQ(RunSpoolsend(""), exit_status::kOk);
    EXPECT_FALSE(Exists("spool/m0001.out"));
    EXPECT_FALSE(Exists("spool/M0001.OUT"));
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "RCPT TO:<lower>"), 1);
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "RCPT TO:<upper>"), 1);
}

TEST_F(TwoSpellingsTest, ASentFileGoneMeanwhileIsAFailureNotADeleteOfTheOther) {
    Prepare(true);
    try {
        RunSpoolsend("");
        ADD_FAILURE() << "the delete of a vanished file went through";
    } catch (const UnexpectedError& error) {
        EXPECT_NE(
            std::string(error.what()).find("cannot delete spool\\" + firstSent + ": No such file"),
            std::string::npos)
            << error.what();
    }
    EXPECT_TRUE(Exists(firstSent == "m0001.out" ? "spool/M0001.OUT" : "spool/m0001.out"));
}

// The directory search takes patterns of at most 127 characters; a queue
// below a root too long for it must not look empty and end with success:
// the run stops with the unexpected-failure error and keeps the job.
TEST_F(RunTest, QueueTooLongToSearchIsAnErrorNotAnEmptySpool) {
    const std::string root(116, 'r');
    Configure("ka9q=" + root + "\r\n");
    WriteFile(root + "/mqueue/12.wrk", "origin\r\njo@a\r\nann@b\r\n");
    WriteFile(root + "/mqueue/12.txt", "To: ann@b\r\n\r\ntext\r\n");
    Serve({"250 hello"});
    EXPECT_THROW(RunSpoolsend(""), UnexpectedError);
    EXPECT_TRUE(Exists(root + "/mqueue/12.txt"));
    EXPECT_TRUE(Exists(root + "/mqueue/12.wrk"));
}

// One run at a time: a run that finds the spool (or, in KA9Q mode, the
// queue) locked by another says so in one line, sends nothing, writes
// nothing, and ends with 75. The lock here is held through a descriptor of
// its own, as another process holds it.
TEST_F(RunTest, AnotherRunHoldingTheSpoolEndsWith75AndTouchesNothing) {
    struct Case {
        const char* name;
        const char* config;
        const char* held;
        const char* line;
    };
    const Case kCases[] = {
        {"plain spool", "", "spool",
         "Another spoolsend run is working on spool\\ - try again later"},
        {"KA9Q queue", "ka9q=nos\r\n", "nos/mqueue",
         "Another spoolsend run is working on nos\\mqueue\\ - try again later"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        StartCase();
        Configure(c.config);
        WriteFile("spool/M0001.OUT", Message("a"));
        WriteFile("nos/mqueue/12.wrk", "origin\r\njo@a\r\nann@b\r\n");
        WriteFile("nos/mqueue/12.txt", "To: ann@b\r\n\r\ntext\r\n");
        WriteFile("nos/mqueue/20.wrk", "an orphan a run would clear\r\n");
        WriteFile("nos/news/pointer", "local.grp grp\r\n");
        WriteFile("grp/pointer", "0\r\n");
        WriteFile("grp/mailto", "To: G From: N Reply-To: P\r\nR1\r\n");
        WriteFile("grp/1", "Subject: s\r\n\r\nb\r\n");
        const int other = open((workDir / c.held).c_str(), O_RDONLY | O_DIRECTORY);
        ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
        EXPECT_EQ(RunSpoolsend(""), exit_status::kAnotherRun);
        close(other);
        ReleaseRunLocks();
        EXPECT_EQ(Rows(), (Lines{c.line}));
        EXPECT_EQ(serial.sent, "");
        EXPECT_TRUE(Exists("spool/M0001.OUT"));
        EXPECT_TRUE(Exists("nos/mqueue/12.txt"));
        EXPECT_TRUE(Exists("nos/mqueue/20.wrk"));
        EXPECT_FALSE(Exists("nos/mqueue/2.txt"));
        EXPECT_EQ(ReadFile("grp/pointer"), "0\r\n");
    }
}

// A job that NOS has locked is passed over with a line naming its lock and
// stays; the exit status does not change. A ".txt" that NOS has only just
// created is empty, and locked: it is told as locked. The lock is named as
// the host spells it ("9.LCK"), and a name from outside reaches the screen
// in its printable form. The job being sent is locked by the run itself,
// and its lock goes with it.
TEST_F(RunTest, LockedQueueJobIsPassedOverAndTheSentJobIsLockedWhileItGoes) {
    Configure("ka9q=nos\r\n");
    WriteFile("nos/mqueue/7.wrk", "origin\r\njo@a\r\nann@b\r\n");
    WriteFile("nos/mqueue/7.txt", "To: ann@b\r\n\r\nlocked\r\n");
    WriteFile("nos/mqueue/7.lck", "");
    WriteFile("nos/mqueue/9.txt", "");
    WriteFile("nos/mqueue/9.LCK", "");
    WriteFile("nos/mqueue/3\x1b[2J.txt", "To: ann@b\r\n\r\nlocked\r\n");
    WriteFile("nos/mqueue/3\x1b[2J.lck", "");
    WriteFile("nos/mqueue/12.wrk", "origin\r\njo@a\r\nbob@c\r\n");
    WriteFile("nos/mqueue/12.txt", "To: bob@c\r\n\r\nfree\r\n");
    Serve({"250 hello"});
    Serve(kDelivery);
    Serve({"221 bye"});
    bool lockedWhileSent = false;
    serial.onSend = [this, &lockedWhileSent, serve = serial.onSend](FakeSerialPort& port) {
        serve(port);
        if (!commands.empty() && commands.back() == "DATA" && Exists("nos/mqueue/12.lck"))
            lockedWhileSent = true;
    };
    EXPECT_EQ(RunSpoolsend(""), exit_status::kOk);
    EXPECT_TRUE(lockedWhileSent);
    EXPECT_FALSE(Exists("nos/mqueue/12.lck"));
    EXPECT_FALSE(Exists("nos/mqueue/12.txt"));
    EXPECT_TRUE(Exists("nos/mqueue/7.txt"));
    EXPECT_TRUE(Exists("nos/mqueue/7.wrk"));
    EXPECT_TRUE(Exists("nos/mqueue/7.lck"));
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "RCPT TO:<ann@b>"), 0);
    for (const char* line :
         {"Passing over locked queue job nos\\mqueue\\7.txt, locked by nos\\mqueue\\7.lck\n",
          "Passing over locked queue job nos\\mqueue\\9.txt, locked by nos\\mqueue\\9.LCK\n",
          "Passing over locked queue job nos\\mqueue\\3^[[2J.txt, locked by "
          "nos\\mqueue\\3^[[2J.lck\n"}) {
        EXPECT_NE(terminal.transcript.find(line), std::string::npos) << line << terminal.transcript;
    }
    EXPECT_EQ(terminal.transcript.find("empty"), std::string::npos) << terminal.transcript;
    EXPECT_EQ(terminal.transcript.find('\x1b'), std::string::npos);
    EXPECT_TRUE(Exists("nos/mqueue/9.txt"));
    EXPECT_EQ(terminal.exitLine, "0 (1 item delivered, 3 passed over)");
    for (const char* line :
         {"7.txt: size=21, status=skipped (locked)", "9.txt: size=0, status=skipped (locked)",
          "3^[[2J.txt: size=21, status=skipped (locked)"}) {
        EXPECT_EQ(std::count(systemLog.lines.begin(), systemLog.lines.end(), line), 1) << line;
    }
}

// On a file system without hard links, a run killed between the exclusive
// create of the job's send lock and its marker leaves the lock empty, as
// NOS's are, beside the lock's intent record. The listing tells it as
// stale, and the next run clears it and sends the job once.
TEST_F(RunTest, SendLockOfARunKilledBeforeItsMarkerIsClearedByTheNextRun) {
    Configure("ka9q=nos\r\n");
    WriteFile("nos/mqueue/12.wrk", "origin\r\njo@a\r\nbob@c\r\n");
    WriteFile("nos/mqueue/12.txt", "To: bob@c\r\n\r\nfree\r\n");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Serve({"250 hello"});
        placement.withoutRenameFlagOrLinks = true;
        placement.afterLockCreated = [](const std::string&) { _exit(0); };
        RunSpoolsend("");
        _exit(1);   // the kill did not come
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the kill did not come";
    EXPECT_EQ(ReadFile("nos/mqueue/12.lck"), "");
    EXPECT_TRUE(Exists("nos/mqueue/.spoolsend.12.lck.intent"));

    EXPECT_EQ(ListSpool(""), 0);
    EXPECT_NE(terminal.transcript.find("stale lock, the next run clears it"), std::string::npos)
        << terminal.transcript;
    placement.withoutRenameFlagOrLinks = true;
    Serve({"250 hello"});
    Serve(kDelivery);
    Serve({"221 bye"});
    EXPECT_EQ(RunSpoolsend(""), exit_status::kOk);
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "DATA"), 1);
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "RCPT TO:<bob@c>"), 1);
    EXPECT_FALSE(Exists("nos/mqueue/12.txt"));
    EXPECT_FALSE(Exists("nos/mqueue/12.lck"));
    EXPECT_FALSE(Exists("nos/mqueue/.spoolsend.12.lck.intent"));
    EXPECT_EQ(terminal.exitLine, "0 (1 item delivered)");
}

// A plain spool file modified less than two seconds before the clock may
// still be in a mail program's hands: it is passed over with a notice and
// the status stays as it is. A time more than two seconds ahead of the
// clock is a wrong clock, not a writer. A queue job is written under its
// lock, so its age does not matter.
TEST_F(RunTest, ItemChangedLessThanTwoSecondsAgoIsLeftForTheNextRun) {
    struct Case {
        const char* name;
        const char* config;
        double modified;   // seconds from the clock's now
        bool sent;
    };
    const Case kCases[] = {
        {"just written", "", 0, false},
        {"1.9 s ago", "", -1.9, false},
        {"2 s ago", "", -2, true},
        {"1.9 s ahead", "", 1.9, false},
        {"2 s ahead", "", 2, true},
        {"an hour ahead", "", 3600, true},
        {"queue job just written", "ka9q=nos\r\n", 0, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        StartCase();
        serial.received = "220 ready\r\n";
        Configure(c.config);
        const bool queue = c.config[0] != '\0';
        const std::string item = queue ? "nos/mqueue/12.txt" : "spool/M0001.OUT";
        if (queue) WriteFile("nos/mqueue/12.wrk", "origin\r\njo@a\r\na\r\n");
        WriteFile(item, Message("a"));
        SetModified(item, c.modified);
        Serve({"250 hello"});
        if (c.sent) Serve(kDelivery);
        Serve({"221 bye"});
        EXPECT_EQ(RunSpoolsend(""), exit_status::kOk);
        EXPECT_EQ(Exists(item), !c.sent);
        EXPECT_EQ(std::count(commands.begin(), commands.end(), "DATA"), c.sent ? 1 : 0);
        if (c.sent) continue;
        EXPECT_EQ(Rows()[2],
                  "Passing over spool\\M0001.OUT: being written (changed less than 2 "
                  "seconds ago)");
        EXPECT_EQ(terminal.exitLine, "0 (1 item passed over)");
        EXPECT_EQ(systemLog.lines[1],
                  "M0001.OUT: size=" + std::to_string(Message("a").size()) +
                      ", status=skipped (being written (changed less than 2 seconds ago))");
    }
}

// A writer that goes on while the item is sent: the server has what stood
// when it was opened, the file more, so it is not deleted. The same for a
// file put in its place meanwhile with the same size and time. The run
// goes on with the next item and ends with 69.
TEST_F(RunTest, ItemChangedWhileItWasSentIsNotDeleted) {
    enum Change { kAppended, kReplaced };
    for (const Change change : {kAppended, kReplaced}) {
        SCOPED_TRACE(change == kAppended ? "appended to" : "replaced");
        StartCase();
        serial.received = "220 ready\r\n";
        Configure();
        const Lines names = SpoolInOrder("spool", {Message("a"), Message("b")});
        Serve({"250 hello"});
        Serve(kDelivery);
        Serve(kDelivery);
        Serve({"221 bye"});
        const std::string first = "spool/" + names[0];
        bool changed = false;
        serial.onSend = [&, serve = serial.onSend](FakeSerialPort& port) {
            serve(port);
            if (changed || commands.empty() || commands.back() != "DATA") return;
            changed = true;
            if (change == kAppended) {
                std::ofstream(workDir / first, std::ios::app) << "the rest\r\n";
                return;
            }
            WriteFile("spool/new", Message("a"));
            std::filesystem::rename(workDir / "spool/new", workDir / first);
        };
        const std::string kept = ReadFile(first);
        EXPECT_EQ(RunSpoolsend(""), exit_status::kItemRefused);
        EXPECT_TRUE(Exists(first));
        EXPECT_FALSE(Exists("spool/" + names[1]));
        EXPECT_NE(terminal.transcript.find("250 stored\nNot deleting spool\\" + names[0] +
                                           ": it changed while it was sent; the next run sends "
                                           "it again\nSending: " +
                                           names[1]),
                  std::string::npos)
            << terminal.transcript;
        EXPECT_EQ(terminal.exitLine, "69 (1 item not delivered, 1 delivered)");
        EXPECT_EQ(systemLog.lines[1],
                  names[0] +
                      ": from=<me@example.org>, to=<a>, size=" + std::to_string(kept.size()) +
                      ", status=sent (250 stored; not deleted: it changed while it was sent)");
    }
}

// An item this run could not delete once sent (another user's file in a
// directory with the sticky bit), or a queue job whose ".wrk" file it could
// not delete, would go out again on every run: it is passed over before
// anything is sent for it, and the status is 69.
TEST_F(RunTest, ItemThatCouldNotBeDeletedIsPassedOverBeforeItIsSent) {
    struct Case {
        const char* name;
        const char* config;
        const char* undeletable;
        const char* notice;
    };
    const Case kCases[] = {
        {"plain item", "", "spool/M0001.OUT",
         "Passing over spool\\M0001.OUT: this run could not delete it: it belongs to user 65534 "
         "and its directory has the sticky bit"},
        {"queue job's envelope", "ka9q=nos\r\n", "nos/mqueue/12.wrk",
         "Passing over nos\\mqueue\\12.txt: this run could not delete it: 12.wrk: it belongs to "
         "user 65534 and its directory has the sticky bit"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        StartCase();
        serial.received = "220 ready\r\n";
        Configure(c.config);
        WriteFile("spool/M0001.OUT", Message("a"));
        WriteFile("nos/mqueue/12.wrk", "origin\r\njo@a\r\na\r\n");
        WriteFile("nos/mqueue/12.txt", Message("a"));
        inspection.undeletableName = c.undeletable;
        Serve({"250 hello", "221 bye"});
        EXPECT_EQ(RunSpoolsend(""), exit_status::kItemRefused);
        EXPECT_TRUE(Exists(c.undeletable));
        EXPECT_EQ(commands, (Lines{"HELO test.example", "QUIT"}));
        EXPECT_EQ(Rows()[2], c.notice);
        EXPECT_EQ(terminal.exitLine, "69 (1 item not delivered)");
        EXPECT_NE(systemLog.lines[1].find("status=not sent (this run could not delete it: "),
                  std::string::npos)
            << systemLog.lines[1];
    }
}

// What killed runs left in the queue goes before the gateway and the spool
// loop: the run's own temporaries and job locks, and envelopes whose message
// is gone. Another program's lock, and the envelope it guards, stay.
TEST_F(RunTest, LeftoversOfKilledRunsAreClearedAndOthersFilesKept) {
    Configure("ka9q=nos\r\n");
    WriteFile("nos/mqueue/sequence.seq", "16\r\n");
    std::string marker;
    {
        LockFile lock;
        ASSERT_TRUE(lock.Take("nos\\mqueue\\99.lck"));
        marker = ReadFile("nos/mqueue/99.lck");
    }
    WriteFile("nos/mqueue/12.wrk", "origin\r\njo@a\r\nbob@c\r\n");
    WriteFile("nos/mqueue/12.txt", "To: bob@c\r\n\r\nfree\r\n");
    WriteFile("nos/mqueue/12.lck", marker);                         // a killed run's
    WriteFile("nos/mqueue/14.WRK", "origin\r\njo@a\r\n");           // its .txt deleted
    WriteFile("nos/mqueue/22.wrk", "origin\r\njo@a\r\ncy@d\r\n");   // whole, from DOS
    WriteFile("nos/mqueue/22.TXT", "To: cy@d\r\n\r\nupper\r\n");
    WriteFile("nos/mqueue/16.wrk", "origin\r\njo@a\r\n");   // NOS writes it
    WriteFile("nos/mqueue/16.lck", "");
    WriteFile("nos/mqueue/.spoolsend.4242.1.tmp", "half");
    Serve({"250 hello"});
    Serve(kDelivery);
    Serve(kDelivery);
    Serve({"221 bye"});
    EXPECT_EQ(RunSpoolsend(""), exit_status::kOk);
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(workDir / "nos/mqueue")) {
        left.push_back(entry.path().filename().string());
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (Lines{"16.lck", "16.wrk", "sequence.seq"}));
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "RCPT TO:<bob@c>"), 1);
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "RCPT TO:<cy@d>"), 1);
}

}   // namespace
