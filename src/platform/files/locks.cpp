// The run lock on directories and lock files. A directory lock's descriptor
// stays open until the process ends and is never inherited by a link
// command, so no other process can keep the lock alive after the run.
#include "platform/files/locks.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "base/text.h"
#include "platform/files/file_registry.h"
#include "platform/files/file_services.h"
#include "platform/files/host_path.h"
#include "platform/files/leftovers.h"
#include "platform/host/host.h"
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

// Where the file system has no hard links, a lock is created empty and
// marked after that; a run killed in between leaves an empty lock, which
// alone cannot be told from NOS's. So the lock's intent record comes first:
// ".spoolsend.<the lock's name>.intent" beside it, on the disk before the
// lock is created and removed once the marker is on the disk (or the create
// failed). No directory search lists the name: it starts with "." and holds
// several dots.
constexpr char kIntentPrefix[] = ".spoolsend.";
constexpr char kIntentSuffix[] = ".intent";

std::string IntentPathOf(const std::string& lockHostPath) {
    const std::size_t nameAt = lockHostPath.rfind('/') + 1;   // npos + 1 is 0
    return lockHostPath.substr(0, nameAt) + kIntentPrefix + lockHostPath.substr(nameAt) +
           kIntentSuffix;
}

bool IsIntentName(const std::string& name) {
    const std::size_t prefix = sizeof kIntentPrefix - 1;
    const std::size_t suffix = sizeof kIntentSuffix - 1;
    return name.size() > prefix + suffix && name.compare(0, prefix, kIntentPrefix) == 0 &&
           name.compare(name.size() - suffix, suffix, kIntentSuffix) == 0;
}

// Syncs the directory that holds the file; false with errno set.
bool SyncDirectoryOf(const std::string& hostPath) {
    return SyncHostDirectory(HostDirectoryOf(hostPath));
}

int LinkLock(const std::string& fromHostPath, const std::string& toHostPath) {
    FilePlacement* placement = TheHost().placement;
    return placement != nullptr ? placement->LinkLock(fromHostPath, toHostPath)
                                : HostLinkLock(fromHostPath, toHostPath);
}

int CreateLockExclusively(const std::string& hostPath) {
    FilePlacement* placement = TheHost().placement;
    return placement != nullptr ? placement->CreateLockExclusively(hostPath)
                                : HostCreateLockExclusively(hostPath);
}

[[noreturn]] void RaiseLockFailure(int error, const std::string& systemPath) {
    errno = error == 0 ? ENOSPC : error;   // a short write sets none
    RaiseHostError("cannot create lock", systemPath);
}

// Writes the marker into the new file and closes it; false with errno set
// (0 for a short write). Synced when `durable`.
bool WriteMarker(int fd, bool durable) {
    bool written =
        write(fd, kLockMarker, kLockMarkerLength) == static_cast<ssize_t>(kLockMarkerLength);
    if (written && durable) written = fsync(fd) == 0 || errno == EINVAL;
    const int writeError = written ? 0 : errno;
    close(fd);
    errno = writeError;
    return written;
}

// A new file with the marker in it, or -1 with errno set.
int CreateMarkerFile(const std::string& hostPath) {
    const int fd = open(hostPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return -1;
    if (WriteMarker(fd, false)) return 0;
    const int writeError = errno;
    unlink(hostPath.c_str());
    errno = writeError == 0 ? ENOSPC : writeError;
    return -1;
}

// The lock by an exclusive create, under its intent record. The marker is
// synced before the record goes, so an empty lock without a record is never
// one of ours, even after a power cut. Once a create has failed, the record
// goes at once and for good: beside another program's empty lock it would
// have the next run take that lock for ours.
bool CreateLockUnderIntent(const std::string& hostPath, const std::string& systemPath) {
    const std::string intent = IntentPathOf(hostPath);
    const int record = open(intent.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (record < 0) RaiseLockFailure(errno, systemPath);
    close(record);
    if (!SyncDirectoryOf(intent)) {
        const int syncError = errno;
        unlink(intent.c_str());
        RaiseLockFailure(syncError, systemPath);
    }
    const int fd = CreateLockExclusively(hostPath);
    if (fd < 0) {
        const int createError = errno;
        unlink(intent.c_str());
        SyncDirectoryOf(intent);
        if (createError == EEXIST) return false;
        RaiseLockFailure(createError, systemPath);
    }
    if (!WriteMarker(fd, true)) {
        const int writeError = errno;
        unlink(hostPath.c_str());
        unlink(intent.c_str());
        RaiseLockFailure(writeError, systemPath);
    }
    // Should this fail, the record beside a marked lock is only a leftover.
    unlink(intent.c_str());
    return true;
}

// The marked lock appears at once with its content: written under a
// temporary name and linked to the lock's name, which fails when the name
// exists. A file system without hard links (FAT) gets the lock created
// exclusively and the marker written after it, under an intent record.
bool CreateMarkedLock(const std::string& hostPath, const std::string& systemPath) {
    std::string temp;
    int created = -1;
    for (int attempt = 0; attempt < kTempAttempts && created != 0; ++attempt) {
        temp = TemporaryPathBeside(hostPath);
        created = CreateMarkerFile(temp);
        if (created != 0 && errno != EEXIST) break;
    }
    if (created != 0) RaiseHostError("cannot create lock", systemPath);
    const int linked = LinkLock(temp, hostPath);
    const int linkError = errno;
    unlink(temp.c_str());
    if (linked == 0) return true;
    if (linkError == EEXIST) return false;
    if (linkError != EPERM && linkError != ENOTSUP && linkError != EOPNOTSUPP)
        RaiseLockFailure(linkError, systemPath);
    return CreateLockUnderIntent(hostPath, systemPath);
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

bool NotOlder(const timespec& a, const timespec& b) {
    return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec >= b.tv_nsec);
}

// Whether the file is an empty lock that a killed run of this program
// created and never marked: its intent record stands beside it, and the
// lock is not older than the record. A record outlives a failed create
// only when the run was killed in the moment before it went; another
// program's lock beside it then is older than the record, unless that
// program took the name in the same moment.
bool IsUnmarkedOwnLock(const std::string& hostPath) {
    struct stat lock;
    struct stat record;
    if (lstat(hostPath.c_str(), &lock) != 0 || !S_ISREG(lock.st_mode) || lock.st_size != 0)
        return false;
    if (lstat(IntentPathOf(hostPath).c_str(), &record) != 0) return false;
    return NotOlder(lock.st_mtim, record.st_mtim);
}

bool IsStaleLock(const std::string& hostPath) {
    return IsOwnLock(hostPath) || IsUnmarkedOwnLock(hostPath);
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
        if (IsOwnLock(hostPath)) {
            if (beforeRemoving) beforeRemoving(hostPath.substr(hostPath.rfind('/') + 1));
            return true;
        }
        // Never marked: nothing was done under it.
        return IsUnmarkedOwnLock(hostPath);
    });
    // The locks first: a run killed meanwhile still finds their records.
    DeleteStaleFiles(systemDirectory, IsIntentName, [](const std::string&) { return true; });
}

bool IsStaleLockFile(const std::string& systemPath) { return IsStaleLock(HostPath(systemPath)); }
