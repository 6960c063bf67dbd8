// FindFile: the one directory search of the program, used for existence
// tests with sizes and for enumerating the spool, the queue and the job
// files. There is one search in progress: a call with a pattern abandons the
// enumeration before it. Every refusal is -1; only a directory that is
// there but cannot be read raises (the listing does).
#include "spool/find_file.h"

#include <limits>

#include "base/failure.h"
#include "platform/files/files.h"
#include "spool/dos_pattern.h"

namespace {

// The search in progress: the listing of the pattern's directory and the
// last component of the pattern, which holds the wildcards.
struct SearchBuffer {
    DirectoryListing listing;
    std::string namePattern;
    std::string lastName;   // the name of the last match, kept after a -1
};

SearchBuffer& TheSearch() {
    static SearchBuffer search;
    return search;
}

// Sizes are signed 32-bit with -1 reserved. A file of 2 GiB or more reports
// the largest size instead, so it still counts as present and not empty.
std::int32_t SearchSize(std::int64_t size) {
    constexpr std::int64_t kLargest = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(size > kLargest ? kLargest : size);
}

std::int32_t NextMatch(SearchBuffer& search) {
    DirectoryEntry entry;
    const auto matches = [&search](const std::string& name) {
        return MatchesDosPattern(search.namePattern, name);
    };
    if (search.listing.Next(entry, matches)) {
        search.lastName = entry.name;
        return SearchSize(entry.size);
    }
    search.listing.Close();   // a continuation after the end gives -1 again
    return -1;
}

// A pattern without wildcards that is itself an 8.3 name can only match a
// spelling of that name, which the file layer finds without reading the
// directory: existence tests (an article, a pointer file) then cost the same
// in a directory of thousands. The search has ended after that one match.
bool NamesOneFile(const std::string& namePattern) {
    return namePattern.find_first_of("?*") == std::string::npos &&
           MatchesDosPattern(namePattern, namePattern);
}

std::int32_t FindOneFile(SearchBuffer& search, const std::string& pattern) {
    DirectoryEntry entry;
    if (!FindRegularFile(pattern, entry) || !MatchesDosPattern(search.namePattern, entry.name))
        return -1;
    search.lastName = entry.name;
    return SearchSize(entry.size);
}

// The directory part ends at the last separator; the system writes "\",
// a root from the configuration may be a host path with "/".
std::int32_t StartSearch(SearchBuffer& search, const std::string& pattern) {
    search.listing.Close();
    // The pattern and its NUL must fit the 128-byte buffer; a longer one
    // can only come from an overlong root and is answered without searching.
    if (pattern.size() >= kSearchBufferSize) return -1;
    const std::size_t separator = pattern.find_last_of("\\/");
    const std::string directory =
        separator == std::string::npos ? "" : pattern.substr(0, separator + 1);
    search.namePattern = pattern.substr(directory.size());
    if (NamesOneFile(search.namePattern)) return FindOneFile(search, pattern);
    if (!search.listing.Open(directory)) return -1;
    return NextMatch(search);
}

}   // namespace

std::int32_t FindFile(const std::string& pattern, std::string& name) {
    SearchBuffer& search = TheSearch();
    const std::int32_t size = pattern.empty() ? NextMatch(search) : StartSearch(search, pattern);
    name = search.lastName;
    return size;
}

void RequireSearchable(const std::string& pattern, const std::string& what,
                       const std::string& shown) {
    if (pattern.size() >= kSearchBufferSize)
        RaiseHostFailure(what + " name too long to be searched: " + shown);
}
