// The run lock on directories. A directory lock's descriptor
// stays open until the process ends and is never inherited by a link
// command, so no other process can keep the lock alive after the run.
#include "platform/locks.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/files.h"
#include "platform/host_error.h"

namespace {

std::vector<int>& RunLockDescriptors() {
    static auto* descriptors = new std::vector<int>;
    return *descriptors;
}

}  // namespace

DirectoryLock LockDirectoryForRun(const std::string& systemDirectory) {
    const std::string hostDirectory = HostPath(systemDirectory);
    const int fd = open(hostDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        if (NothingThere(errno)) return DirectoryLock::kNoDirectory;
        RaiseHostError("cannot open directory", systemDirectory);
    }
    int result = 0;
    do {
        result = flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int lockError = errno;
        close(fd);
        if (lockError == EWOULDBLOCK) return DirectoryLock::kHeldElsewhere;
        errno = lockError;
        RaiseHostError("cannot lock directory", systemDirectory);
    }
    RunLockDescriptors().push_back(fd);
    return DirectoryLock::kTaken;
}

void ReleaseRunLocks() {
    for (int fd : RunLockDescriptors()) close(fd);
    RunLockDescriptors().clear();
}
