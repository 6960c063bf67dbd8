// Files opened for binary reading. A file that cannot be opened or read
// raises HostFailure with the path and the reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/failure.h"

// Something other than a regular file where a file was to be read: a FIFO
// or a device (/dev/zero) would hold the run for ever, a directory has no
// bytes. InputFile raises it instead of reading; callers that judge such a
// file apart from one that cannot be read catch it by its type.
struct NotRegularFileError : HostFailure {
    using HostFailure::HostFailure;
};

// A file opened for binary reading, buffered on the host side, closed by
// its holder on every way out. Only a regular file is opened: anything else
// raises NotRegularFileError, without a wait or a read.
class InputFile {
public:
    explicit InputFile(const std::string& systemPath);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Up to count bytes from the current position; fewer only at the end.
    std::size_t Read(char* buffer, std::size_t count);
    // Up to count bytes from the current position, left in the host-side
    // buffer: *bytes points at them until the next call. Fewer only at the
    // end. The position does not move.
    std::size_t Peek(const char** bytes, std::size_t count);
    void Seek(std::int64_t position);
    std::int64_t Position() const { return position_; }
    const std::string& path() const { return path_; }
    // The host file that was opened, for a delete of exactly that file.
    const std::string& hostPath() const { return hostPath_; }

private:
    // Bytes of the buffer from the position on (0 when it lies outside).
    std::size_t Buffered() const;
    bool Fill();

    std::string path_;
    std::string hostPath_;
    int fd_ = -1;
    std::int64_t position_ = 0;      // of the next byte the caller reads
    std::int64_t bufferStart_ = 0;   // file offset of buffer_[0]
    std::size_t bufferFill_ = 0;
    // The last fill found the end of the file behind the bytes it got, so
    // the buffer holds everything up to that end.
    bool bufferReachesEnd_ = false;
    char* buffer_ = nullptr;
};
