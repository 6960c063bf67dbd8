// The host's own secret sources: a file judged by the descriptor it is read
// through, and a command whose output comes through a pipe within a time
// limit. Neither raises; every fault comes back in the result for the
// settings to name.
#include "platform/host/secret_sources.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/clock/coarse_clock.h"
#include "platform/files/file_kind.h"
#include "platform/host/host.h"
#include "platform/host/shell_command.h"
#include "platform/link/command_link.h"

namespace {

// After SIGTERM at the time limit, how long the group has before SIGKILL.
constexpr long kTermGraceMilliseconds = 500;
constexpr long kReapPauseMicroseconds = 5000;

// Closes a descriptor on every way out.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) close(fd);
    }
};

// Reads until limit + 1 bytes are in, the end, or a failure: limit bytes
// kept, the one more telling that there is more.
bool ReadHead(int fd, std::size_t limit, Secret& head, bool& longer) {
    std::string bytes(limit + 1, '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            WipeText(bytes);
            return false;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    longer = got > limit;
    std::string kept = bytes.substr(0, got > limit ? limit : got);
    WipeText(bytes);
    head = Secret(kept);
    return true;
}

class HostSecretSources : public SecretSources {
public:
    NamedFile ReadNamedFile(const std::string& hostPath, std::size_t limit) override;
    CommandOutput RunCommand(const std::string& command, int timeoutMs, std::size_t limit) override;
};

NamedFile HostSecretSources::ReadNamedFile(const std::string& hostPath, std::size_t limit) {
    NamedFile file;
    Descriptor opened;
    // O_NONBLOCK: a FIFO opens at once, to be refused below, instead of
    // holding the run until a writer comes.
    opened.fd = open(hostPath.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    struct stat info {};
    if (opened.fd < 0 || fstat(opened.fd, &info) != 0) {
        file.kind = errno == ENOENT || errno == ENOTDIR ? NamedFile::Kind::kMissing
                                                        : NamedFile::Kind::kUnreadable;
        file.fault = std::strerror(errno);
        return file;
    }
    file.ownedByUser = info.st_uid == geteuid();
    file.permissions = static_cast<unsigned>(info.st_mode) & 07777U;
    if (!S_ISREG(info.st_mode)) {
        file.kind = NamedFile::Kind::kNotRegular;
        file.fault = NonRegularKindOf(info.st_mode);
        return file;
    }
    file.kind = NamedFile::Kind::kRegular;
    if (!ReadHead(opened.fd, limit, file.head, file.longer)) {
        file.kind = NamedFile::Kind::kUnreadable;
        file.fault = std::strerror(errno);
    }
    return file;
}

// True once the child has ended, its status in `status`.
bool Reaped(pid_t child, int& status) {
    for (;;) {
        const pid_t reaped = waitpid(child, &status, WNOHANG);
        if (reaped == child) return true;
        if (reaped < 0 && errno == EINTR) continue;
        return reaped < 0;   // ECHILD: nothing left to wait for
    }
}

// SIGTERM to the whole group, SIGKILL to what a short grace leaves, then
// the shell reaped.
void EndGroup(pid_t child) {
    kill(-child, SIGTERM);
    int status = 0;
    const long deadline = MonotonicMilliseconds() + kTermGraceMilliseconds;
    while (!Reaped(child, status) && MonotonicMilliseconds() < deadline)
        usleep(kReapPauseMicroseconds);
    kill(-child, SIGKILL);
    waitpid(child, &status, 0);
}

// The output up to the limit or its end, whichever comes first, within the
// deadline. False when the deadline passed first.
bool CollectOutput(int fd, long deadline, std::size_t limit, std::string& bytes) {
    char block[4096];
    while (bytes.size() <= limit) {
        const long left = deadline - MonotonicMilliseconds();
        if (left <= 0) return false;
        struct pollfd wanted = {fd, POLLIN, 0};
        const int ready = poll(&wanted, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) return false;
        if (ready < 0) return true;   // no more to be had: judged by what came
        const ssize_t n = read(fd, block, sizeof block);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return true;
        bytes.append(block, static_cast<std::size_t>(n));
    }
    return true;
}

CommandOutput HostSecretSources::RunCommand(const std::string& command, int timeoutMs,
                                            std::size_t limit) {
    CommandOutput output;
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
        output.fault = std::strerror(errno);
        return output;
    }
    Descriptor reading;
    reading.fd = pipeEnds[0];
    // A group of its own, as a link command has: the time limit ends every
    // process of a pipeline, not just the shell.
    ShellStreams streams;
    streams.outputFd = pipeEnds[1];
    pid_t child = -1;
    const int error = StartShellCommand(command, streams, child);
    close(pipeEnds[1]);
    if (error != 0) {
        output.fault = std::strerror(error);
        return output;
    }
    SetGroupEndedAtSignal(child);
    const long deadline = MonotonicMilliseconds() + timeoutMs;
    std::string bytes;
    bool inTime = CollectOutput(reading.fd, deadline, limit, bytes);
    // Past the limit nothing more is read: the command gets SIGPIPE.
    close(reading.fd);
    reading.fd = -1;
    int status = 0;
    while (inTime && !Reaped(child, status)) {
        if (MonotonicMilliseconds() >= deadline) inTime = false;
        if (inTime) usleep(kReapPauseMicroseconds);
    }
    if (!inTime) EndGroup(child);
    SetGroupEndedAtSignal(0);
    output.longer = bytes.size() > limit;
    std::string kept = bytes.substr(0, output.longer ? limit : bytes.size());
    WipeText(bytes);
    output.head = Secret(kept);
    if (!inTime) {
        output.ending = CommandOutput::Ending::kTimedOut;
    } else if (WIFSIGNALED(status)) {
        output.ending = CommandOutput::Ending::kSignalled;
        output.status = WTERMSIG(status);
    } else {
        output.ending = CommandOutput::Ending::kExited;
        output.status = WEXITSTATUS(status);
    }
    return output;
}

}   // namespace

SecretSources& TheSecretSources() {
    static HostSecretSources own;
    SecretSources* installed = TheHost().secrets;
    return installed != nullptr ? *installed : own;
}
