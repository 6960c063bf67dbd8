#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "base/failure.h"
#include "base/fatal_error.h"
#include "news/batch_record.h"
#include "news/news_gateway.h"
#include "news/newsgroup_scan.h"
#include "news/queue_job.h"
#include "news_tree.h"
#include "spool/queue_leftovers.h"

using NewsgroupScanTest = NewsTreeTest;
using Names = std::vector<std::string>;

TEST(LocalGroupDirectory, TakesLocalGroupsWithADirectoryAfterBlanks) {
    struct Case {
        const char* line;
        bool taken;
        const char* directory;
    };
    const Case kCases[] = {
        {"local.test /var/news/test", true, "/var/news/test"},
        {"local.test     dir   third field", true, "dir"},
        {"local.test dir\tx", true, "dir\tx"},
        {"local. d", true, "d"},
        {"local.test\tdir", false, ""},
        {"local.test", false, ""},
        {"local.test   ", false, ""},
        {"Local.test dir", false, ""},
        {"LOCAL.test dir", false, ""},
        {" local.test dir", false, ""},
        {"comp.lang.c dir", false, ""},
        {"", false, ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(Visible(c.line));
        std::string directory;
        EXPECT_EQ(LocalGroupDirectory(c.line, directory), c.taken);
        EXPECT_EQ(directory, c.directory);
    }
}

TEST(FirstNewArticle, AddsOneAndRoundsHalvesToEven) {
    struct Case {
        const char* line;
        int first;
    };
    const Case kCases[] = {
        {"41", 42},
        {"0041", 42},
        {"  7", 8},
        {"\t7 junk", 8},
        {"not a number", 1},
        {"", 1},
        {"17.6", 19},
        {"16.5", 18},
        {"17.5", 18},
        {"-5", -4},
        {"32767", 32768},
        {"40000", 40001},
        {"-32770", -32769},
        {"2147483646", 2147483647},
        {"-2147483647", -2147483646},
        {"-2147483648", -2147483647},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(Visible(c.line));
        EXPECT_EQ(FirstNewArticle(c.line, "g\\pointer"), c.first);
    }
}

TEST(FirstNewArticle, PastThe32BitNumbersRaisesNamingThePointer) {
    for (const char* line : {"2147483647", "2147483646.5", "1e400", "-2147483649", "-1e400"}) {
        SCOPED_TRACE(line);
        try {
            FirstNewArticle(line, "news\\g\\pointer");
            ADD_FAILURE() << "no error";
        } catch (const UnexpectedError& error) {
            EXPECT_NE(std::string(error.what()).find("news\\g\\pointer"), std::string::npos);
        }
    }
}

TEST_F(NewsgroupScanTest, QueuesNewArticlesInOrderUpToTheFirstMissing) {
    NewsPointer("local.test grp\r\n");
    Group("grp", "41\r\n");
    for (int article : {40, 41, 42, 43, 44, 46}) Article("grp", article, std::to_string(article));
    ScanLocalNewsgroups();
    EXPECT_EQ(QueueNames(),
              (Names{"2.txt", "2.wrk", "4.txt", "4.wrk", "6.txt", "6.wrk", "sequence.seq"}));
    EXPECT_EQ(Visible(Queued("2.txt")),
              Visible("To: G\r\nFrom: N\r\nReply-To: P\r\nSubject: 42\r\n\r\nbody 42\r\n"));
    EXPECT_NE(Queued("4.txt").find("Subject: 43\r\n"), std::string::npos);
    EXPECT_NE(Queued("6.txt").find("Subject: 44\r\n"), std::string::npos);
    EXPECT_EQ(Visible(Queued("6.wrk")), "N<CR><LF>me@host<CR><LF>R1<CR><LF>");
    EXPECT_EQ(ReadFile("grp/pointer"), "44\r\n");
    EXPECT_EQ(systemLog.lines, (Names{"local.test article 42: queued as job 2 for 1 recipient",
                                      "local.test article 43: queued as job 4 for 1 recipient",
                                      "local.test article 44: queued as job 6 for 1 recipient"}));

    // The next run starts after the pointer; the gap still holds it there.
    ScanLocalNewsgroups();
    EXPECT_EQ(QueueNames().size(), 7u);
    EXPECT_EQ(ReadFile("grp/pointer"), "44\r\n");
    Article("grp", 45, "45");
    ScanLocalNewsgroups();
    EXPECT_NE(Queued("8.txt").find("Subject: 45\r\n"), std::string::npos);
    EXPECT_NE(Queued("10.txt").find("Subject: 46\r\n"), std::string::npos);
    EXPECT_EQ(ReadFile("grp/pointer"), "46\r\n");
}

TEST_F(NewsgroupScanTest, RewritesThePointerInPlainFormEveryRun) {
    struct Case {
        const char* pointer;
        const char* rewritten;
    };
    const Case kCases[] = {
        {"0041\r\n", "41\r\n"}, {"  41  \r\nsecond line\r\n", "41\r\n"},
        {"41", "41\r\n"},       {"not a number\r\n", "0\r\n"},
        {"17.6\r\n", "18\r\n"}, {"16.5\r\n", "17\r\n"},
        {"-5\n", "-5\r\n"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(Visible(c.pointer));
        StartCase();
        NewsPointer("local.test grp\r\n");
        Group("grp", c.pointer);
        ScanLocalNewsgroups();
        EXPECT_EQ(Visible(ReadFile("grp/pointer")), Visible(c.rewritten));
        EXPECT_EQ(QueueNames(), Names{});
    }
}

TEST_F(NewsgroupScanTest, PointerNotANumberStartsAtArticleOne) {
    NewsPointer("local.test grp\r\n");
    Group("grp", "none yet\r\n");
    Article("grp", 1, "one");
    ScanLocalNewsgroups();
    EXPECT_NE(Queued("2.txt").find("Subject: one\r\n"), std::string::npos);
    EXPECT_EQ(ReadFile("grp/pointer"), "1\r\n");
}

TEST_F(NewsgroupScanTest, FractionalPointerIsRoundedAfterAddingOne) {
    NewsPointer("local.a ga\r\nlocal.b gb\r\n");
    Group("ga", "17.6\r\n");
    Group("gb", "16.5\r\n");
    for (int article = 17; article <= 19; ++article) {
        Article("ga", article, "a" + std::to_string(article));
        Article("gb", article, "b" + std::to_string(article));
    }
    ScanLocalNewsgroups();
    // ga: 19 only; gb: 18 and 19. Groups are handled in the file's order.
    EXPECT_NE(Queued("2.txt").find("Subject: a19\r\n"), std::string::npos);
    EXPECT_NE(Queued("4.txt").find("Subject: b18\r\n"), std::string::npos);
    EXPECT_NE(Queued("6.txt").find("Subject: b19\r\n"), std::string::npos);
    EXPECT_FALSE(Exists(std::string(kQueue) + "8.txt"));
}

TEST_F(NewsgroupScanTest, SkipsLinesAndGroupsThatDoNotTakePart) {
    NewsPointer(
        "Local.caps gcaps\r\n"
        "local.tab\tgtab\r\n"
        " local.lead glead\r\n"
        "comp.other gother\r\n"
        "local.nomailto gnomailto\r\n"
        "local.emptymailto gemptymailto\r\n"
        "local.nopointer gnopointer\r\n"
        "local.ok    gok   ignored\r\n");
    for (const char* group : {"gcaps", "gtab", "glead", "gother", "gok"}) {
        Group(group, "0041\r\n");
        Article(group, 42, group);
    }
    WriteFile("gnomailto/pointer", "0041\r\n");
    Article("gnomailto", 42, "gnomailto");
    Group("gemptymailto", "0041\r\n", "");
    Article("gemptymailto", 42, "gemptymailto");
    WriteFile("gnopointer/mailto", kAddressLine);
    Article("gnopointer", 42, "gnopointer");
    ScanLocalNewsgroups();
    EXPECT_EQ(QueueNames(), (Names{"2.txt", "2.wrk", "sequence.seq"}));
    EXPECT_NE(Queued("2.txt").find("Subject: gok\r\n"), std::string::npos);
    // Skipped groups keep their pointers as they were.
    for (const char* group : {"gcaps", "gtab", "glead", "gother", "gnomailto", "gemptymailto"}) {
        SCOPED_TRACE(group);
        EXPECT_EQ(ReadFile(std::string(group) + "/pointer"), "0041\r\n");
    }
    EXPECT_EQ(ReadFile("gok/pointer"), "42\r\n");
}

TEST_F(NewsgroupScanTest, DoesNothingWithoutRootOrNewsPointer) {
    Group("grp", "0041\r\n");
    Article("grp", 42, "x");
    ScanLocalNewsgroups();   // no news pointer file
    NewsPointer("");
    ScanLocalNewsgroups();   // an empty one
    settings.ka9q.clear();
    NewsPointer("local.test grp\r\n");
    ScanLocalNewsgroups();   // no root configured
    EXPECT_EQ(QueueNames(), Names{});
    EXPECT_EQ(ReadFile("grp/pointer"), "0041\r\n");
}

// A pointer file below a root too long for the directory search, or a
// group pointer name too long for it, is a failure told in a notice, not a
// gateway or a group without files. The group is left as it was.
TEST_F(NewsgroupScanTest, NamesTooLongToSearchAreToldAndLeaveTheGroup) {
    settings.ka9q = std::string(116, 'r');
    WriteFile(settings.ka9q + "/news/pointer", "local.test grp\r\n");
    Group("grp", "0041\r\n");
    Article("grp", 42, "x");
    EXPECT_TRUE(ScanLocalNewsgroups().groupStopped);
    EXPECT_EQ(ReadFile("grp/pointer"), "0041\r\n");
    EXPECT_EQ(terminal.Screen().rfind(
                  "News gateway stopped: news pointer name too long to be searched: ", 0),
              0u)
        << terminal.Screen();

    // "<group>\pointer" must fit the search's 128 characters.
    for (const std::size_t length : {119u, 120u}) {   // pointer names of 127 and 128
        SCOPED_TRACE(length);
        StartCase();
        const std::string group(length, 'g');
        NewsPointer("local.test " + group + "\r\n");
        Group(group, "41\r\n");
        Article(group, 42, "x");
        const GatewayOutcome outcome = ScanLocalNewsgroups();
        EXPECT_EQ(outcome.groupStopped, length == 120);
        EXPECT_EQ(ReadFile(group + "/pointer"), length == 120 ? "41\r\n" : "42\r\n");
        EXPECT_EQ(terminal.Screen().find("group pointer name too long") != std::string::npos,
                  length == 120);
    }
}

// An article with nothing to mail (no byte, NUL bytes only, the DOS end
// mark only) gets no job, and the pointer moves past it.
TEST_F(NewsgroupScanTest, EmptyArticleIsPassedOver) {
    using namespace std::string_literals;
    for (const std::string& empty : {""s, "\0\0\0"s, "\x1a\r\n"s, "\0\x1a\0"s}) {
        SCOPED_TRACE(Visible(empty));
        StartCase();
        NewsPointer("local.test grp\r\n");
        Group("grp", "41\r\n");
        WriteFile("grp/42", empty);
        Article("grp", 43, "43");
        ScanLocalNewsgroups();
        EXPECT_EQ(QueueNames(), (Names{"2.txt", "2.wrk", "sequence.seq"}));
        EXPECT_NE(Queued("2.txt").find("Subject: 43\r\n"), std::string::npos);
        EXPECT_EQ(ReadFile("grp/pointer"), "43\r\n");
    }
}

// A Ctrl-Z with text after it is text: the article is queued whole, and the
// end mark after its last line is dropped.
TEST_F(NewsgroupScanTest, CtrlZInsideAnArticleIsKept) {
    NewsPointer("local.test grp\r\n");
    Group("grp", "0\r\n");
    WriteFile("grp/1",
              "Path: a!b\r\nSubject: z\r\n\r\nbefore\x1a"
              "after\r\nlast line\r\n\x1a\x1a\r\n");
    ScanLocalNewsgroups();
    EXPECT_EQ(Visible(Queued("2.txt")),
              Visible("To: G\r\nFrom: N\r\nReply-To: P\r\nSubject: z\r\n\r\nbefore\x1a"
                      "after\r\n"
                      "last line\r\n"));
    EXPECT_EQ(ReadFile("grp/pointer"), "1\r\n");
}

TEST_F(NewsgroupScanTest, ContinuesNumbersOfTheQueueAndPassesOverExistingJobs) {
    NewsPointer("local.test grp\r\n");
    Group("grp", "0\r\n");
    for (int article = 1; article <= 3; ++article) Article("grp", article, std::to_string(article));
    for (const char* name : {"2.wrk", "7.wrk", "7.txt", "11.txt"})
        WriteFile(kQueue + std::string(name), "x\r\n");
    std::filesystem::create_directories(workDir / kQueue / "15.wrk");
    ScanLocalNewsgroups();
    EXPECT_NE(Queued("13.txt").find("Subject: 1\r\n"), std::string::npos);
    EXPECT_EQ(Queued("11.txt"), "x\r\n");
    EXPECT_NE(Queued("17.txt").find("Subject: 2\r\n"), std::string::npos);
    EXPECT_NE(Queued("19.txt").find("Subject: 3\r\n"), std::string::npos);
    EXPECT_EQ(Queued("sequence.seq"), "19\r\n");
}

// A bad mailto file stops its own group before any of its jobs; the
// groups after it are worked on, and the file is named for error 4 at the
// end of the run.
// The queue is listed once for a group; a job that another program puts
// there while the group's jobs are placed keeps its files, and the group's
// job that wanted its number takes the next free one.
TEST_F(NewsgroupScanTest, JobWrittenMeanwhileByAnotherProgramIsKept) {
    NewsPointer("local.test grp\r\n");
    Group("grp", "0\r\n");
    for (int article = 1; article <= 3; ++article) Article("grp", article, std::to_string(article));
    placement.beforePlace = [&, done = false](const std::string& to) mutable {
        if (done || to.find("/4.wrk") == std::string::npos) return;
        done = true;
        WriteFile(kQueue + std::string("4.wrk"), "theirs\r\n");
        WriteFile(kQueue + std::string("4.txt"), "theirs\r\n");
    };
    ScanLocalNewsgroups();
    EXPECT_EQ(QueueNames(), (Names{"2.txt", "2.wrk", "4.txt", "4.wrk", "6.txt", "6.wrk", "8.txt",
                                   "8.wrk", "sequence.seq"}));
    EXPECT_EQ(Queued("4.txt"), "theirs\r\n");
    // Article 3's job had 6 already; article 2's moves past it.
    EXPECT_NE(Queued("8.txt").find("Subject: 2\r\n"), std::string::npos);
    EXPECT_NE(Queued("6.txt").find("Subject: 3\r\n"), std::string::npos);
    EXPECT_EQ(Queued("sequence.seq"), "8\r\n");
    EXPECT_EQ(ReadFile("grp/pointer"), "3\r\n");
}

// A job of the group that cannot be put in place takes back the group's
// jobs placed before it: the pointer stays, and the next run queues the
// articles again, all of them.
TEST_F(NewsgroupScanTest, PlacementFailureTakesTheGroupsJobsBack) {
    NewsPointer("local.test grp\r\n");
    Group("grp", "0\r\n");
    for (int article = 1; article <= 3; ++article) Article("grp", article, std::to_string(article));
    placement.failingName = "/6.txt";
    EXPECT_TRUE(ScanLocalNewsgroups().groupStopped);
    EXPECT_EQ(QueueNames(), (Names{"sequence.seq"}));
    EXPECT_EQ(ReadFile("grp/pointer"), "0\r\n");
    EXPECT_NE(terminal.Screen().find("6.txt"), std::string::npos) << terminal.Screen();
    EXPECT_EQ(systemLog.lines, Names{});   // no job of the group stayed

    placement.failingName.clear();
    ScanLocalNewsgroups();
    EXPECT_EQ(QueueNames(),
              (Names{"10.txt", "10.wrk", "12.txt", "12.wrk", "8.txt", "8.wrk", "sequence.seq"}));
    EXPECT_EQ(ReadFile("grp/pointer"), "3\r\n");
    EXPECT_EQ(systemLog.lines, (Names{"local.test article 1: queued as job 8 for 1 recipient",
                                      "local.test article 2: queued as job 10 for 1 recipient",
                                      "local.test article 3: queued as job 12 for 1 recipient"}));
}

namespace {

// Runs the scan in a child process that the placement double ends with
// _exit at the placement whose name ends so, as SIGKILL would: no handler,
// no destructor runs, and what the child wrote stays for this process.
void ScanKilledAtPlacement(FakeFilePlacement& placement, const std::string& killedAt) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        placement.beforePlace = [&](const std::string& to) {
            if (to.size() >= killedAt.size() &&
                to.compare(to.size() - killedAt.size(), killedAt.size(), killedAt) == 0) {
                _exit(0);
            }
        };
        ScanLocalNewsgroups();
        _exit(1);   // the kill did not come
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the kill did not come";
}

}   // namespace

// How many jobs in the queue stand for each article ("Subject: <n>").
std::map<int, int> JobsOfArticles(const Names& names) {
    std::map<int, int> count;
    for (const std::string& name : names) {
        if (name.size() < 4 || name.compare(name.size() - 4, 4, ".txt") != 0) continue;
        std::ifstream file("nos/mqueue/" + name, std::ios::binary);
        const std::string message((std::istreambuf_iterator<char>(file)),
                                  std::istreambuf_iterator<char>());
        const std::size_t at = message.find("Subject: ");
        if (at != std::string::npos) ++count[std::stoi(message.substr(at + 9))];
    }
    return count;
}

// A run killed at any placement of a group's batch (the jobs placed so far
// stand, the pointer has not moved) leaves its batch record; the next run
// counts the jobs in place as queued and queues the rest: every article
// has exactly one job, and the record is gone.
TEST_F(NewsgroupScanTest, RunKilledWhilePlacingABatchNeitherLosesNorDoublesAnArticle) {
    const char* const kPlacements[] = {"/2.wrk", "/2.txt", "/4.wrk", "/4.txt",
                                       "/6.wrk", "/6.txt", "/8.wrk", "/8.txt"};
    for (const bool fatLike : {false, true}) {
        for (const char* killedAt : kPlacements) {
            SCOPED_TRACE(std::string(killedAt) + (fatLike ? ", no rename flag or links" : ""));
            StartCase();
            placement.withoutRenameFlagOrLinks = fatLike;
            NewsPointer("local.test grp\r\n");
            Group("grp", "0\r\n");
            for (int article = 1; article <= 4; ++article)
                Article("grp", article, std::to_string(article));
            WriteFile("grp/5", "");   // empty: the pointer passes it, no job
            ScanKilledAtPlacement(placement, killedAt);
            EXPECT_EQ(ReadFile("grp/pointer"), "0\r\n");
            EXPECT_TRUE(Exists("grp/.spoolsend.batch"));

            ClearQueueLeftovers();   // as the next run does first
            EXPECT_FALSE(ScanLocalNewsgroups().groupStopped);
            EXPECT_EQ(JobsOfArticles(QueueNames()),
                      (std::map<int, int>{{1, 1}, {2, 1}, {3, 1}, {4, 1}}));
            EXPECT_EQ(ReadFile("grp/pointer"), "5\r\n");
            EXPECT_FALSE(Exists("grp/.spoolsend.batch"));
            for (const std::string& name : QueueNames()) {
                EXPECT_TRUE(name == "sequence.seq" || name.size() > 4) << name;
            }
        }
    }
}

// The record as it stands once every job of the batch is placed: put back
// by hand with the pointer where it was, it moves the pointer past the
// batch (its empty last article too) and queues nothing again; with the
// pointer already past the batch it is spent and only removed. A job under
// the record's number whose message is another writer's is not the batch's:
// its article is queued again.
TEST_F(NewsgroupScanTest, BatchRecordOfAKilledRunMovesThePointerOnlyPastItsJobs) {
    struct Case {
        const char* name;
        const char* pointer;   // when the run after the kill starts
        bool theirsAtLast;     // the last job's number holds another writer's job
        std::map<int, int> jobs;
    };
    const Case kCases[] = {
        {"every job placed", "0\r\n", false, {{1, 1}, {2, 1}}},
        {"pointer moved already", "3\r\n", false, {{1, 1}, {2, 1}}},
        {"last number another writer's", "0\r\n", true, {{1, 1}, {2, 2}}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        StartCase();
        NewsPointer("local.test grp\r\n");
        Group("grp", "0\r\n");
        Article("grp", 1, "1");
        Article("grp", 2, "2");
        WriteFile("grp/3", "");
        ScanLocalNewsgroups();
        ASSERT_EQ(ReadFile("grp/pointer"), "3\r\n");
        BatchRecord record;
        record.pointerBefore = 0;
        record.pointerAfter = 3;
        record.jobs = {{1, 2, 0}, {2, 4, 0}};
        for (BatchRecord::Job& job : record.jobs) {
            const std::string message = Queued(std::to_string(job.number) + ".txt");
            std::vector<std::string> lines;
            for (std::size_t at = 0; at < message.size();) {
                const std::size_t end = message.find("\r\n", at);
                lines.push_back(message.substr(at, end - at));
                at = end + 2;
            }
            job.messageDigest = MessageDigest(lines);
        }
        if (c.theirsAtLast)
            WriteFile(kQueue + std::string("4.txt"), "Subject: 2\r\n\r\ntheirs\r\n");
        WriteBatchRecord("grp", record);
        WriteFile("grp/pointer", c.pointer);
        ScanLocalNewsgroups();
        EXPECT_EQ(ReadFile("grp/pointer"), "3\r\n");
        EXPECT_EQ(JobsOfArticles(QueueNames()), c.jobs);
        EXPECT_FALSE(Exists("grp/.spoolsend.batch"));
    }
}

// The record stands, synced, before the first job is placed, and follows a
// job that moves to another number before any file of it stands there.
TEST_F(NewsgroupScanTest, BatchRecordStandsBeforeAnyJobAndFollowsAMovedOne) {
    NewsPointer("local.test grp\r\n");
    Group("grp", "0\r\n");
    for (int article = 1; article <= 3; ++article) Article("grp", article, std::to_string(article));
    std::vector<std::string> seen;
    placement.beforePlace = [&](const std::string& to) {
        const std::string name = to.substr(to.rfind('/') + 1);
        if (name == "4.wrk") {
            WriteFile(kQueue + std::string("4.wrk"), "theirs\r\n");
            WriteFile(kQueue + std::string("4.txt"), "theirs\r\n");
        }
        BatchRecord record;
        ASSERT_TRUE(ReadBatchRecord("grp", record)) << name;
        std::string jobs;
        for (const BatchRecord::Job& job : record.jobs)
            jobs += " " + std::to_string(job.article) + ":" + std::to_string(job.number);
        seen.push_back(name + jobs);
    };
    ScanLocalNewsgroups();
    EXPECT_EQ(seen, (Names{"2.wrk 1:2 2:4 3:6", "2.txt 1:2 2:4 3:6", "4.wrk 1:2 2:4 3:6",
                           "8.wrk 1:2 2:8 3:6", "8.txt 1:2 2:8 3:6", "6.wrk 1:2 2:8 3:6",
                           "6.txt 1:2 2:8 3:6"}));
    EXPECT_FALSE(Exists("grp/.spoolsend.batch"));
    EXPECT_EQ(ReadFile("grp/pointer"), "3\r\n");
}

TEST_F(NewsgroupScanTest, BadMailtoStopsItsGroupOnly) {
    NewsPointer("local.good ggood\r\nlocal.bad gbad\r\nlocal.later glater\r\n");
    Group("ggood", "0\r\n");
    Article("ggood", 1, "good");
    Group("gbad", "0\r\n", "Reply-To: P\r\nR1\r\n");
    Article("gbad", 1, "bad");
    Group("glater", "0\r\n");
    Article("glater", 1, "later");
    const GatewayOutcome outcome = ScanLocalNewsgroups();
    EXPECT_TRUE(outcome.groupStopped);
    EXPECT_EQ(outcome.badMailto, "gbad\\mailto");
    EXPECT_EQ(terminal.Screen(), "News gateway: group gbad: gbad\\mailto: no valid address line\n");
    EXPECT_EQ(QueueNames(), (Names{"2.txt", "2.wrk", "4.txt", "4.wrk", "sequence.seq"}));
    EXPECT_NE(Queued("4.txt").find("Subject: later\r\n"), std::string::npos);
    EXPECT_EQ(ReadFile("ggood/pointer"), "1\r\n");
    EXPECT_EQ(ReadFile("gbad/pointer"), "0\r\n");
    EXPECT_EQ(ReadFile("glater/pointer"), "1\r\n");
}

// A group directory whose files cannot be looked at stops its group with
// the reason, in the scan and in the view alike; the next group is worked
// on. One that does not exist is a group without a pointer or a mailto
// file: it takes no part, without a word.
TEST_F(NewsgroupScanTest, GroupDirectoryThatCannotBeReadIsToldAndStopsItsGroup) {
    struct Case {
        const char* name;
        const char* directory;
        const char* stopped;   // empty: takes no part, nothing told
    };
    const Case kCases[] = {
        {"may not be searched", "gdenied", "cannot read directory gdenied: Permission denied"},
        {"a file", "gfile", "cannot read directory gfile: Not a directory"},
        {"below a file", "gfile/sub", "cannot read directory gfile/sub: Not a directory"},
        {"not there", "gmissing", ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        StartCase();
        NewsPointer(std::string("local.odd ") + c.directory + "\r\nlocal.later glater\r\n");
        Group("gdenied", "0\r\n");
        Article("gdenied", 1, "denied");
        WriteFile("gfile", "0\r\n");
        Group("glater", "0\r\n");
        Article("glater", 1, "later");
        inspection.deniedName = "gdenied/.";
        const std::string notice =
            *c.stopped == '\0'
                ? ""
                : "News gateway: group " + std::string(c.directory) + ": " + c.stopped + "\n";

        const GatewayView view = ViewLocalNewsgroups();
        ASSERT_EQ(view.groups.size(), *c.stopped == '\0' ? 1u : 2u);
        EXPECT_EQ(view.groups.front().stopped, c.stopped);
        EXPECT_EQ(view.groups.back().name, "local.later");
        EXPECT_EQ(view.groups.back().newArticles, 1);

        const GatewayOutcome outcome = ScanLocalNewsgroups();
        EXPECT_EQ(outcome.groupStopped, *c.stopped != '\0');
        EXPECT_EQ(outcome.badMailto, "");
        EXPECT_EQ(terminal.Screen(), notice);
        EXPECT_EQ(QueueNames(), (Names{"2.txt", "2.wrk", "sequence.seq"}));
        EXPECT_NE(Queued("2.txt").find("Subject: later\r\n"), std::string::npos);
        EXPECT_EQ(ReadFile("gdenied/pointer"), "0\r\n");
        EXPECT_EQ(ReadFile("glater/pointer"), "1\r\n");
    }
}

// A job that cannot be written stops its group there: the articles before
// it keep their jobs and the pointer passes just them, the failing one has
// no file in the queue, and the next group is worked on.
TEST_F(NewsgroupScanTest, FailureInAGroupKeepsItsPointerAndJobsInStep) {
    NewsPointer("local.first g1\r\nlocal.second g2\r\n");
    Group("g1", "0\r\n");
    for (int article = 1; article <= 3; ++article) Article("g1", article, std::to_string(article));
    Group("g2", "5\r\n");
    WriteFile(kQueue + std::string("99999994.wrk"),
              "x\r\n");   // numbers left: 99999996 and 99999998
    const GatewayOutcome outcome = ScanLocalNewsgroups();
    EXPECT_TRUE(outcome.groupStopped);
    EXPECT_EQ(outcome.badMailto, "");
    EXPECT_EQ(QueueNames(), (Names{"99999994.wrk", "99999996.txt", "99999996.wrk", "99999998.txt",
                                   "99999998.wrk", "sequence.seq"}));
    EXPECT_NE(Queued("99999998.txt").find("Subject: 2\r\n"), std::string::npos);
    EXPECT_EQ(ReadFile("g1/pointer"), "2\r\n");
    EXPECT_EQ(ReadFile("g2/pointer"), "5\r\n");   // rewritten: the second group was reached
    EXPECT_EQ(systemLog.lines,
              (Names{"local.first article 1: queued as job 99999996 for 1 recipient",
                     "local.first article 2: queued as job 99999998 for 1 recipient"}));
    // Either file of job 99999998 holds the highest number; the listing's order picks.
    EXPECT_EQ(terminal.Screen().rfind("News gateway: group g1: no queue job number left up to "
                                      "99999999 after nos\\mqueue\\99999998.",
                                      0),
              0u)
        << terminal.Screen();
}

// An article that cannot be read stops its group, and the scan goes on; a
// fault of the program met while reading one is no failure of the group
// and leaves the scan, with nothing told, for main's error-0 trap.
TEST_F(NewsgroupScanTest, OnlyAHostFailureStopsAGroup) {
    NewsPointer("local.test grp\r\n");
    Group("grp", "41\r\n");
    Article("grp", 42, "x");
    reading.failingName = "grp/42";
    EXPECT_TRUE(ScanLocalNewsgroups().groupStopped);
    EXPECT_EQ(terminal.Screen(),
              "News gateway: group grp: cannot read grp\\42: Input/output error\n");

    StartCase();
    NewsPointer("local.test grp\r\n");
    Group("grp", "41\r\n");
    Article("grp", 42, "x");
    reading.beforeRead = [](const std::string& hostPath) {
        if (hostPath == "grp/42") RaiseUnexpected("fault beneath the reader");
    };
    try {
        ScanLocalNewsgroups();
        ADD_FAILURE() << "the fault was not raised";
    } catch (const HostFailure& error) {
        ADD_FAILURE() << "taken for a failure of the host: " << error.what();
    } catch (const UnexpectedError& error) {
        EXPECT_EQ(std::string(error.what()), "fault beneath the reader");
    }
    EXPECT_EQ(terminal.Screen(), "");
    EXPECT_EQ(ReadFile("grp/pointer"), "41\r\n");
}

TEST_F(NewsgroupScanTest, StopsAtTheLastArticleNumberWithoutWrapping) {
    NewsPointer("local.test grp\r\n");
    Group("grp", "2147483646\r\n");
    Article("grp", 2147483647, "last");
    Article("grp", -2147483647 - 1, "wrapped");
    // The run that queues the last article tells that nothing can follow it,
    // once the article's job stands and the pointer passed it.
    const char* const kNotice =
        "News gateway: group grp: news pointer at the last article number 2147483647: "
        "grp\\pointer\n";
    EXPECT_TRUE(ScanLocalNewsgroups().groupStopped);
    EXPECT_EQ(terminal.Screen(), kNotice);
    EXPECT_EQ(QueueNames(), (Names{"2.txt", "2.wrk", "sequence.seq"}));
    EXPECT_NE(Queued("2.txt").find("Subject: last\r\n"), std::string::npos);
    EXPECT_EQ(ReadFile("grp/pointer"), "2147483647\r\n");
    EXPECT_EQ(systemLog.lines.size(), 1u);

    // So does every later run, before anything is written.
    EXPECT_TRUE(ScanLocalNewsgroups().groupStopped);
    EXPECT_EQ(terminal.Screen(), std::string(kNotice) + kNotice);
    EXPECT_EQ(QueueNames().size(), 3u);
    EXPECT_EQ(ReadFile("grp/pointer"), "2147483647\r\n");
}

// The listing's view of the gateway: the new articles of each group that
// takes part, counted as the scan would queue them (up to the first gap),
// or why the scan would stop at the group; nothing is written.
TEST_F(NewsgroupScanTest, ViewCountsWhatTheScanWouldQueueAndWritesNothing) {
    NewsPointer(
        "local.new gnew\r\nlocal.none gnone\r\nlocal.bad gbad\r\nlocal.off goff\r\n"
        "local.end gend\r\ncomp.other gnew\r\n");
    Group("gnew", "1\r\n");
    for (const int article : {2, 3, 5}) Article("gnew", article, "s");
    Group("gnone", "7\r\n");
    Group("gbad", "0\r\n", "Reply-To: P\r\nR1\r\n");
    Article("gbad", 1, "s");
    WriteFile("goff/pointer", "0\r\n");   // no mailto file: takes no part
    Group("gend", "2147483647\r\n");
    const GatewayView view = ViewLocalNewsgroups();
    EXPECT_EQ(view.stopped, "");
    ASSERT_EQ(view.groups.size(), 4u);
    struct Row {
        const char* name;
        std::int64_t count;
        const char* stopped;
    };
    const Row kRows[] = {
        {"local.new", 2, ""},
        {"local.none", 0, ""},
        {"local.bad", 0, "gbad\\mailto: no valid address line"},
        {"local.end", 0, "news pointer at the last article number 2147483647: gend\\pointer"}};
    for (std::size_t i = 0; i < view.groups.size(); ++i) {
        SCOPED_TRACE(kRows[i].name);
        EXPECT_EQ(view.groups[i].name, kRows[i].name);
        EXPECT_EQ(view.groups[i].newArticles, kRows[i].count);
        EXPECT_EQ(view.groups[i].stopped, kRows[i].stopped);
    }
    EXPECT_EQ(QueueNames(), Names{});
    EXPECT_EQ(ReadFile("gnew/pointer"), "1\r\n");
    EXPECT_EQ(terminal.Screen(), "");
}
