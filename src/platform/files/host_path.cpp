// System paths to host paths: "\" becomes "/", and a component that does not
// exist with the exact case given is looked up case-insensitively in its
// directory, since trees copied from DOS are often upper case. Called by
// every file operation of the layer; it raises nothing itself.
//
// A DOS drive prefix such as "c:" has no meaning on the host and is kept as
// it stands, as the first component of a relative path: roots named in the
// configuration are host paths ("/home/me/nos"), not drive paths.
#include "platform/files/host_path.h"

#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>

#include <vector>

#include "base/text.h"
#include "platform/host/host.h"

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
    EntryLookup* lookup = TheHost().lookup;
    return lookup != nullptr ? lookup->EntryExists(path) : EntryExistsOnHost(path);
}

// A name with few letters has few spellings: trying each of them is exact
// and costs a handful of lstat calls, where reading a queue directory of
// thousands of entries would cost milliseconds for every new job file.
constexpr std::size_t kMostProbedLetters = 4;

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Every spelling of name in directory, all lower case first, all upper
// case last; the first that exists, or empty when none does.
std::string ProbeSpellings(const std::string& directory, const std::string& name,
                           const std::vector<std::size_t>& letters) {
    for (unsigned mask = 0; mask < (1u << letters.size()); ++mask) {
        std::string spelling = name;
        for (std::size_t i = 0; i < letters.size(); ++i) {
            spelling[letters[i]] = ((mask >> i) & 1u) != 0 ? ToUpperAscii(name[letters[i]])
                                                           : ToLowerAscii(name[letters[i]]);
        }
        if (spelling != name && EntryExists(Join(directory, spelling))) return spelling;
    }
    return "";
}

// Compared in place, so nothing is allocated per entry.
bool EqualsIgnoringCase(const char* entryName, const std::string& wantedLower) {
    std::size_t i = 0;
    for (; entryName[i] != '\0'; ++i) {
        if (i == wantedLower.size() || ToLowerAscii(entryName[i]) != wantedLower[i]) return false;
    }
    return i == wantedLower.size();
}

std::string ScanDirectory(const std::string& directory, const std::string& name) {
    DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
    if (dir == nullptr) return "";
    const std::string wanted = ToLowerAscii(name);
    std::string found;
    while (const dirent* entry = readdir(dir)) {
        if (EqualsIgnoringCase(entry->d_name, wanted)) {
            found = entry->d_name;
            break;
        }
    }
    closedir(dir);
    return found;
}

// The entry of `directory` whose name equals `name` in ASCII letters of
// either case; empty when there is none. When a case-sensitive host holds
// several spellings, one of them is taken.
std::string FindIgnoringCase(const std::string& directory, const std::string& name) {
    std::vector<std::size_t> letters;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (IsLetter(name[i])) letters.push_back(i);
    }
    if (letters.size() <= kMostProbedLetters) return ProbeSpellings(directory, name, letters);
    return ScanDirectory(directory, name);
}

std::string SlashPath(const std::string& systemPath) {
    std::string path = systemPath;
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
    return path;
}

// The components joined again as given: separators that repeat are one.
std::string JoinExact(const std::string& path, const std::vector<std::string>& components) {
    std::string exact = path.front() == '/' ? "/" : "";
    for (const std::string& component : components) exact = Join(exact, component);
    return exact;
}

// A path given with a trailing separator keeps it.
std::string KeepTrailingSlash(const std::string& path, std::string hostPath) {
    if (path.back() == '/' && hostPath.back() != '/') hostPath += '/';
    return hostPath;
}

}   // namespace

bool EntryExistsOnHost(const std::string& hostPath) {
    struct stat status;
    return lstat(hostPath.c_str(), &status) == 0;
}

std::string ExactHostPath(const std::string& systemPath) {
    const std::string path = SlashPath(systemPath);
    if (path.empty()) return path;
    return KeepTrailingSlash(path, JoinExact(path, SplitComponents(path)));
}

bool NameStandsForItself(const std::string& hostName) {
    return hostName.find('\\') == std::string::npos;
}

bool NothingThere(int error) { return error == ENOENT || error == ENOTDIR; }

std::string HostDirectoryOf(const std::string& hostPath) {
    const std::size_t slash = hostPath.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : hostPath.substr(0, slash);
}

std::string HostPath(const std::string& systemPath) {
    const std::string path = SlashPath(systemPath);
    if (path.empty()) return path;
    const std::vector<std::string> components = SplitComponents(path);
    const std::string root = path.front() == '/' ? "/" : "";
    // The common case, a path that exists with the exact case given, costs
    // one look instead of one per component; the walk would find the same.
    const std::string exact = JoinExact(path, components);
    if (EntryExists(exact)) return KeepTrailingSlash(path, exact);
    // A new file in a directory named exactly: only its own name is looked
    // up, not every directory above it again (a job file costs 9 looks
    // instead of 14).
    const std::string& last = components.back();
    const std::size_t cut = exact.size() - last.size();
    if (components.size() > 1 && last != "." && last != ".." && cut > 0 &&
        EntryExists(exact.substr(0, cut))) {
        const std::string match = FindIgnoringCase(exact.substr(0, cut - 1), last);
        return KeepTrailingSlash(path, exact.substr(0, cut) + (match.empty() ? last : match));
    }
    std::string resolved = root;
    bool resolving = true;   // once a component is missing, nothing below it exists
    for (const std::string& component : components) {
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
    return KeepTrailingSlash(path, resolved);
}

std::string NewFileHostPath(const std::string& systemPath, NewName name) {
    if (name == NewName::kAnySpelling) return HostPath(systemPath);
    const std::size_t separator = systemPath.find_last_of("\\/");
    if (separator == std::string::npos) return systemPath;   // in the working directory
    // A path that names a directory has no name to keep.
    if (separator + 1 == systemPath.size()) return HostPath(systemPath);
    // The directory keeps its separator, so HostPath gives it back with one
    // and the name goes right after it.
    return HostPath(systemPath.substr(0, separator + 1)) + systemPath.substr(separator + 1);
}
