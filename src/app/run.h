// The run from start to end: start-up, the news gateway, the session
// opening, the spool loop and QUIT. Returns the exit status of a run that
// ended with QUIT; fatal errors end the process inside the error screen.
#pragma once

#include <string>
#include <vector>

#include "base/settings.h"
#include "console/run_log.h"

int RunSpoolsend(const std::string& commandTail);

// The start of every run and of the listing: "$version", the command tail
// and the configuration file, the screen set up. A configuration that
// cannot be right ends the process here. Returns the warning rows about
// lines of the configuration file that look like keys but are not read.
std::vector<std::string> ReadSettings(const std::string& commandTail);
// The spool the run reads: "spool\" and "m????.out", or the KA9Q queue
// and its message files.
std::string SpoolDirectory();
// The run's check of the spool directory before the link is opened: false
// when it is missing; one that is there but cannot be listed or changed
// raises "spool directory <dir> cannot be changed: <fault>" (fatal error
// 0), since its items could be sent but never deleted.
bool RequireChangeableSpool();
std::string SpoolPattern();
// The link the settings name, opened as the run opens it.
void OpenLinkService();
// The run's start line for the log: the link, the TLS mode and the AUTH
// user as the settings give them (the TLS version is added once known).
RunStartEntry RunStartOf(const Settings& run);
