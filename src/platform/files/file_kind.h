// The kind of a host file that is not a regular one, in the words a reason
// line gives it; internal to the file layer.
#pragma once

#include <sys/types.h>

#include <string>

// "a FIFO", "a device", "a directory", "a socket", or "a special file".
std::string NonRegularKindOf(mode_t mode);
