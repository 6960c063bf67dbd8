// Looking up keys of the configuration file: the first line that begins with
// the key wins, the value is trimmed, cut at "#", unquoted and its brace
// codes expanded. The file is read anew from its first line at every lookup.
// A file that cannot be opened and a brace code above 255 raise; a FIFO,
// a device or a directory in the file's place is a configuration error.
#include "app/config_file.h"

#include <cstdint>

#include "base/failure.h"
#include "base/settings.h"
#include "base/text.h"
#include "spool/text_file.h"

namespace {

constexpr char kQuote = '"';
constexpr char kCodeListStart = '{';
constexpr char kCodeListEnd = '}';
constexpr char kComment = '#';
constexpr int kLargestCode = 255;

bool BeginsWithKey(const std::string& line, const std::string& key) {
    return line.size() >= key.size() &&
           ToUpperAscii(line.substr(0, key.size())) == ToUpperAscii(key);
}

// The raw value after the key: trimmed, and cut at the first "#" (inside
// quotes too, since the cut comes before the quotes are removed).
std::string RawValue(const std::string& line, std::size_t keyLength) {
    std::string value = TrimBlanks(line.substr(keyLength));
    const std::size_t comment = value.find(kComment);
    if (comment != std::string::npos) value = TrimTrailingBlanks(value.substr(0, comment));
    return value;
}

// Expands the code list whose "{" stands at `at`; returns the place after
// the last character the list consumed. Each run of digits gives one
// character (an empty run gives NUL); the character that ends a run closes
// the list when it is "}" or the last of the text, and separates otherwise.
std::size_t ExpandCodeList(const std::string& text, std::size_t at, std::string& out) {
    std::size_t next = at + 1;
    for (;;) {
        int code = 0;
        while (next < text.size() && IsDigit(text[next])) {
            if (code <= kLargestCode) code = code * 10 + (text[next] - '0');
            ++next;
        }
        if (code > kLargestCode) RaiseUnexpected("character code above 255 in " + text);
        out.push_back(static_cast<char>(code));
        if (next >= text.size()) return next;
        if (text[next] == kCodeListEnd || next == text.size() - 1) return next + 1;
        ++next;   // any other character separates two codes
    }
}

}   // namespace

std::string DecodeConfigValue(const std::string& text) {
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        if (text[at] == kQuote) {
            ++at;
        } else if (text[at] == kCodeListStart) {
            at = ExpandCodeList(text, at, out);
        } else {
            out.push_back(text[at++]);
        }
    }
    return out;
}

namespace {

// A FIFO or a device in the file's place would hold the run for ever; it is
// the user's to fix, as a setting that cannot be right is. A file that is
// there but cannot be read stays an unexpected failure.
TextFileReader OpenConfigFile() {
    try {
        return TextFileReader(settings.configFile);
    } catch (const NotRegularFileError& error) {
        RaiseConfigurationError(std::string("Configuration error: ") + error.what());
    }
}

}   // namespace

std::string GetConfigValue(const std::string& key) {
    TextFileReader reader = OpenConfigFile();
    while (!reader.AtEnd()) {
        const std::string line = reader.ReadLine();
        if (BeginsWithKey(line, key)) return DecodeConfigValue(RawValue(line, key.size()));
    }
    return "";
}

// Three dots, each reached over digits and dots only, make a numeric host;
// what follows the third dot is not looked at.
void BracketNumericHost(std::string& text) {
    std::size_t at = 0;
    for (int dots = 0; dots < 3; ++dots) {
        while (at < text.size() && IsDigit(text[at])) ++at;
        if (at >= text.size() || text[at] != '.') return;
        ++at;
    }
    text = "[" + text + "]";
}
