// Starts COMMAND under /bin/sh -c, for an exec: link and for a secret or
// trust file read from a command's output. The caller chooses what its
// standard input and output are; its standard error stays the program's.
// Nothing raises: a failed start comes back as its errno value.
#pragma once

#include <sys/types.h>

#include <string>

struct ShellStreams {
    int inputFd = -1;    // the command's standard input; -1: /dev/null
    int outputFd = -1;   // its standard output
};

// The command runs in a process group of its own, led by the shell, with
// SIGPIPE back at its default (the program ignores it) and no signal
// blocked. The group lets an ending reach every process of a pipeline,
// not just the shell, and keeps Ctrl-C and Ctrl-Z at the terminal for the
// program alone. 0 with the shell's process ID in child, or the errno
// value that posix_spawn gave.
int StartShellCommand(const std::string& command, const ShellStreams& streams, pid_t& child);
