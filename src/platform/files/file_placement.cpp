// The host's placement without replacing. renameat2 with RENAME_NOREPLACE
// does it in one step; file systems without that flag answer EINVAL, and
// link(2) does the same there: it never replaces either. A file system
// without hard links answers EPERM (or "not supported"); there the name is
// first taken with O_CREAT | O_EXCL, which every file system refuses for a
// name that stands, and the file is then renamed over that empty file,
// which is this process's own, so its contents appear under the name all at
// once. Never a plain rename onto a name this process did not take.
#include "platform/files/file_placement.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

int HostRenameWithoutReplacing(const char* from, const char* to) {
    return renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

int HostLink(const char* from, const char* to) { return link(from, to); }

// The errors of a file system that lacks the call rather than refusing it
// for this file.
bool RenameFlagMissing(int error) {
    return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP;
}

bool HardLinksMissing(int error) {
    return error == EPERM || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP;
}

// Takes the name with an exclusive create, then renames the file over the
// empty file so taken. A failed rename gives the name back.
int PlaceByExclusiveCreate(const char* from, const char* to) {
    const int fd = open(to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return errno;
    close(fd);
    if (std::rename(from, to) != 0) {
        const int error = errno;
        unlink(to);
        return error;
    }
    return 0;
}

}   // namespace

const PlacementCalls kHostPlacementCalls = {HostRenameWithoutReplacing, HostLink};

int PlaceFileWithoutReplacing(const std::string& fromHostPath, const std::string& toHostPath,
                              const PlacementCalls& calls) {
    const char* from = fromHostPath.c_str();
    const char* to = toHostPath.c_str();
    if (calls.renameWithoutReplacing(from, to) == 0) return 0;
    if (!RenameFlagMissing(errno)) return errno;
    if (calls.hardLink(from, to) == 0) {
        // Both names now stand for the file; the old one goes. Should that
        // fail, the file is in place all the same and the temporary name is
        // left for the leftover cleanup.
        unlink(from);
        return 0;
    }
    if (!HardLinksMissing(errno)) return errno;
    return PlaceByExclusiveCreate(from, to);
}

int FilePlacement::LinkLock(const std::string& fromHostPath, const std::string& toHostPath) {
    return HostLinkLock(fromHostPath, toHostPath);
}

int FilePlacement::CreateLockExclusively(const std::string& hostPath) {
    return HostCreateLockExclusively(hostPath);
}

int HostLinkLock(const std::string& fromHostPath, const std::string& toHostPath) {
    return link(fromHostPath.c_str(), toHostPath.c_str());
}

int HostCreateLockExclusively(const std::string& hostPath) {
    return open(hostPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
}
