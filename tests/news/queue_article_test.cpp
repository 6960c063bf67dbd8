#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/failure.h"
#include "base/fatal_error.h"
#include "console/console.h"
#include "console/error_screen.h"
#include "news/queue_article.h"
#include "news/queue_job.h"
#include "news_tree.h"
#include "platform/files/locks.h"
#include "spool/ka9q_queue.h"
#include "spool/queue_leftovers.h"

using QueueArticleTest = NewsTreeTest;
using Names = std::vector<std::string>;

namespace {

// The number the next job gets, from a fresh listing of the queue.
std::int32_t NextJobNumber() {
    QueueNumbers numbers = ListNumbersInUse();
    return TakeJobNumber(numbers);
}

}   // namespace

TEST_F(QueueArticleTest, WritesSequenceEnvelopeAndMessage) {
    WriteFile("grp/mailto", "To: G From: N Reply-To: P\r\nTo:R1\r\nR2\r\n");
    WriteFile("grp/7",
              "Path: host!user\r\nNewsgroups: local.test\r\nFrom: u@h\r\nSubject: hello\r\n"
              " continued\r\nLines: 1\r\n\r\nbody line\r\n");
    QueueArticle("grp", "7");
    EXPECT_EQ(QueueNames(), (Names{"2.txt", "2.wrk", "sequence.seq"}));
    EXPECT_EQ(Visible(Queued("sequence.seq")), "2<CR><LF>");
    EXPECT_EQ(Visible(Queued("2.wrk")), "N<CR><LF>me@host<CR><LF>R1<CR><LF>R2<CR><LF>");
    EXPECT_EQ(Visible(Queued("2.txt")),
              Visible("To: G\r\nFrom: N\r\nReply-To: P\r\nSubject: hello\r\n continued\r\n"
                      "\r\nbody line\r\n"));
}

TEST_F(QueueArticleTest, EnvelopeTakesEveryRecipientLine) {
    WriteFile("grp/mailto", "To: G From: N Reply-To:\nTo: a@x\n\n   \n  To: b@x  \nc@x");
    WriteFile("grp/1", "Subject: s\n\nb\n");
    QueueArticle("grp", "1");
    EXPECT_EQ(Visible(Queued("2.wrk")), Visible("N\r\nme@host\r\na@x\r\nb@x\r\nc@x\r\n"));
    // Lines read with LF alone are written with CR LF like every other.
    EXPECT_EQ(Visible(Queued("2.txt")), Visible("To: G\r\nFrom: N\r\nSubject: s\r\n\r\nb\r\n"));
}

TEST_F(QueueArticleTest, MailtoWithOnlyItsAddressLineGivesTwoEnvelopeLines) {
    WriteFile("grp/mailto", kAddressLine);
    WriteFile("grp/1", "Subject: s\r\n\r\n");
    QueueArticle("grp", "1");
    EXPECT_EQ(Visible(Queued("2.wrk")), "N<CR><LF>me@host<CR><LF>");
}

TEST_F(QueueArticleTest, JobNumberIsTwoAboveTheHighestAndNeverAnExistingJob) {
    struct Case {
        const char* name;
        Names existing;
        int number;
    };
    const Case kCases[] = {
        {"empty queue", {}, 2},
        {"two jobs", {"2.wrk", "2.txt", "7.wrk", "7.txt"}, 9},
        {"a name that is no number counts 0", {"abc.wrk"}, 2},
        {"upper case and leading zeros", {"0012.WRK"}, 14},
        {"negative numbers count below 0", {"-3.wrk"}, 2},
        {"every job file's name counts", {"5.wrk", "20.txt"}, 22},
        {"a lock counts", {"2.wrk", "2.txt", "31.lck"}, 33},
        {"a .txt without its .wrk is not replaced", {"2.txt"}, 4},
        {"passes over every existing job", {"2.wrk", "4.TXT", "6.txt"}, 8},
        {"past 16 bits", {"40000.wrk", "40000.txt"}, 40002},
        {"the last eight-digit number", {"99999997.wrk"}, 99999999},
        {"nine digits are no 8.3 name", {"2.wrk", "100000000.wrk"}, 4},
        {"a job another program is writing", {"2.lck"}, 4},
        {"its lock and half its files", {"2.wrk", "4.txt", "6.LCK"}, 8},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        StartCase();
        for (const std::string& name : c.existing) WriteFile(kQueue + name, "x\r\n");
        EXPECT_EQ(NextJobNumber(), c.number);
    }
}

// sequence.seq holds the last number a KA9Q station gave out; it counts
// like a job file's name, so a job the station sent and deleted already
// never has its number given out again.
TEST_F(QueueArticleTest, SequenceFileCountsAsANumberInUse) {
    struct Case {
        const char* name;
        std::string sequence;
        Names existing;
        int number;
    };
    const Case kCases[] = {
        {"with a line end", "500\r\n", {"2.wrk"}, 502},
        {"without a line end", "500", {}, 502},
        {"LF alone", "7\n", {}, 9},
        {"lower than a job", "3\r\n", {"10.wrk"}, 12},
        {"empty", "", {"4.txt"}, 6},
        {"no number in it", "x\r\n", {}, 2},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        StartCase();
        WriteFile(std::string(kQueue) + "sequence.seq", c.sequence);
        for (const std::string& name : c.existing) WriteFile(kQueue + name, "x\r\n");
        EXPECT_EQ(NextJobNumber(), c.number);
    }
}

// Another writer that takes a name between the listing and the placing
// keeps its file: the job goes to the next number, and sequence.seq never
// goes below a number another writer put there.
TEST_F(QueueArticleTest, NameTakenMeanwhileIsNeverReplaced) {
    struct Case {
        const char* name;
        const char* takenName;
        Names names;
        int sequence;
    };
    const Case kCases[] = {
        {"envelope name taken", "2.wrk", {"2.wrk", "4.txt", "4.wrk", "sequence.seq"}, 4},
        // The envelope already placed is taken back: it must not pair with
        // the other writer's message.
        {"message name taken", "2.txt", {"2.txt", "4.txt", "4.wrk", "sequence.seq"}, 4},
        {"sequence raised", "sequence.seq", {"2.txt", "2.wrk", "sequence.seq"}, 50},
    };
    // Also where the name is taken by an exclusive create (FAT, exFAT).
    for (const auto& [c, fatLike] :
         {std::pair{kCases[0], false}, std::pair{kCases[1], false}, std::pair{kCases[2], false},
          std::pair{kCases[0], true}, std::pair{kCases[1], true}, std::pair{kCases[2], true}}) {
        SCOPED_TRACE(std::string(c.name) + (fatLike ? ", no rename flag or links" : ""));
        StartCase();
        placement.withoutRenameFlagOrLinks = fatLike;
        WriteFile("grp/mailto", kAddressLine);
        WriteFile("grp/1", "Subject: s\r\n\r\n");
        const std::string taken = c.takenName;
        const std::string other = taken == "sequence.seq" ? "50\r\n" : "other\r\n";
        placement.beforePlace = [&, done = false](const std::string&) mutable {
            if (!std::exchange(done, true)) WriteFile(kQueue + taken, other);
        };
        QueueArticle("grp", "1");
        EXPECT_EQ(QueueNames(), c.names);
        EXPECT_EQ(Queued(taken), other);
        EXPECT_EQ(Queued("sequence.seq"), std::to_string(c.sequence) + "\r\n");
        const std::string job = c.sequence == 4 ? "4" : "2";
        EXPECT_NE(Queued(job + ".txt").find("Subject: s\r\n"), std::string::npos);
        EXPECT_EQ(Queued(job + ".wrk"), "N\r\nme@host\r\n");
    }
}

// An empty job file ends no listing: every job file after it still counts,
// so the new job cannot take the number of one listed later.
TEST_F(QueueArticleTest, EmptyJobFilesCountForTheNumber) {
    for (int number = 2; number <= 40; number += 2) {
        WriteFile(std::string(kQueue) + std::to_string(number) + ".wrk",
                  number % 4 == 0 ? "" : "x\r\n");
    }
    WriteFile(std::string(kQueue) + "99.wrk", "");
    EXPECT_EQ(NextJobNumber(), 101);
}

// Only regular files are job files, as for the directory search: a link to
// one counts, a directory or a dangling link with a job's name does not.
TEST_F(QueueArticleTest, OnlyRegularFilesCountAsJobFiles) {
    namespace fs = std::filesystem;
    WriteFile(std::string(kQueue) + "4.wrk", "x\r\n");
    fs::create_directories(workDir / kQueue / "30.wrk");
    fs::create_symlink("missing.wrk", workDir / kQueue / "40.wrk");
    EXPECT_EQ(NextJobNumber(), 6);
    WriteFile("elsewhere/job", "x\r\n");
    fs::create_symlink(workDir / "elsewhere/job", workDir / kQueue / "12.wrk");
    EXPECT_EQ(NextJobNumber(), 14);
    // Nor is a number free when something that is no job holds one of its
    // names: the files could not be renamed onto a directory, and would
    // replace a link.
    fs::create_directories(workDir / kQueue / "14.TXT");
    fs::create_symlink("missing.wrk", workDir / kQueue / "16.wrk");
    EXPECT_EQ(NextJobNumber(), 18);
}

TEST_F(QueueArticleTest, SuccessiveArticlesTakeNumbersTwoApart) {
    WriteFile("grp/mailto", kAddressLine);
    for (int article = 1; article <= 3; ++article) {
        WriteFile("grp/" + std::to_string(article),
                  "Subject: " + std::to_string(article) + "\r\n\r\n");
        QueueArticle("grp", std::to_string(article));
    }
    EXPECT_EQ(QueueNames(),
              (Names{"2.txt", "2.wrk", "4.txt", "4.wrk", "6.txt", "6.wrk", "sequence.seq"}));
    EXPECT_EQ(Queued("sequence.seq"), "6\r\n");
    EXPECT_NE(Queued("6.txt").find("Subject: 3\r\n"), std::string::npos);
}

TEST_F(QueueArticleTest, JobNumberPastTheLastStopsNamingTheFile) {
    struct Case {
        const char* name;
        Names existing;
        const char* named;
    };
    const Case kCases[] = {
        {"highest is 99999998", {"99999998.wrk"}, "99999998.wrk"},
        {"highest is 99999999", {"99999999.wrk"}, "99999999.wrk"},
        {"the free numbers run out",
         {"99999995.wrk", "99999997.txt", "99999999.wrk"},
         "99999999.wrk"},
        {"the last free number is taken by a .txt",
         {"99999994.wrk", "99999996.txt", "99999998.txt"},
         "99999998.txt"},
        {"the sequence is at the end", {"2.wrk", "sequence.seq"}, "sequence.seq"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        StartCase();
        WriteFile("grp/mailto", kAddressLine);
        WriteFile("grp/1", "Subject: s\r\n\r\n");
        for (const std::string& name : c.existing) {
            WriteFile(kQueue + name, name == "sequence.seq" ? "99999999" : "x\r\n");
        }
        try {
            QueueArticle("grp", "1");
            ADD_FAILURE() << "no error";
        } catch (const UnexpectedError& error) {
            EXPECT_NE(std::string(error.what()).find(std::string("nos\\mqueue\\") + c.named),
                      std::string::npos)
                << error.what();
        }
        Names unchanged = c.existing;
        std::sort(unchanged.begin(), unchanged.end());
        EXPECT_EQ(QueueNames(), unchanged);
    }
}

TEST_F(QueueArticleTest, BadAddressLineEndsWithErrorFourBeforeAnythingIsWritten) {
    struct Case {
        const char* name;
        std::string mailto;
    };
    const Case kCases[] = {
        {"no To:", "From: N Reply-To: P\r\nR1\r\n"},
        {"To: only inside Reply-To:", "to: G From: N Reply-To: P\r\nR1\r\n"},
        {"blank before To:", " To: G From: N Reply-To: P\r\n"},
        {"empty To value", "To: From: N Reply-To: P\r\n"},
        {"empty From value", "To: G From: Reply-To: P\r\n"},
        {"no address line at all", std::string("\0\0\x1a", 3)},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        StartCase();
        WriteFile("grp/1", "Subject: s\r\n\r\n");
        WriteFile(std::string(kQueue) + "2.wrk", "x\r\n");
        WriteFile("grp/mailto", c.mailto);
        EXPECT_EQ(ExpectEnd([] { QueueArticle("grp", "1"); }), exit_status::kMailtoSyntax);
        EXPECT_NE(terminal.Screen().find(FatalErrorEntryOf(FatalError::kMailtoSyntax).message),
                  std::string::npos);
        EXPECT_EQ(QueueNames(), (Names{"2.wrk"}));
    }
}

TEST_F(QueueArticleTest, EmptyArticleGivesNoJob) {
    // Nothing, the DOS end mark only, NUL bytes only: nothing to mail. (A
    // Ctrl-Z with text after it is text, and gives a job.)
    for (const std::string& contents :
         {std::string(), std::string("\x1a\r\n \x1a"), std::string("\0\0\0", 3)}) {
        SCOPED_TRACE(Visible(contents));
        StartCase();
        WriteFile("grp/mailto", kAddressLine);
        WriteFile("grp/1", contents);
        QueueArticle("grp", "1");
        EXPECT_EQ(QueueNames(), Names{});
    }
}

TEST_F(QueueArticleTest, MissingQueueDirectoryRaises) {
    std::filesystem::remove_all(workDir / "nos");
    WriteFile("grp/mailto", kAddressLine);
    WriteFile("grp/1", "Subject: s\r\n\r\n");
    EXPECT_THROW(QueueArticle("grp", "1"), UnexpectedError);
}

// The directory search takes patterns of at most 127 characters; a queue
// that cannot be listed must not look empty.
TEST_F(QueueArticleTest, QueueTooLongToListRaisesInsteadOfTakingNumberTwo) {
    settings.ka9q = std::string(120, 'r');
    std::filesystem::create_directories(workDir / settings.ka9q / "mqueue");
    WriteFile(settings.ka9q + "/mqueue/2.txt", "x\r\n");
    EXPECT_THROW(NextJobNumber(), UnexpectedError);
    EXPECT_EQ(ReadFile(settings.ka9q + "/mqueue/2.txt"), "x\r\n");
}

// The gateway writes a job under its lock, as NOS does: another program
// never sees half a job unlocked, and a lock that NOS holds keeps its number.
TEST_F(QueueArticleTest, AJobIsWrittenUnderItsLockAndNeverUnderAnothersLock) {
    WriteFile("grp/mailto", kAddressLine);
    WriteFile("grp/1", "Subject: s\r\n\r\nb\r\n");
    WriteFile(std::string(kQueue) + "2.lck", "");
    QueueArticle("grp", "1");
    EXPECT_EQ(QueueNames(), (Names{"2.lck", "4.txt", "4.wrk", "sequence.seq"}));
    EXPECT_EQ(Queued("2.lck"), "");
    // While the job's files are put in place, its lock stands beside them.
    std::vector<std::string> locked;
    placement.beforePlace = [&](const std::string& to) {
        locked.push_back(to.substr(to.rfind('/') + 1) +
                         (Exists(std::string(kQueue) + "6.lck") ? " locked" : ""));
    };
    EXPECT_EQ(QueueArticle("grp", "1"), 6);
    EXPECT_EQ(locked, (std::vector<std::string>{"6.wrk locked", "6.txt locked"}));
    EXPECT_FALSE(Exists(std::string(kQueue) + "6.lck"));
}

// Where the file system has neither RENAME_NOREPLACE nor hard links (FAT,
// exFAT, some FUSE mounts), a job's names are taken by exclusive creates
// under its lock, and the finished files renamed over them: the job is
// whole under its names, with nothing left beside it.
TEST_F(QueueArticleTest, WithoutRenameFlagOrLinksAJobIsPlacedByExclusiveCreate) {
    placement.withoutRenameFlagOrLinks = true;
    WriteFile("grp/mailto", std::string(kAddressLine) + "R1\r\n");
    WriteFile("grp/1", "Path: p\r\nSubject: s\r\n\r\nbody\r\n");
    std::vector<std::string> locked;
    placement.beforePlace = [&](const std::string& to) {
        locked.push_back(to.substr(to.rfind('/') + 1) +
                         (Exists(std::string(kQueue) + "2.lck") ? " locked" : ""));
    };
    EXPECT_EQ(QueueArticle("grp", "1"), 2);
    EXPECT_EQ(locked, (std::vector<std::string>{"2.wrk locked", "2.txt locked"}));
    EXPECT_EQ(QueueNames(), (Names{"2.txt", "2.wrk", "sequence.seq"}));
    EXPECT_EQ(Visible(Queued("2.txt")),
              Visible("To: G\r\nFrom: N\r\nReply-To: P\r\nSubject: s\r\n\r\nbody\r\n"));
    EXPECT_EQ(Queued("2.wrk"), "N\r\nme@host\r\nR1\r\n");
}

// A run killed between taking a name by exclusive create and renaming the
// job's file over it leaves an empty file under the name beside its own
// stale lock. The next run's clearing takes that name back (and an envelope
// left alone by it); whole jobs, and anything under another program's
// lock, stay.
TEST_F(QueueArticleTest, EmptyNameLeftByAKilledPlacementIsCleared) {
    std::string marker;
    {
        LockFile own;
        ASSERT_TRUE(own.Take(std::string(kQueue) + "0.lck"));
        marker = ReadFile(std::string(kQueue) + "0.lck");
    }
    const auto write = [&](const std::string& name, const std::string& bytes) {
        WriteFile(kQueue + name, bytes);
    };
    // Killed while placing the message, and while placing the envelope.
    write("4.lck", marker), write("4.wrk", "N\r\nme@host\r\n"), write("4.txt", "");
    write("6.lck", marker), write("6.wrk", "");
    // Killed while sending a whole job: it stays for the next delivery.
    write("8.lck", marker), write("8.wrk", "N\r\nme@host\r\n"), write("8.txt", "m\r\n");
    // A job NOS is writing under its own lock, and an empty job of its own.
    write("10.lck", ""), write("10.txt", "");
    write("12.wrk", "N\r\nme@host\r\n"), write("12.txt", "");
    ClearQueueLeftovers();
    EXPECT_EQ(QueueNames(), (Names{"10.lck", "10.txt", "12.txt", "12.wrk", "8.txt", "8.wrk"}));
}

// The batch's listing of the queue saw every spelling of every name there,
// so a job's names under a number it showed free are not looked up again
// spelling by spelling (9 looks for each of the ".wrk", ".txt" and ".lck"):
// a job costs one look at its directory for each of its files, however
// many articles the batch holds. Jobs in upper case still keep their
// numbers, and each new job stands whole under its own.
TEST_F(QueueArticleTest, ABatchLooksUpNoSpellingOfItsJobNames) {
    const auto queueBatch = [&](int articles) {
        StartCase();
        for (const char* name : {"2.WRK", "2.TXT", "4.Txt", "6.LCK"}) {
            WriteFile(kQueue + std::string(name), "x\r\n");
        }
        WriteFile("grp/mailto", kAddressLine);
        for (int article = 1; article <= articles; ++article) {
            WriteFile("grp/" + std::to_string(article), "Subject: s\r\n\r\nb\r\n");
        }
        QueueBatch batch = StartQueueBatch();
        lookup.looked.clear();
        for (int article = 1; article <= articles; ++article) {
            EXPECT_TRUE(QueueArticle("grp", std::to_string(article), batch));
        }
        std::vector<std::int32_t> expected;
        for (int article = 1; article <= articles; ++article) expected.push_back(6 + 2 * article);
        EXPECT_EQ(PlaceQueueJobs(batch), expected);
        EXPECT_EQ(Queued(std::to_string(expected.back()) + ".wrk"), "N\r\nme@host\r\n");
        EXPECT_EQ(Queued("6.LCK"), "x\r\n");
        return lookup.looked;
    };
    const std::vector<std::string> one = queueBatch(1);
    const std::vector<std::string> eleven = queueBatch(11);
    for (const std::string& path : eleven) {
        const std::string name = path.substr(path.find_last_of('/') + 1);
        EXPECT_EQ(PlainJobNumber(name), -1) << path;
    }
    EXPECT_LE(eleven.size() - one.size(), 10u * 3) << ::testing::PrintToString(eleven);
}
