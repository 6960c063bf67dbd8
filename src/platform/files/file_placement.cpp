// The host's placement without replacing. renameat2 with RENAME_NOREPLACE
// does it in one step; file systems without that flag answer EINVAL, and
// link(2) does the same there: it never replaces either. A file system
// that has neither (no hard links) gets an error, never a plain rename.
#include "platform/files/file_placement.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

int PlaceFileWithoutReplacing(const std::string& fromHostPath, const std::string& toHostPath) {
    if (renameat2(AT_FDCWD, fromHostPath.c_str(), AT_FDCWD, toHostPath.c_str(), RENAME_NOREPLACE) ==
        0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
    if (link(fromHostPath.c_str(), toHostPath.c_str()) != 0) return errno;
    // Both names now stand for the file; the old one goes. Should that
    // fail, the file is in place all the same and the temporary name is
    // left for the leftover cleanup.
    unlink(fromHostPath.c_str());
    return 0;
}
