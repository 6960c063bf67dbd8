// Text from outside made safe for the screen.
#pragma once

#include <string>

// Text from outside (the server's, file names found on the host) made safe
// to show: bytes 32-126 and TAB as they are, every other byte in the
// notation of cat -v (ESC as ^[, DEL as ^?, 0x9B as M-^[).
std::string Printable(const std::string& outsideText);
