// A character device as the link: a serial line or a pseudo-terminal.
#pragma once

#include <string>

#include "platform/link/stream_port.h"

LinkEnds OpenDeviceLink(const std::string& path);
