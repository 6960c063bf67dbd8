// The run lock shared with other runs working on the same tree: an
// flock(2) on a directory that the kernel drops however the process ends.
// Host failures other than "taken" raise UnexpectedError with the path.
#pragma once

#include <string>

enum class DirectoryLock {
    kTaken,           // this run holds it until the process ends
    kHeldElsewhere,   // another process holds it
    kNoDirectory,     // nothing to lock: the directory is not there
};

// An exclusive lock on the directory, never waited for.
DirectoryLock LockDirectoryForRun(const std::string& systemDirectory);
// Drops every directory lock this process holds (the tests' start of a run).
void ReleaseRunLocks();
