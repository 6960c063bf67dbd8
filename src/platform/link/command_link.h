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
// Ends the group of the running command for a run that a signal ends:
// SIGTERM, then SIGKILL to what a short grace leaves. Safe in a signal
// handler; does nothing when no command runs.
void EndCommandGroupAtSignal();
// Names another command group that a signal ending the run must end too
// (the AUTH secret's command while it runs); 0 when none runs.
void SetGroupEndedAtSignal(pid_t group);
