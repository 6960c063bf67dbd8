// The host's reading of a file's bytes at an offset.
#include "platform/files/file_reading.h"

#include <unistd.h>

#include <cerrno>

long ReadFileAt(int fd, char* buffer, std::size_t count, std::int64_t offset) {
    ssize_t got;
    do {
        got = pread(fd, buffer, count, static_cast<off_t>(offset));
    } while (got < 0 && errno == EINTR);
    return static_cast<long>(got);
}
