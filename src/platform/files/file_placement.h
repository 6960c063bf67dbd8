// Putting a finished file under its name only where no entry stands, so a
// file that another program put there is never replaced. The real form is
// picked by the file layer itself; a test installs a double in the host to
// put something under the name first, as another writer would meanwhile, or
// to stand for a file system that lacks some of the calls.
#pragma once

#include <string>

struct FilePlacement {
    virtual ~FilePlacement() = default;
    // Gives the file at fromHostPath the name toHostPath in the same
    // directory. 0 when done, otherwise the host's error number: EEXIST
    // when an entry already stands under the name; the file then keeps its
    // old name.
    virtual int PlaceWithoutReplacing(const std::string& fromHostPath,
                                      const std::string& toHostPath) = 0;
    // The two calls a lock file is made with (locks.h), as the system calls
    // answer: a hard link, 0 or -1 with errno, and an exclusive create, an
    // open descriptor or -1 with errno. The host's own by default; a test
    // stands for a file system without hard links, or ends the process
    // right after the create, as a kill would.
    virtual int LinkLock(const std::string& fromHostPath, const std::string& toHostPath);
    virtual int CreateLockExclusively(const std::string& hostPath);
};

// The host's own calls behind LinkLock and CreateLockExclusively.
int HostLinkLock(const std::string& fromHostPath, const std::string& toHostPath);
int HostCreateLockExclusively(const std::string& hostPath);

// The calls a placement tries first, each 0 or -1 with errno as the system
// call gives it; a test passes calls that fail as a file system without them
// does.
struct PlacementCalls {
    int (*renameWithoutReplacing)(const char* from, const char* to);
    int (*hardLink)(const char* from, const char* to);
};
extern const PlacementCalls kHostPlacementCalls;

// The host's own placement: a rename that refuses to replace, or where the
// file system has none, a hard link and the old name's removal; where it has
// neither (FAT, exFAT, some FUSE and shared-folder mounts), the name is
// taken by an exclusive create and the file renamed over that empty file of
// its own. A process killed between those two steps leaves the empty file
// under the name: a caller that places under a lock tells it by its size
// beside its stale lock (ClearQueueLeftovers for queue jobs).
int PlaceFileWithoutReplacing(const std::string& fromHostPath, const std::string& toHostPath,
                              const PlacementCalls& calls = kHostPlacementCalls);
