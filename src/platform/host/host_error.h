// Failures of host calls, turned into a HostFailure with the operation, the
// path and the host's reason; internal to src/platform.
#pragma once

#include <string>

// Raises HostFailure("<operation> <path>: <strerror(errno)>").
[[noreturn]] void RaiseHostError(const std::string& operation, const std::string& path);
