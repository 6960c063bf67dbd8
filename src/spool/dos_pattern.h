// The DOS 8.3 matching rules of the directory search.
#pragma once

#include <string>

// DOS 8.3 matching of one name against one pattern, case-insensitive.
bool MatchesDosPattern(const std::string& pattern, const std::string& name);
