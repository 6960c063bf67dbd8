// Deleting files, testing for them, and making a directory's renames
// durable. A file that cannot be deleted or a directory that cannot be
// synced raises UnexpectedError with the path and the reason.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/failure.h"
#include "platform/files.h"
#include "platform/host_error.h"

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

void SyncDirectory(const std::string& systemDirectory) {
    const std::string hostDirectory = systemDirectory.empty() ? "." : HostPath(systemDirectory);
    const int fd = open(hostDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) RaiseHostError("cannot open directory", systemDirectory);
    // Some file systems cannot sync a directory (EINVAL); their renames are
    // as durable as they get.
    const bool synced = fsync(fd) == 0 || errno == EINVAL;
    const int syncError = errno;
    close(fd);
    errno = syncError;
    if (!synced) RaiseHostError("cannot sync directory", systemDirectory);
}
