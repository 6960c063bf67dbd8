// System paths to host paths: "\" becomes "/", and a component that does not
// exist with the exact case given is looked up case-insensitively in its
// directory, since trees copied from DOS are often upper case. Called by
// every file operation of the layer; it raises nothing itself.
//
// A DOS drive prefix such as "c:" has no meaning on the host and is kept as
// it stands, as the first component of a relative path: roots named in the
// configuration are host paths ("/home/me/nos"), not drive paths.
#include "platform/files.h"

#include <dirent.h>
#include <sys/stat.h>

#include <vector>

#include "app/text.h"

namespace {

std::vector<std::string> SplitComponents(const std::string& path) {
    std::vector<std::string> components;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string::npos) slash = path.size();
        if (slash > start) components.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    return components;
}

std::string Join(const std::string& directory, const std::string& name) {
    if (directory.empty()) return name;
    if (directory.back() == '/') return directory + name;
    return directory + "/" + name;
}

bool EntryExists(const std::string& path) {
    struct stat status;
    return lstat(path.c_str(), &status) == 0;
}

// The entry of `directory` whose name equals `name` in ASCII letters of
// either case; the first in directory order when several do. Empty: none.
std::string FindIgnoringCase(const std::string& directory, const std::string& name) {
    DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
    if (dir == nullptr) return "";
    const std::string wanted = ToLowerAscii(name);
    std::string found;
    while (const dirent* entry = readdir(dir)) {
        if (ToLowerAscii(entry->d_name) == wanted) {
            found = entry->d_name;
            break;
        }
    }
    closedir(dir);
    return found;
}

}  // namespace

std::string HostPath(const std::string& systemPath) {
    std::string path = systemPath;
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
    if (path.empty()) return path;
    std::string resolved = path.front() == '/' ? "/" : "";
    bool resolving = true;   // once a component is missing, nothing below it exists
    for (const std::string& component : SplitComponents(path)) {
        std::string next = Join(resolved, component);
        const bool special = component == "." || component == "..";
        if (resolving && !special && !EntryExists(next)) {
            const std::string match = FindIgnoringCase(resolved, component);
            if (match.empty()) {
                resolving = false;
            } else {
                next = Join(resolved, match);
            }
        }
        resolved = next;
    }
    if (path.back() == '/' && resolved.back() != '/') resolved += '/';
    return resolved;
}
