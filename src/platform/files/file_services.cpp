// Deleting files, testing for them, making a directory's renames durable,
// and probing whether a directory can be changed. A file that cannot be
// deleted or a directory that cannot be synced raises HostFailure with the
// path and the reason.
#include "platform/files/file_services.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "base/failure.h"
#include "platform/files/file_kind.h"
#include "platform/files/host_path.h"
#include "platform/host/host_error.h"

void DeleteFile(const std::string& systemPath) {
    if (unlink(ExactHostPath(systemPath).c_str()) == 0) return;
    if (!NothingThere(errno) || unlink(HostPath(systemPath).c_str()) != 0) {
        RaiseHostError("cannot delete", systemPath);
    }
}

void DeleteOpenedFile(const std::string& hostPath, const std::string& systemPath) {
    if (hostPath.empty()) RaiseUnexpected("cannot delete " + systemPath + ": it was not opened");
    if (unlink(hostPath.c_str()) != 0) RaiseHostError("cannot delete", systemPath);
}

bool FindRegularFile(const std::string& systemPath, DirectoryEntry& entry) {
    const std::string hostPath = HostPath(systemPath);
    struct stat status;
    if (stat(hostPath.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
    const std::size_t slash = hostPath.rfind('/');
    entry.name = slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
    entry.size = static_cast<std::int64_t>(status.st_size);
    return true;
}

std::string NonRegularKindOf(mode_t mode) {
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISSOCK(mode)) return "a socket";
    return "a special file";
}

std::string NotRegularReason(const std::string& kind) { return kind + ", not a regular file"; }

std::string NonRegularKind(const std::string& systemPath) {
    struct stat status;
    if (stat(HostPath(systemPath).c_str(), &status) != 0 || S_ISREG(status.st_mode)) return "";
    return NonRegularKindOf(status.st_mode);
}

namespace {

enum class SyncStep { kDone, kOpen, kSync };

// fsync(2) of a directory. Some file systems cannot sync one (EINVAL);
// their renames are as durable as they get.
int SyncEntries(int fd) { return fsync(fd) == 0 || errno == EINVAL ? 0 : -1; }

// Opens the directory and runs `sync` on it; the step that failed comes
// back with errno set.
SyncStep SyncHostDirectoryWith(const std::string& hostDirectory, int (*sync)(int)) {
    const int fd = open(hostDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return SyncStep::kOpen;
    const bool synced = sync(fd) == 0;
    const int syncError = errno;
    close(fd);
    errno = syncError;
    return synced ? SyncStep::kDone : SyncStep::kSync;
}

void SyncSystemDirectoryWith(const std::string& systemDirectory, int (*sync)(int),
                             const char* failure) {
    const std::string hostDirectory = systemDirectory.empty() ? "." : HostPath(systemDirectory);
    switch (SyncHostDirectoryWith(hostDirectory, sync)) {
        case SyncStep::kDone: return;
        case SyncStep::kOpen: RaiseHostError("cannot open directory", systemDirectory);
        case SyncStep::kSync: RaiseHostError(failure, systemDirectory);
    }
}

}   // namespace

bool SyncHostDirectory(const std::string& hostDirectory) {
    return SyncHostDirectoryWith(hostDirectory, SyncEntries) == SyncStep::kDone;
}

void SyncDirectory(const std::string& systemDirectory) {
    SyncSystemDirectoryWith(systemDirectory, SyncEntries, "cannot sync directory");
}

void SyncFileSystemOf(const std::string& systemDirectory) {
    SyncSystemDirectoryWith(systemDirectory, syncfs, "cannot sync the file system of");
}

namespace {

// Starts with "." and holds several dots, like the temporary names of
// written files, so that no directory search ever lists it.
constexpr const char* kProbePrefix = "/.spoolsend.";
constexpr const char* kProbeSuffix = ".probe";

std::string HostReason(const char* step) { return std::string(step) + ": " + std::strerror(errno); }

}   // namespace

DirectoryAccess ProbeDirectory(const std::string& systemDirectory, std::string& fault) {
    const std::string hostDirectory = systemDirectory.empty() ? "." : HostPath(systemDirectory);
    struct stat status;
    if (stat(hostDirectory.c_str(), &status) != 0) {
        if (NothingThere(errno)) return DirectoryAccess::kMissing;
        fault = HostReason("cannot look at it");
        return DirectoryAccess::kUnchangeable;
    }
    if (!S_ISDIR(status.st_mode)) {
        fault = "it is not a directory";
        return DirectoryAccess::kUnchangeable;
    }
    // A spool that cannot be listed would look empty to the search.
    DIR* listing = opendir(hostDirectory.c_str());
    if (listing == nullptr) {
        fault = HostReason("cannot list it");
        return DirectoryAccess::kUnchangeable;
    }
    closedir(listing);
    // A file without a name first: a run killed at this moment leaves
    // nothing behind. A file system that has no such files gets a named one.
    const int unnamed = open(hostDirectory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (unnamed >= 0) {
        close(unnamed);
        return DirectoryAccess::kChangeable;
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        fault = HostReason("cannot create a file");
        return DirectoryAccess::kUnchangeable;
    }
    const std::string probe =
        hostDirectory + kProbePrefix + std::to_string(getpid()) + kProbeSuffix;
    const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // A leftover of an earlier run with the same process id proves as much.
    if (fd < 0 && errno != EEXIST) {
        fault = HostReason("cannot create a file");
        return DirectoryAccess::kUnchangeable;
    }
    if (fd >= 0) close(fd);
    if (unlink(probe.c_str()) != 0) {
        fault = HostReason("cannot delete a file");
        return DirectoryAccess::kUnchangeable;
    }
    return DirectoryAccess::kChangeable;
}
