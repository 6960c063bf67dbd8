// Locks shared with other programs working on the same tree: the run lock,
// an flock(2) on a directory that the kernel drops however the process ends,
// and lock files created exclusively, as KA9Q NOS takes its job locks. Host
// failures other than "taken" raise HostFailure with the path.
#pragma once

#include <functional>
#include <string>

#include "platform/files/host_path.h"

enum class DirectoryLock {
    kTaken,           // this run holds it until the process ends
    kHeldElsewhere,   // another process holds it
    kNoDirectory,     // nothing to lock: the directory is not there
};

// An exclusive lock on the directory, never waited for.
DirectoryLock LockDirectoryForRun(const std::string& systemDirectory);
// Drops every directory lock this process holds (the tests' start of a run).
void ReleaseRunLocks();

// Removes the lock files with the extension (".lck") that a run of this
// program left in the directory when it was killed (those with its marker,
// and on a file system without hard links an empty one that its intent
// record names), then every intent record; the empty locks of other
// programs stay. beforeRemoving, when given, gets the name of each marked
// lock while it still stands, for what the killed run did under it. Only a
// run that holds the run lock may call it.
void RemoveStaleLocks(const std::string& systemDirectory, const char* extension,
                      const std::function<void(const std::string& name)>& beforeRemoving = {});
// Whether the lock file at the path is one that RemoveStaleLocks would
// remove: outside a run, one that a killed run left. Only looked at.
bool IsStaleLockFile(const std::string& systemPath);

// A lock file held by this run: created exclusively (it holds a marker
// that tells it from the locks of other programs; see RemoveStaleLocks), removed by Release, by
// the destructor, by CloseAllFiles on the error screen and by the handler
// of an ending signal.
class LockFile {
public:
    LockFile() = default;
    ~LockFile();
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;

    // true: created, now held; false: a file of that name exists (in any
    // case of its letters, or as spelled where the caller's listing showed
    // the name free: NewName), another program holds the lock.
    bool Take(const std::string& systemPath, NewName name = NewName::kAnySpelling);
    void Release();
    bool held() const { return !hostPath_.empty(); }

private:
    std::string hostPath_;
    int leftoverSlot_ = -1;
};
