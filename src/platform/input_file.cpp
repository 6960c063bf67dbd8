// Files opened for binary reading. The host side keeps a 64 KiB buffer, so
// the system's small reads (256-byte spool chunks, one byte at a time for
// text files) cost no system call each, and a seek inside the buffer costs
// nothing. A file that cannot be opened or read raises UnexpectedError.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "app/failure.h"
#include "platform/file_registry.h"
#include "platform/files.h"
#include "platform/host_error.h"

namespace {

constexpr std::size_t kInputBufferSize = 64 * 1024;

}  // namespace

InputFile::InputFile(const std::string& systemPath) : path_(systemPath) {
    const std::string hostPath = HostPath(systemPath);
    fd_ = open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) RaiseHostError("cannot open", systemPath);
    buffer_ = new char[kInputBufferSize];
    RegisterOpenFile(this, [this] {
        close(fd_);
        fd_ = -1;
        UnregisterOpenFile(this);
    });
}

InputFile::~InputFile() {
    UnregisterOpenFile(this);
    if (fd_ >= 0) close(fd_);
    delete[] buffer_;
}

std::size_t InputFile::Read(char* out, std::size_t count) {
    // The buffer is refilled from the current position whenever that
    // position lies outside it; a fill of 0 bytes is the end of the file,
    // and the buffer keeps what it held, so a seek back into it after a read
    // at the end (the spool reader's last lines) costs no read.
    auto fill = [this]() -> bool {
        if (fd_ < 0) RaiseUnexpected("read " + path_ + ": file already closed");
        ssize_t got;
        do {
            got = pread(fd_, buffer_, kInputBufferSize, static_cast<off_t>(position_));
        } while (got < 0 && errno == EINTR);
        if (got < 0) RaiseHostError("cannot read", path_);
        if (got == 0) return false;
        bufferStart_ = position_;
        bufferFill_ = static_cast<std::size_t>(got);
        return got > 0;
    };
    std::size_t done = 0;
    while (done < count) {
        const std::int64_t bufferEnd = bufferStart_ + static_cast<std::int64_t>(bufferFill_);
        if ((position_ < bufferStart_ || position_ >= bufferEnd) && !fill()) break;
        const std::size_t offset = static_cast<std::size_t>(position_ - bufferStart_);
        const std::size_t take = std::min(count - done, bufferFill_ - offset);
        std::memcpy(out + done, buffer_ + offset, take);
        done += take;
        position_ += static_cast<std::int64_t>(take);
    }
    return done;
}

void InputFile::Seek(std::int64_t position) {
    if (position < 0) RaiseUnexpected("seek " + path_ + ": negative position");
    position_ = position;
}
