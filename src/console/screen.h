// Screen set-up at start: colours and the scrolling window for the status
// line, from the values of the configuration's "color " and "statusline "
// keys, which the run reads and hands over.
#pragma once

#include <cstdint>
#include <string>

void SetupScreen(std::string colourText, const std::string& statusText);
// The number before the first separator (or blank) of list, rounded; the
// list loses that number and the blanks after it.
std::int32_t NextListNumber(std::string& list, const std::string& separator);
