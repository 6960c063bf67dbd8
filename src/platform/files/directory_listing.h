// The entries of one directory. A directory that cannot be read raises
// HostFailure naming it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

struct DirectoryEntry {
    std::string name;
    std::int64_t size = 0;
    bool regular = true;   // a regular file or a link to one (NextName tells)
};

// Regular files of one directory, or entries of any type by name alone, in
// directory order, never sorted.
class DirectoryListing {
public:
    DirectoryListing() = default;
    ~DirectoryListing();
    DirectoryListing(const DirectoryListing&) = delete;
    DirectoryListing& operator=(const DirectoryListing&) = delete;

    // false when there is no such directory (missing, not a directory); a
    // directory that cannot be read raises HostFailure naming it.
    bool Open(const std::string& systemDirectory);
    bool Next(DirectoryEntry& entry);
    // Only entries whose name `accept` takes are looked at further, so a
    // search in a large directory costs no stat call per passed-over name.
    bool Next(DirectoryEntry& entry, const std::function<bool(const std::string&)>& accept);
    // The next accepted entry of any type, by name alone (entry.size is -1),
    // with entry.regular: the entry's type as the directory records it
    // answers without a stat call, which only a link or an entry of unknown
    // type costs.
    bool NextName(DirectoryEntry& entry, const std::function<bool(const std::string&)>& accept);
    void Close();

private:
    void* dir_ = nullptr;   // DIR*
    std::string hostDirectory_;
};
