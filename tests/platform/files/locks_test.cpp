// The run lock on directories, lock files, and what the end of a run (the
// error screen, an ending signal) and the next run clear away.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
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

}   // namespace
