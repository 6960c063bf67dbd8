// The host's look at a file. Whether the file could be deleted is told the
// way the kernel decides an unlink in a directory the process may write:
// an immutable or append-only file, or an append-only directory, refuses
// it for everyone; in a directory with the sticky bit only the file's
// owner, the directory's owner and root may remove an entry.
#include "platform/files/file_inspection.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <string>

#include "platform/files/host_path.h"
#include "platform/host/host.h"
#include "platform/host/host_error.h"

namespace {

constexpr std::int64_t kNsPerSecond = 1000000000;
constexpr unsigned kWanted =
    STATX_TYPE | STATX_MODE | STATX_UID | STATX_SIZE | STATX_MTIME | STATX_INO;

bool LookAt(const std::string& path, int flags, struct statx& status) {
    return statx(AT_FDCWD, path.c_str(), flags, kWanted, &status) == 0;
}

bool HasAttribute(const struct statx& status, std::uint64_t attribute) {
    return (status.stx_attributes_mask & attribute) != 0 &&
           (status.stx_attributes & attribute) != 0;
}

// Why an unlink of the entry would be refused; empty when it would not.
// A directory that cannot be looked at gives no reason: the delete itself
// tells then.
std::string WhyUndeletable(const std::string& hostPath, const struct statx& entry) {
    if (HasAttribute(entry, STATX_ATTR_IMMUTABLE)) return "it is immutable";
    if (HasAttribute(entry, STATX_ATTR_APPEND)) return "it is append-only";
    struct statx directory;
    if (!LookAt(HostDirectoryOf(hostPath), 0, directory)) return "";
    if (HasAttribute(directory, STATX_ATTR_APPEND)) return "its directory is append-only";
    const uid_t self = geteuid();
    if ((directory.stx_mode & S_ISVTX) != 0 && self != 0 && self != entry.stx_uid &&
        self != directory.stx_uid) {
        return "it belongs to user " + std::to_string(entry.stx_uid) +
               " and its directory has the sticky bit";
    }
    return "";
}

}   // namespace

bool InspectFileOnHost(const std::string& hostPath, FileFacts& facts) {
    struct statx entry;
    if (!LookAt(hostPath, AT_SYMLINK_NOFOLLOW, entry)) return false;
    struct statx content = entry;
    if (S_ISLNK(entry.stx_mode) && !LookAt(hostPath, 0, content)) return false;
    facts.size = static_cast<std::int64_t>(content.stx_size);
    facts.modifiedNs = static_cast<std::int64_t>(content.stx_mtime.tv_sec) * kNsPerSecond +
                       static_cast<std::int64_t>(content.stx_mtime.tv_nsec);
    facts.device = makedev(content.stx_dev_major, content.stx_dev_minor);
    facts.inode = content.stx_ino;
    facts.undeletableBecause = WhyUndeletable(hostPath, entry);
    return true;
}

namespace {

// Through the inspection the host has installed, if any.
bool Inspect(const std::string& hostPath, FileFacts& facts) {
    FileInspection* inspection = TheHost().inspection;
    return inspection != nullptr ? inspection->Inspect(hostPath, facts)
                                 : InspectFileOnHost(hostPath, facts);
}

}   // namespace

std::int64_t HostWallClockNs() {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * kNsPerSecond +
           static_cast<std::int64_t>(now.tv_nsec);
}

bool InspectFile(const std::string& systemPath, std::string& hostPath, FileFacts& facts) {
    hostPath = HostPath(systemPath);
    return InspectHostFile(hostPath, systemPath, facts);
}

bool InspectHostFile(const std::string& hostPath, const std::string& systemPath, FileFacts& facts) {
    if (Inspect(hostPath, facts)) return true;
    if (!NothingThere(errno)) RaiseHostError("cannot look at", systemPath);
    return false;
}

void RequireReadableDirectory(const std::string& systemDirectory) {
    const std::string hostDirectory = systemDirectory.empty() ? "." : HostPath(systemDirectory);
    // "." in it is looked up as any entry of it is: a directory that may
    // not be searched refuses it (EACCES), a file or a path below one
    // (ENOTDIR) too; only a missing directory gives ENOENT.
    const std::string inside = hostDirectory + "/.";
    FileFacts facts;
    if (!Inspect(inside, facts)) {
        if (errno == ENOENT) return;
        RaiseHostError("cannot read directory", systemDirectory);
    }
    if (faccessat(AT_FDCWD, hostDirectory.c_str(), R_OK, AT_EACCESS) != 0) {
        RaiseHostError("cannot read directory", systemDirectory);
    }
}

std::int64_t WallClockNs() {
    FileInspection* inspection = TheHost().inspection;
    return inspection != nullptr ? inspection->WallClockNs() : HostWallClockNs();
}
