// The entries of one directory that are regular files (a link to a regular
// file counts), in the order the host reports them, never sorted, with
// their sizes; or, by name alone, entries of any type. Used by the directory
// search and the queue listing. A directory that is not there gives no
// listing; one that is there but cannot be read is a failure: taken for
// empty, it would hide a spool's items or a queue's jobs.
#include "platform/files/directory_listing.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/files/file_registry.h"
#include "platform/files/host_path.h"
#include "platform/host/host_error.h"

DirectoryListing::~DirectoryListing() { Close(); }

bool DirectoryListing::Open(const std::string& systemDirectory) {
    Close();
    hostDirectory_ = systemDirectory.empty() ? "." : HostPath(systemDirectory);
    DIR* dir = opendir(hostDirectory_.c_str());
    if (dir == nullptr) {
        if (NothingThere(errno)) return false;
        RaiseHostError("cannot read directory", systemDirectory.empty() ? "." : systemDirectory);
    }
    dir_ = dir;
    RegisterOpenFile(this, [this] { Close(); });
    return true;
}

bool DirectoryListing::Next(DirectoryEntry& entry) {
    return Next(entry, [](const std::string&) { return true; });
}

namespace {

// The next entry other than "." and ".." whose name accept takes; null at
// the end of the directory.
const dirent* NextAccepted(DIR* dir, const std::function<bool(const std::string&)>& accept) {
    while (const dirent* found = readdir(dir)) {
        if (std::strcmp(found->d_name, ".") == 0 || std::strcmp(found->d_name, "..") == 0) continue;
        if (accept(found->d_name)) return found;
    }
    return nullptr;
}

}   // namespace

bool DirectoryListing::Next(DirectoryEntry& entry,
                            const std::function<bool(const std::string&)>& accept) {
    if (dir_ == nullptr) return false;
    DIR* dir = static_cast<DIR*>(dir_);
    while (const dirent* found = NextAccepted(dir, accept)) {
        // stat, not lstat: a link to a regular file is one too. An entry
        // removed since readdir saw it is passed over.
        struct stat status;
        if (fstatat(dirfd(dir), found->d_name, &status, 0) != 0) continue;
        if (!S_ISREG(status.st_mode)) continue;
        entry.name = found->d_name;
        entry.size = static_cast<std::int64_t>(status.st_size);
        entry.regular = true;
        return true;
    }
    return false;
}

bool DirectoryListing::NextName(DirectoryEntry& entry,
                                const std::function<bool(const std::string&)>& accept) {
    if (dir_ == nullptr) return false;
    DIR* dir = static_cast<DIR*>(dir_);
    const dirent* found = NextAccepted(dir, accept);
    if (found == nullptr) return false;
    bool regular = found->d_type == DT_REG;
    if (found->d_type == DT_LNK || found->d_type == DT_UNKNOWN) {
        // A link counts as what it leads to; a dangling one is no file.
        struct stat status;
        regular = fstatat(dirfd(dir), found->d_name, &status, 0) == 0 && S_ISREG(status.st_mode);
    }
    entry.name = found->d_name;
    entry.size = -1;
    entry.regular = regular;
    return true;
}

void DirectoryListing::Close() {
    if (dir_ == nullptr) return;
    closedir(static_cast<DIR*>(dir_));
    dir_ = nullptr;
    UnregisterOpenFile(this);
}
