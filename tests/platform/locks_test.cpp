// The run lock on directories.
#include <gtest/gtest.h>

#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/locks.h"
#include "support/fake_host.h"

namespace {

namespace fs = std::filesystem;

// Sorted because directory_iterator promises no order, so the result can be compared with a fixed
// list.
std::vector<std::string> Names(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

class LocksTest : public HostTest {};

TEST_F(LocksTest, ADirectoryLockIsHeldUntilReleasedAndNeverWaitedFor) {
    WriteFile("spool/M0001.OUT", "x");
    EXPECT_EQ(LockDirectoryForRun("spool\\"), DirectoryLock::kTaken);
    // Another open of the directory is another holder, as another process is.
    EXPECT_EQ(LockDirectoryForRun("SPOOL\\"), DirectoryLock::kHeldElsewhere);
    // A descriptor opened apart from LockDirectoryForRun, so the checks on it show that the lock
    // is a flock on the directory itself.
    const int other = open((workDir / "spool").c_str(), O_RDONLY | O_DIRECTORY);
    // LOCK_NB makes a held lock fail at once; without it this call would block, since the release
    // comes after it.
    EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);
    ReleaseRunLocks();
    EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(LockDirectoryForRun("spool\\"), DirectoryLock::kHeldElsewhere);
    close(other);
    EXPECT_EQ(LockDirectoryForRun("missing\\"), DirectoryLock::kNoDirectory);
    // The spool item is still the only entry: locking leaves no lock file behind.
    EXPECT_EQ(Names(workDir / "spool"), (std::vector<std::string>{"M0001.OUT"}));
}

}  // namespace
