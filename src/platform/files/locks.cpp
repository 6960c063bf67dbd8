// The run lock on directories and lock files. A directory lock's descriptor
// stays open until the process ends and is never inherited by a link
// command, so no other process can keep the lock alive after the run.
#include "platform/files/locks.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "base/text.h"
#include "platform/files/file_registry.h"
#include "platform/files/host_path.h"
#include "platform/files/leftovers.h"
#include "platform/host/host_error.h"

namespace {

std::vector<int>& RunLockDescriptors() {
    static auto* descriptors = new std::vector<int>;
    return *descriptors;
}

// What this program writes into its lock files, so that a later run can
// tell its own stale locks (a run killed with SIGKILL, a power loss) from
// the empty ones NOS takes.
constexpr char kLockMarker[] = "spoolsend\n";
constexpr std::size_t kLockMarkerLength = sizeof kLockMarker - 1;
constexpr int kTempAttempts = 100;

// A new file with the marker in it, or -1 with errno set.
int CreateMarkerFile(const std::string& hostPath) {
    const int fd = open(hostPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return -1;
    const bool written =
        write(fd, kLockMarker, kLockMarkerLength) == static_cast<ssize_t>(kLockMarkerLength);
    const int writeError = errno;
    close(fd);
    if (written) return 0;
    unlink(hostPath.c_str());
    errno = writeError == 0 ? ENOSPC : writeError;
    return -1;
}

// The marked lock appears at once with its content: written under a
// temporary name and linked to the lock's name, which fails when the name
// exists. A file system without hard links (FAT) gets the lock created
// exclusively and the marker written after it.
bool CreateMarkedLock(const std::string& hostPath, const std::string& systemPath) {
    std::string temp;
    int created = -1;
    for (int attempt = 0; attempt < kTempAttempts && created != 0; ++attempt) {
        temp = TemporaryPathBeside(hostPath);
        created = CreateMarkerFile(temp);
        if (created != 0 && errno != EEXIST) break;
    }
    if (created != 0) RaiseHostError("cannot create lock", systemPath);
    const int linked = link(temp.c_str(), hostPath.c_str());
    const int linkError = errno;
    unlink(temp.c_str());
    if (linked == 0) return true;
    if (linkError == EEXIST) return false;
    if (linkError != EPERM && linkError != ENOTSUP && linkError != EOPNOTSUPP) {
        errno = linkError;
        RaiseHostError("cannot create lock", systemPath);
    }
    if (CreateMarkerFile(hostPath) == 0) return true;
    if (errno == EEXIST) return false;
    RaiseHostError("cannot create lock", systemPath);
}

// Whether the file holds exactly the marker.
bool IsOwnLock(const std::string& hostPath) {
    // Never waits: a FIFO under a lock's name is no lock of ours.
    const int fd = open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return false;
    char content[kLockMarkerLength + 1];
    const ssize_t got = read(fd, content, sizeof content);
    close(fd);
    return got == static_cast<ssize_t>(kLockMarkerLength) &&
           std::memcmp(content, kLockMarker, kLockMarkerLength) == 0;
}

}   // namespace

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

LockFile::~LockFile() { Release(); }

bool LockFile::Take(const std::string& systemPath, NewName name) {
    Release();
    // A lock a DOS tree holds in upper case ("7.LCK") counts: the host path
    // is that name when it exists (unless the caller's listing has just
    // shown no spelling of it).
    const std::string hostPath = NewFileHostPath(systemPath, name);
    EndingSignalsHeld held;
    if (!CreateMarkedLock(hostPath, systemPath)) return false;
    hostPath_ = hostPath;
    leftoverSlot_ = RememberLeftover(hostPath_);
    RegisterOpenFile(this, [this] { Release(); });
    return true;
}

void LockFile::Release() {
    if (hostPath_.empty()) return;
    {
        EndingSignalsHeld held;
        unlink(hostPath_.c_str());
        ForgetLeftover(leftoverSlot_);
    }
    leftoverSlot_ = -1;
    hostPath_.clear();
    UnregisterOpenFile(this);
}

void RemoveStaleLocks(const std::string& systemDirectory, const char* extension,
                      const std::function<void(const std::string& name)>& beforeRemoving) {
    const std::size_t length = std::strlen(extension);
    const auto isLock = [&](const std::string& name) {
        return name.size() > length && ToLowerAscii(name.substr(name.size() - length)) == extension;
    };
    DeleteStaleFiles(systemDirectory, isLock, [&](const std::string& hostPath) {
        if (!IsOwnLock(hostPath)) return false;
        if (beforeRemoving) beforeRemoving(hostPath.substr(hostPath.rfind('/') + 1));
        return true;
    });
}

bool IsOwnLockFile(const std::string& systemPath) { return IsOwnLock(HostPath(systemPath)); }
