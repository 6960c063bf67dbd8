// The program's arguments: the options, recognised as typed before anything
// is upper-cased, and the command tail that the run reads as DOS would.
// Every option the program knows is in the one list of command_line.cpp.
#pragma once

#include <string>

struct CommandLine {
    bool help = false;      // --help, -h, /?: the usage text, exit 0
    bool version = false;   // --version
    // --quiet: the screen is kept back and shown only when the run fails,
    // and no wait is made for a key.
    bool quiet = false;
    // --list: the queue shown as a run would take it, nothing sent or
    // changed.
    bool list = false;
    // --serverinfo: the session opened as a run opens it, what the server
    // offers shown, then QUIT; no spool read, no mail sent.
    bool serverInfo = false;
    // The first argument that starts with "-" and is no option: a usage
    // error, never a configuration file name.
    std::string unknownOption;
    // Every argument that is no option, joined with one blank each.
    std::string tail;
};

CommandLine ParseCommandLine(int argc, const char* const* argv);
