// The run lock on directories, lock files, and what the end of a run (the
// error screen, an ending signal) and the next run clear away.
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

#include "platform/files/files.h"
#include "platform/files/leftovers.h"
#include "platform/files/locks.h"
#include "support/fake_host.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> Names(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

class LocksTest : public HostTest {};

TEST_F(LocksTest, ADirectoryLockIsHeldUntilReleasedAndNeverWaitedFor) {
    WriteFile("spool/M0001.OUT", "x");
    EXPECT_EQ(LockDirectoryForRun("spool\\"), DirectoryLock::kTaken);
    // Another open of the directory is another holder, as another process is.
    EXPECT_EQ(LockDirectoryForRun("SPOOL\\"), DirectoryLock::kHeldElsewhere);
    const int other = open((workDir / "spool").c_str(), O_RDONLY | O_DIRECTORY);
    EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);
    ReleaseRunLocks();
    EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(LockDirectoryForRun("spool\\"), DirectoryLock::kHeldElsewhere);
    close(other);
    EXPECT_EQ(LockDirectoryForRun("missing\\"), DirectoryLock::kNoDirectory);
    EXPECT_EQ(Names(workDir / "spool"), (std::vector<std::string>{"M0001.OUT"}));
}

TEST_F(LocksTest, ALockFileIsTakenOnceAndGoesOnEveryWayOut) {
    WriteFile("q/keep", "");
    {
        LockFile lock;
        ASSERT_TRUE(lock.Take("q\\7.lck"));
        EXPECT_TRUE(lock.held());
        EXPECT_TRUE(Exists("q/7.lck"));
        LockFile second;
        EXPECT_FALSE(second.Take("q\\7.lck"));
        EXPECT_FALSE(second.held());
        lock.Release();
        EXPECT_FALSE(Exists("q/7.lck"));
        ASSERT_TRUE(lock.Take("q\\7.lck"));
    }
    EXPECT_FALSE(Exists("q/7.lck"));   // the destructor
    // A lock another program holds, in the capitals of a DOS tree.
    WriteFile("q/8.LCK", "");
    LockFile upper;
    EXPECT_FALSE(upper.Take("q\\8.lck"));
    EXPECT_EQ(ReadFile("q/8.LCK"), "");
    // The error screen closes every file; an ending signal removes the run's
    // locks and unfinished temporaries; nothing else is touched.
    LockFile held;
    ASSERT_TRUE(held.Take("q\\9.lck"));
    CloseAllFiles();
    EXPECT_FALSE(Exists("q/9.lck"));
    ASSERT_TRUE(held.Take("q\\9.lck"));
    OutputFile unfinished("q\\sequence.seq");
    unfinished.Write("12\r\n");
    RemoveLeftovers();
    EXPECT_EQ(Names(workDir / "q"), (std::vector<std::string>{"8.LCK", "keep"}));
}

TEST_F(LocksTest, TheNextRunClearsOnlyThisProgramsLeftovers) {
    WriteFile("q/keep", "");
    std::string marker;
    {
        LockFile own;
        ASSERT_TRUE(own.Take("q\\3.lck"));
        marker = ReadFile("q/3.lck");
    }
    EXPECT_NE(marker, "");
    WriteFile("q/5.lck", "");                // NOS's
    WriteFile("q/6.lck", marker + "more");   // not ours either
    WriteFile("q/7.LCK", marker);            // a killed run's
    WriteFile("q/.spoolsend.123.4.tmp", "half a job");
    WriteFile("q/.spoolsend.tmp", "");   // not a name this program gives
    WriteFile("q/2.tmp", "");
    fs::create_directory(workDir / "q" / ".spoolsend.9.9.tmp");
    RemoveStaleTemporaries("q");
    RemoveStaleLocks("q", ".lck");
    EXPECT_EQ(Names(workDir / "q"),
              (std::vector<std::string>{".spoolsend.9.9.tmp", ".spoolsend.tmp", "2.tmp", "5.lck",
                                        "6.lck", "keep"}));
}

// Takes the lock in a child process on a file system without hard links;
// the placement double ends the child with _exit right after the lock's
// exclusive create, before its marker, as SIGKILL would: no handler and
// no destructor runs.
void TakeKilledBeforeTheMarker(FakeFilePlacement& placement, const std::string& lockPath) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        placement.withoutRenameFlagOrLinks = true;
        placement.afterLockCreated = [](const std::string&) { _exit(0); };
        LockFile lock;
        lock.Take(lockPath);
        _exit(1);   // the kill did not come
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the kill did not come";
}

// Without hard links a lock is created empty and marked after that, under
// an intent record of its own, which is gone once the lock is marked, or
// at once when the name was taken.
TEST_F(LocksTest, WithoutHardLinksALockIsMarkedUnderAnIntentRecord) {
    placement.withoutRenameFlagOrLinks = true;
    WriteFile("q/8.lck", "");   // NOS's
    std::string marker;
    {
        LockFile lock;
        ASSERT_TRUE(lock.Take("q\\7.lck"));
        marker = ReadFile("q/7.lck");
        LockFile taken;
        EXPECT_FALSE(taken.Take("q\\8.lck"));
        EXPECT_EQ(Names(workDir / "q"), (std::vector<std::string>{"7.lck", "8.lck"}));
    }
    EXPECT_NE(marker, "");
    EXPECT_EQ(Names(workDir / "q"), (std::vector<std::string>{"8.lck"}));
}

// A run killed between a lock's create and its marker leaves the lock
// empty beside its intent record. The next run (and the listing) tells it
// as its own by the record and removes both; an empty lock without a
// record, or one older than the record beside it (another program's,
// which stood before a run killed right after its create failed), stays.
TEST_F(LocksTest, AnEmptyLockItsIntentRecordNamesIsTheKilledRunsOwn) {
    WriteFile("q/keep", "");
    WriteFile("q/5.lck", "");   // NOS's, an hour old
    std::ofstream(workDir / "q" / ".spoolsend.5.lck.intent") << "";
    WriteFile("q/6.lck", "");   // NOS's, no record
    TakeKilledBeforeTheMarker(placement, "q\\7.lck");
    EXPECT_EQ(ReadFile("q/7.lck"), "");
    EXPECT_TRUE(Exists("q/.spoolsend.7.lck.intent"));
    EXPECT_TRUE(IsStaleLockFile("q\\7.lck"));
    EXPECT_FALSE(IsStaleLockFile("q\\5.lck"));
    EXPECT_FALSE(IsStaleLockFile("q\\6.lck"));
    std::vector<std::string> told;
    RemoveStaleLocks("q", ".lck", [&](const std::string& name) { told.push_back(name); });
    EXPECT_EQ(told, std::vector<std::string>{});   // nothing was done under it
    EXPECT_EQ(Names(workDir / "q"), (std::vector<std::string>{"5.lck", "6.lck", "keep"}));
    LockFile lock;
    EXPECT_TRUE(lock.Take("q\\7.lck"));
}

}   // namespace
