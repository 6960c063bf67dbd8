// Reading a file's bytes at an offset. The real form is picked by the file
// layer itself; a test installs a double in the host to have a read fail
// as a failing disk would, or to stand for a fault of the program beneath
// the reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct FileReading {
    virtual ~FileReading() = default;
    // Up to count bytes of the file open as fd (hostPath names it), from
    // offset on: how many were read, 0 at its end, -1 with errno set when
    // the host fails.
    virtual long ReadAt(int fd, const std::string& hostPath, char* buffer, std::size_t count,
                        std::int64_t offset) = 0;
};

// The host's own: pread, asked again when a signal cut it short.
long ReadFileAt(int fd, char* buffer, std::size_t count, std::int64_t offset);
