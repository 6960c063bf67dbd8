// The options as typed and the command tail left for the run: options are
// taken from anywhere among the arguments, everything else is joined with
// one blank each, as DOS would hold the tail.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/command_line.h"

namespace {

struct CommandLineCase {
    std::vector<const char*> arguments;   // after the program name
    bool help, version, quiet;
    const char* tail;
    const char* unknownOption = "";
};

const CommandLineCase kCases[] = {
    {{}, false, false, false, ""},
    {{"other.cfg"}, false, false, false, "other.cfg"},
    {{"--quiet"}, false, false, true, ""},
    {{"--quiet", "other.cfg"}, false, false, true, "other.cfg"},
    {{"jo@example.org", "--quiet"}, false, false, true, "jo@example.org"},
    {{"a", "--quiet", "b"}, false, false, true, "a b"},
    {{"", "x"}, false, false, false, " x"},   // empty arguments keep their blank
    // Options are matched as typed; anything else that starts with "-" is
    // a mistyped option, never part of the tail.
    {{"--QUIET"}, false, false, false, "", "--QUIET"},
    {{"a", "--bogus", "--x", "b"}, false, false, false, "a b", "--bogus"},
    {{"-q", "--"}, false, false, false, "", "-q"},
    {{"a", "-"}, false, false, false, "a", "-"},
    {{"-h"}, true, false, false, ""},
    {{"/?"}, true, false, false, ""},
    {{"--quiet", "--help"}, true, false, true, ""},
    {{"--version"}, false, true, false, ""},
};

TEST(CommandLine, OptionsAndTail) {
    for (const CommandLineCase& c : kCases) {
        std::vector<const char*> argv = {"spoolsend"};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        std::string trace;
        for (const char* argument : c.arguments) trace += std::string("[") + argument + "]";
        SCOPED_TRACE(trace);
        const CommandLine line = ParseCommandLine(static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(line.help, c.help);
        EXPECT_EQ(line.version, c.version);
        EXPECT_EQ(line.quiet, c.quiet);
        EXPECT_EQ(line.tail, c.tail);
        EXPECT_EQ(line.unknownOption, c.unknownOption);
    }
}

}   // namespace
