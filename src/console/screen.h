// Screen set-up at start: colours and the scrolling window for the status
// line, read from the configuration file ("color ", "statusline ").
#pragma once

#include <cstdint>
#include <string>

void SetupScreen();
// The number before the first separator (or blank) of list, rounded; the
// list loses that number and the blanks after it.
std::int32_t NextListNumber(std::string& list, const std::string& separator);
