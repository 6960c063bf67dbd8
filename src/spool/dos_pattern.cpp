// The DOS 8.3 matching rules of the directory search. A pattern and a name
// are both brought to the fixed form of 8 name characters and 3 extension
// characters, padded with blanks; "*" fills the rest of its part with "?",
// and "?" matches any character of the other, blank padding included, so a
// "?" at the end of a part also matches no character. Letters match in
// either case.
#include "spool/dos_pattern.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "base/text.h"

namespace {

constexpr std::size_t kNameWidth = 8;
constexpr std::size_t kExtensionWidth = 3;
constexpr std::size_t kLongestDosName = kNameWidth + 1 + kExtensionWidth;

// A name the DOS file system could hold: 1 to 8 characters, optionally a
// dot and at most 3 more, 12 in all. Host names beyond that (longer parts,
// a second dot, a leading dot as in the layer's temporary files) can never
// match an 8.3 pattern, so the search passes over them.
bool IsDosName(const std::string& name) {
    if (name.empty() || name.size() > kLongestDosName) return false;
    const std::size_t dot = name.find('.');
    if (dot == std::string::npos) return name.size() <= kNameWidth;
    if (name.find('.', dot + 1) != std::string::npos) return false;
    return dot >= 1 && dot <= kNameWidth && name.size() - dot - 1 <= kExtensionWidth;
}

using FixedName = std::array<char, kNameWidth + kExtensionWidth>;

// One part in its fixed width, upper case: excess characters are cut, "*"
// turns the rest into "?", the remainder is blanks. Written in place, so a
// match allocates nothing (a queue listing matches thousands of names).
void FixPart(std::string::const_iterator begin, std::string::const_iterator end, char* out,
             std::size_t width) {
    std::size_t filled = 0;
    for (auto at = begin; at != end && filled < width; ++at) {
        if (*at == '*') {
            std::fill(out + filled, out + width, '?');
            return;
        }
        out[filled++] = ToUpperAscii(*at);
    }
    std::fill(out + filled, out + width, ' ');
}

FixedName FixedForm(const std::string& text) {
    FixedName fixed;
    const std::size_t dot = text.find('.');
    const auto nameEnd =
        dot == std::string::npos ? text.end() : text.begin() + static_cast<std::ptrdiff_t>(dot);
    const auto extensionBegin = dot == std::string::npos ? text.end() : nameEnd + 1;
    FixPart(text.begin(), nameEnd, fixed.data(), kNameWidth);
    FixPart(extensionBegin, text.end(), fixed.data() + kNameWidth, kExtensionWidth);
    return fixed;
}

}   // namespace

bool MatchesDosPattern(const std::string& pattern, const std::string& name) {
    if (!IsDosName(name)) return false;
    const FixedName fixedPattern = FixedForm(pattern);
    const FixedName fixedName = FixedForm(name);
    for (std::size_t i = 0; i < fixedPattern.size(); ++i) {
        if (fixedPattern[i] != '?' && fixedPattern[i] != fixedName[i]) return false;
    }
    return true;
}
