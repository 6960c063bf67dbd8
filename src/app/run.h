// The run from start to end: start-up, the news gateway, the session
// opening, the spool loop and QUIT. Returns the exit status of a run that
// ended with QUIT; fatal errors end the process inside the error screen.
#pragma once

#include <string>

int RunSpoolsend(const std::string& commandTail);
