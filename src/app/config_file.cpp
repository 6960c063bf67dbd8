// Looking up keys of the configuration file: the first line that begins with
// the key wins, the value is trimmed, cut at "#", unquoted and its brace
// codes expanded. The file is read anew from its first line at every lookup.
// A brace code above 255 and a file that cannot be read raise; no file of
// that name, or a FIFO, a device or a directory in its place, is a
// configuration error.
#include "app/config_file.h"

#include <cstdint>

#include "base/failure.h"
#include "base/settings.h"
#include "base/text.h"
#include "platform/files/file_inspection.h"
#include "platform/host/system_log.h"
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

// A host error's text about the configuration file, with the name as the
// user typed it in place of the upper-cased one the file was opened by.
std::string WithNameAsTyped(const std::string& what) {
    const std::string opened = "cannot open " + settings.configFile;
    if (what.rfind(opened, 0) != 0) return what;
    return "cannot open " + settings.configFileAsTyped + what.substr(opened.size());
}

// No file of that name (a cron line without "cd", a name mistyped): the
// user's to fix, told with the directory the run looked in.
[[noreturn]] void RaiseNoConfigFile() {
    const std::string& name = settings.configFileAsTyped;
    std::string where;
    if (!name.empty() && name[0] != '/') {
        const std::string directory = WorkingDirectory();
        where = " in " + (directory.empty() ? std::string("the working directory") : directory);
    }
    RaiseConfigurationError("Configuration error: no configuration file " + name + where +
                            " (spoolsend reads it from the directory it is run in)");
}

// A FIFO or a device in the file's place would hold the run for ever; it is
// the user's to fix, as a setting that cannot be right is, and so is a file
// that is not there at all. A file that is there but cannot be read stays
// an unexpected failure.
TextFileReader OpenConfigFile() {
    try {
        return TextFileReader(settings.configFile);
    } catch (const NotRegularFileError& error) {
        RaiseConfigurationError("Configuration error: " + WithNameAsTyped(error.what()));
    } catch (const HostFailure& error) {
        std::string hostPath;
        FileFacts facts;
        if (!InspectFile(settings.configFile, hostPath, facts)) RaiseNoConfigFile();
        RaiseHostFailure(WithNameAsTyped(error.what()));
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
