// spoolsend --list: every item a run would take, in the order it would take
// them, with the envelope it would send or why it would pass the item over,
// and what the news gateway has waiting; without opening the link, running
// the gateway or changing any file.
#pragma once

#include <string>

// Returns the exit status (0); a configuration that cannot be right ends
// the process as it would end a run.
int ListSpool(const std::string& commandTail);
