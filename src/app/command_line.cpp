// Reading the arguments: an argument that is one of the options below sets
// it, any other that starts with "-" is an unknown option; every other
// argument belongs to the command tail, the configuration file name or
// sender address of the run.
#include "app/command_line.h"

#include <iterator>

namespace {

enum class Option { kHelp, kVersion, kQuiet, kList, kServerInfo };

struct OptionName {
    const char* name;
    Option option;
};

// The options, compared byte for byte with the argument as typed.
constexpr OptionName kOptions[] = {
    {"--help", Option::kHelp},
    {"-h", Option::kHelp},
    {"/?", Option::kHelp},
    {"--version", Option::kVersion},
    {"--quiet", Option::kQuiet},
    {"--list", Option::kList},
    {"--serverinfo", Option::kServerInfo},
};

const OptionName* FindOption(const std::string& argument) {
    for (const OptionName& entry : kOptions) {
        if (argument == entry.name) return &entry;
    }
    return nullptr;
}

void Apply(Option option, CommandLine& line) {
    switch (option) {
        case Option::kHelp: line.help = true; break;
        case Option::kVersion: line.version = true; break;
        case Option::kQuiet: line.quiet = true; break;
        case Option::kList: line.list = true; break;
        case Option::kServerInfo: line.serverInfo = true; break;
    }
}

}   // namespace

CommandLine ParseCommandLine(int argc, const char* const* argv) {
    CommandLine line;
    bool firstOfTail = true;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (const OptionName* entry = FindOption(argument)) {
            Apply(entry->option, line);
            continue;
        }
        // "-q" is a mistyped option, never a configuration file named "-Q".
        if (argument.rfind('-', 0) == 0) {
            if (line.unknownOption.empty()) line.unknownOption = argument;
            continue;
        }
        if (!firstOfTail) line.tail += ' ';
        line.tail += argument;
        firstOfTail = false;
    }
    return line;
}
