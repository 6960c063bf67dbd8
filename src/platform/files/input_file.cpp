// Files opened for binary reading. The host side keeps a 64 KiB buffer, so
// the system's small reads (256-byte spool chunks, one byte at a time for
// text files) cost no system call each, and a seek inside the buffer costs
// nothing. A file that cannot be opened or read raises HostFailure.
#include "platform/files/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/failure.h"
#include "platform/files/file_kind.h"
#include "platform/files/file_reading.h"
#include "platform/files/file_registry.h"
#include "platform/files/file_services.h"
#include "platform/files/host_path.h"
#include "platform/host/host.h"
#include "platform/host/host_error.h"

namespace {

constexpr std::size_t kInputBufferSize = 64 * 1024;

// Without O_NONBLOCK, open() of a FIFO waits for a writer, for ever.
int OpenWithoutWaiting(const std::string& hostPath) {
    return open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
}

// The descriptor as the reads want it: a regular file, in blocking mode
// again. Anything else is closed and raised before a byte is read.
void RequireRegularFile(int fd, const std::string& systemPath) {
    struct stat status;
    if (fstat(fd, &status) != 0) {
        const int statError = errno;
        close(fd);
        errno = statError;
        RaiseHostError("cannot open", systemPath);
    }
    if (!S_ISREG(status.st_mode)) {
        close(fd);
        throw NotRegularFileError("cannot open " + systemPath + ": " +
                                  NotRegularReason(NonRegularKindOf(status.st_mode)));
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int fcntlError = errno;
        close(fd);
        errno = fcntlError;
        RaiseHostError("cannot open", systemPath);
    }
}

}   // namespace

InputFile::InputFile(const std::string& systemPath) : path_(systemPath) {
    hostPath_ = ExactHostPath(systemPath);
    fd_ = OpenWithoutWaiting(hostPath_);
    if (fd_ < 0 && NothingThere(errno)) {
        hostPath_ = HostPath(systemPath);
        fd_ = OpenWithoutWaiting(hostPath_);
    }
    if (fd_ < 0) RaiseHostError("cannot open", systemPath);
    RequireRegularFile(fd_, systemPath);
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

// Fills the buffer from the current position. A fill of 0 bytes is the end
// of the file, and the buffer keeps what it held, so a seek back into it
// after a read at the end (the spool reader's last lines) costs no read. A
// fill that got fewer bytes than the buffer holds reached the end: a read
// that starts there finds it without asking again.
bool InputFile::Fill() {
    if (fd_ < 0) RaiseUnexpected("read " + path_ + ": file already closed");
    const std::int64_t bufferEnd = bufferStart_ + static_cast<std::int64_t>(bufferFill_);
    if (bufferReachesEnd_ && position_ == bufferEnd) return false;
    FileReading* reading = TheHost().reading;
    const long got = reading != nullptr
                         ? reading->ReadAt(fd_, hostPath_, buffer_, kInputBufferSize, position_)
                         : ReadFileAt(fd_, buffer_, kInputBufferSize, position_);
    if (got < 0) RaiseHostError("cannot read", path_);
    if (got == 0) return false;
    bufferStart_ = position_;
    bufferFill_ = static_cast<std::size_t>(got);
    bufferReachesEnd_ = bufferFill_ < kInputBufferSize;
    return true;
}

std::size_t InputFile::Buffered() const {
    const std::int64_t bufferEnd = bufferStart_ + static_cast<std::int64_t>(bufferFill_);
    if (position_ < bufferStart_ || position_ >= bufferEnd) return 0;
    return static_cast<std::size_t>(bufferEnd - position_);
}

std::size_t InputFile::Read(char* out, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        if (Buffered() == 0 && !Fill()) break;
        const std::size_t offset = static_cast<std::size_t>(position_ - bufferStart_);
        const std::size_t take = std::min(count - done, bufferFill_ - offset);
        std::memcpy(out + done, buffer_ + offset, take);
        done += take;
        position_ += static_cast<std::int64_t>(take);
    }
    return done;
}

// The bytes asked for are made to lie together in the buffer: when it holds
// fewer from the position on and the file has more, it is filled afresh from
// the position.
std::size_t InputFile::Peek(const char** bytes, std::size_t count) {
    std::size_t held = Buffered();
    if (held < count && !(bufferReachesEnd_ && held > 0)) {
        if (Fill()) held = Buffered();
    }
    *bytes = buffer_ + (held > 0 ? static_cast<std::size_t>(position_ - bufferStart_) : 0);
    return std::min(held, count);
}

void InputFile::Seek(std::int64_t position) {
    if (position < 0) RaiseUnexpected("seek " + path_ + ": negative position");
    position_ = position;
}
