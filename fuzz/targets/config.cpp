// Configuration lookups, the settings derived from them and DecodeConfigValue
// over an arbitrary command tail and configuration file. The input is the
// command tail, a line "--", the configuration file, a line "--", and a text
// for DecodeConfigValue and BracketNumericHost alone.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/config_file.h"
#include "app/read_settings.h"
#include "console/screen.h"
#include "support/fuzz_host.h"

namespace {

std::string Lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// A configuration file named on the command line stays inside the working
// directory: a name with a path in it is replaced by the default.
bool SafeFileName(const std::string& name) {
    if (name.empty() || name.size() > 64 || name == "." || name == "..") return false;
    return name.find_first_of("/\\:") == std::string::npos;
}

void CheckDecode(const std::string& text) {
    RunGuarded([&] {
        const std::string decoded = DecodeConfigValue(text);
        FuzzCheck(decoded.size() <= text.size(), "decoding made the text longer", text);
        if (text.find('{') == std::string::npos) {
            std::string unquoted;
            for (char c : text) {
                if (c != '"') unquoted.push_back(c);
            }
            FuzzCheck(decoded == unquoted, "text without braces changed beyond its quotes", text);
        }
    });
    RunGuarded([&] {
        std::string host = text;
        BracketNumericHost(host);
        FuzzCheck(host == text || host == "[" + text + "]", "BracketNumericHost", text);
    });
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string parts[3];
    SplitInput(data, size, 3, parts);
    std::string tail;
    for (char c : parts[0]) {
        if (c != 0 && c != '\n') tail.push_back(c);
    }
    if (tail.size() > 200) tail.resize(200);

    ResetFuzzWorld();
    RunGuarded([&] {
        ReadCommandLine(tail);
        if (!SafeFileName(settings.configFile)) settings.configFile = "wattcp.cfg";
        // Lower case on disk, upper case in the setting: found all the same.
        WriteFuzzFile(Lower(settings.configFile), parts[1]);
        SetupScreen(GetConfigValue("color "), GetConfigValue("statusline "));
        ReadComInt();
        ReadRemainingSettings();
        FuzzCheck(settings.userAddress.find('@') != std::string::npos,
                  "the user address has no \"@\"", settings.userAddress);
        FuzzCheck(settings.userAddress == Lower(settings.userAddress),
                  "the user address is not lower case", settings.userAddress);
        // Each lookup reads the file anew; the settings above made one of
        // each key already, so a second one in the other case must agree.
        const char* const kSample[] = {"$link=", "HELO=", "ka9q=", "x-mailer=", "keepBuf="};
        for (const char* key : kSample) {
            FuzzCheck(GetConfigValue(Lower(key)) == GetConfigValue(key),
                      "a lookup depends on the key's case", key);
        }
    });
    CheckDecode(parts[2]);
    return 0;
}
