// The registry of open files and listings, and CloseAllFiles, which the
// error screen calls before the run ends: every descriptor still open is
// closed and every temporary file not yet renamed into place is removed.
#include "platform/files/file_registry.h"

#include <map>

namespace {

// Never destroyed: holders with static lifetime (the directory search)
// unregister from their destructors while the process exits.
std::map<const void*, std::function<void()>>& OpenFiles() {
    static auto* openFiles = new std::map<const void*, std::function<void()>>;
    return *openFiles;
}

}   // namespace

void RegisterOpenFile(const void* holder, std::function<void()> closer) {
    OpenFiles()[holder] = std::move(closer);
}

void UnregisterOpenFile(const void* holder) { OpenFiles().erase(holder); }

void CloseAllFiles() {
    // Each closer unregisters its holder, so the map is taken over first.
    std::map<const void*, std::function<void()>> closing;
    closing.swap(OpenFiles());
    for (auto& entry : closing) entry.second();
}
