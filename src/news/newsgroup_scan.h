// The steps of the local newsgroup scan that read the pointer files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The group directory of a news pointer line that names a local group
// ("local." at its first character, exact case; the directory after the
// blanks that follow the name, up to the next blank). false for every other
// line, and for one that gives no directory after the name.
bool LocalGroupDirectory(const std::string& line, std::string& groupDirectory);

// The first article number to look for, from the first line of a group
// pointer file: the number it holds plus 1, rounded. A value outside the
// 32-bit article numbers raises HostFailure naming pointerPath.
std::int32_t FirstNewArticle(const std::string& pointerLine, const std::string& pointerPath);

// A local group of the news pointer file: its name ("local.test") and its
// directory.
struct LocalGroup {
    std::string name;
    std::string directory;
};

// The local groups of the news pointer file at newsPointer, in its order.
std::vector<LocalGroup> LocalGroups(const std::string& newsPointer);
