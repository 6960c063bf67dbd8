// The 8.3 matcher over arbitrary patterns and names, against the DOS rule:
// name part and extension padded to 8 and 3 places, "?" matching any one
// character or a pad, "*" filling the rest of its part with "?", letters
// compared without regard to case. A host name that is not a valid 8.3 name
// never matches, whatever the pattern.
#include <cstddef>
#include <cstdint>
#include <string>

#include "spool/dos_pattern.h"
#include "support/fuzz_host.h"

namespace {

std::string Upper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

std::string Lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

bool SplitValid(const std::string& text, std::string& base, std::string& extension) {
    const std::size_t dot = text.find('.');
    if (dot != std::string::npos && text.find('.', dot + 1) != std::string::npos) return false;
    base = dot == std::string::npos ? text : text.substr(0, dot);
    extension = dot == std::string::npos ? "" : text.substr(dot + 1);
    return base.size() <= 8 && extension.size() <= 3;
}

// The part as a DOS file control block holds it: padded with blanks, "*"
// turned into "?" up to the end.
std::string Expand(const std::string& part, std::size_t width, bool& afterStar) {
    std::string out;
    afterStar = false;
    for (char c : part) {
        if (c == '*') {
            afterStar = out.size() < part.size() - 1 || afterStar;
            out.resize(width, '?');
            return Upper(out);
        }
        out.push_back(c);
    }
    out.resize(width, ' ');
    return Upper(out);
}

bool Plain(const std::string& text) {
    for (unsigned char c : text) {
        if (c <= 32 || c > 126 || c == '?' || c == '*') return false;
    }
    return true;
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string parts[2];
    SplitInput(data, size, 2, parts);
    const std::string& pattern = parts[0];
    const std::string& name = parts[1];
    const bool matches = MatchesDosPattern(pattern, name);

    std::string base, extension;
    const bool validName = SplitValid(name, base, extension);
    if (!validName) FuzzCheck(!matches, "a name that is not 8.3 matched", pattern + " / " + name);

    FuzzCheck(MatchesDosPattern(Upper(pattern), Lower(name)) == matches &&
                  MatchesDosPattern(Lower(pattern), Upper(name)) == matches,
              "matching depends on case", pattern + " / " + name);

    std::string patternBase, patternExtension;
    if (!validName || base.empty() || !Plain(name)) return 0;
    if (!SplitValid(pattern, patternBase, patternExtension) || patternBase.empty()) return 0;
    for (unsigned char c : pattern) {
        if (c <= 32 || c > 126) return 0;
    }
    // "*" with more after it in its part, and "*" without a dot, are read
    // differently by DOS versions; leave them to the other checks.
    if (pattern.find('.') == std::string::npos && pattern.find('*') != std::string::npos) return 0;
    bool tailAfterStar = false, tailAfterStarExt = false;
    const std::string p1 = Expand(patternBase, 8, tailAfterStar);
    const std::string p2 = Expand(patternExtension, 3, tailAfterStarExt);
    if (tailAfterStar || tailAfterStarExt) return 0;
    const std::string fcbPattern = p1 + p2;
    bool unused = false;
    const std::string fcbName = Expand(base, 8, unused) + Expand(extension, 3, unused);
    bool expected = true;
    for (std::size_t i = 0; i < 11; ++i) {
        if (fcbPattern[i] != '?' && fcbPattern[i] != fcbName[i]) expected = false;
    }
    FuzzCheck(matches == expected, expected ? "an 8.3 match was missed" : "a false 8.3 match",
              pattern + " / " + name);
    return 0;
}
