// Every line of the configuration file, looked at once at start-up for
// the mistakes that would otherwise go unnoticed. A key is recognised by
// its name, the text before the first "=", blank or TAB, in any case; only
// the keys of config_key::kAllKeys that end in "=" count (a line "color 7"
// is read as it is written).
#include "app/config_check.h"

#include "app/config_keys.h"
#include "base/settings.h"
#include "base/text.h"
#include "console/console.h"
#include "spool/text_file.h"

namespace {

constexpr char kOwnKeyMark = '$';
constexpr char kValueMark = '=';
constexpr const char* kIgnored = "; the line is ignored";

bool IsBlankOrTab(char c) { return c == ' ' || c == '\t'; }

// The key of the table whose name (the key without its "=") is name, in
// any case; nullptr when none is.
const char* KnownKey(const std::string& name) {
    for (const char* key : config_key::kAllKeys) {
        const std::string text = key;
        if (text.back() != kValueMark) continue;
        if (ToLowerAscii(text.substr(0, text.size() - 1)) == ToLowerAscii(name)) return key;
    }
    return nullptr;
}

}   // namespace

std::string KeyLineFault(const std::string& line) {
    std::size_t start = 0;
    while (start < line.size() && IsBlankOrTab(line[start])) ++start;
    std::size_t end = start;
    while (end < line.size() && line[end] != kValueMark && !IsBlankOrTab(line[end])) ++end;
    const std::string name = line.substr(start, end - start);
    const char* key = KnownKey(name);
    if (key == nullptr) {
        if (!name.empty() && name[0] == kOwnKeyMark) {
            return Printable(name) + " is no key of spoolsend" + kIgnored;
        }
        return "";   // another program's line, or a comment
    }
    const std::string write = std::string(" (write ") + key + " at the start of the line)";
    std::size_t after = end;
    while (after < line.size() && IsBlankOrTab(line[after])) ++after;
    if (after == line.size() || line[after] != kValueMark) {
        return Printable(name) + " has no \"=\" after it" + kIgnored + write;
    }
    if (after > end) return Printable(name) + " has a blank before \"=\"" + kIgnored + write;
    if (start > 0) return Printable(name) + " has a blank before it" + kIgnored + write;
    return "";
}

std::vector<std::string> WarnAboutKeyLines() {
    std::vector<std::string> rows;
    TextFileReader reader(settings.configFile);
    for (long number = 1; !reader.AtEnd(); ++number) {
        const std::string fault = KeyLineFault(reader.ReadLine());
        if (fault.empty()) continue;
        rows.push_back("Warning in " + Printable(settings.configFile) + ", line " +
                       std::to_string(number) + ": " + fault);
        PrintLine(rows.back());
    }
    return rows;
}
