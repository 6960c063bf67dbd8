// The reason of the last failed host call, named with what was being done.
#include "platform/host/host_error.h"

#include <cerrno>
#include <cstring>

#include "base/failure.h"

void RaiseHostError(const std::string& operation, const std::string& path) {
    const int error = errno;
    RaiseHostFailure(operation + " " + path + ": " + std::strerror(error));
}
