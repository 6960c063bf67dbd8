// A child command as the link, run by /bin/sh -c in a process group of its
// own.
#pragma once

#include <sys/types.h>

#include <string>

#include "platform/link/stream_port.h"

LinkEnds OpenCommandLink(const std::string& command);
// Ends the command started by OpenCommandLink and every process of its
// group, and reaps the command.
void EndCommandGroup(pid_t leader);
// Sends the group of the running command a signal; safe from a signal
// handler, and does nothing when no command runs.
void SignalCommandGroup(int signalNumber);
