// Files written anew. The bytes go to a temporary name in the same
// directory, which starts with "." and holds several dots so that no 8.3
// pattern of the directory search can ever match it; Commit() renames it
// into place. An uncommitted temporary file is removed by the destructor, or
// by CloseAllFiles when the run ends on the error screen. Every failure of
// the host raises HostFailure.
#include "platform/files/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/failure.h"
#include "platform/files/file_registry.h"
#include "platform/files/host_path.h"
#include "platform/files/leftovers.h"
#include "platform/host/host.h"
#include "platform/host/host_error.h"

namespace {

// Bytes are gathered and written in blocks of this size.
constexpr std::size_t kOutputBlockSize = 64 * 1024;
constexpr const char* kTempPrefix = ".spoolsend.";
constexpr const char* kTempSuffix = ".tmp";
constexpr int kTempAttempts = 100;

}   // namespace

std::string TemporaryPathBeside(const std::string& hostPath) {
    static unsigned counter = 0;
    // Asked once: a batch of jobs makes thousands of temporary names.
    static const pid_t pid = getpid();
    const std::size_t slash = hostPath.rfind('/');
    const std::string directory = slash == std::string::npos ? "" : hostPath.substr(0, slash + 1);
    return directory + kTempPrefix + std::to_string(pid) + "." + std::to_string(++counter) +
           kTempSuffix;
}

namespace {

// A temporary name that found the leftover table full is remembered by its
// number: ".../.spoolsend.<pid>." and the count before ".tmp".
void RememberBeyondTable(const std::string& tempPath) {
    const std::size_t suffix = tempPath.size() - std::strlen(kTempSuffix);
    const std::size_t dot = tempPath.rfind('.', suffix - 1);
    if (dot == std::string::npos) return;
    RememberNumberedTemporary(tempPath.substr(0, dot + 1),
                              std::stoul(tempPath.substr(dot + 1, suffix - dot - 1)));
}

void WriteAll(int fd, const std::string& bytes, const std::string& path) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote < 0) RaiseHostError("cannot write", path);
        done += static_cast<std::size_t>(wrote);
    }
}

}   // namespace

OutputFile::OutputFile(const std::string& systemPath, NewName name)
    : hostPath_(NewFileHostPath(systemPath, name)) {
    // A signal between the create and the entry in the table would leave
    // the temporary behind.
    EndingSignalsHeld held;
    // A leftover of an earlier run that had the same process id is passed
    // over, never reused.
    for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
        tempPath_ = TemporaryPathBeside(hostPath_);
        fd_ = open(tempPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0 || errno != EEXIST) break;
    }
    // Failures name the file being written, not its temporary name, which
    // the person reading the error screen has never seen.
    if (fd_ < 0) {
        tempPath_.clear();
        RaiseHostError("cannot create", hostPath_);
    }
    leftoverSlot_ = RememberLeftover(tempPath_);
    if (leftoverSlot_ < 0) RememberBeyondTable(tempPath_);
    RegisterOpenFile(this, [this] {
        close(fd_);
        fd_ = -1;
        RemoveTemporary();
        UnregisterOpenFile(this);
    });
}

OutputFile::~OutputFile() {
    UnregisterOpenFile(this);
    if (fd_ >= 0) close(fd_);
    RemoveTemporary();
}

void OutputFile::RemoveTemporary() {
    if (tempPath_.empty()) return;
    unlink(tempPath_.c_str());
    ForgetLeftover(leftoverSlot_);
    leftoverSlot_ = -1;
    tempPath_.clear();
}

void OutputFile::Write(const std::string& bytes) {
    if (fd_ < 0) RaiseUnexpected("write " + hostPath_ + ": file already closed");
    pending_ += bytes;
    if (pending_.size() >= kOutputBlockSize) {
        WriteAll(fd_, pending_, hostPath_);
        pending_.clear();
    }
}

void OutputFile::KeepModificationTimeOf(const std::string& hostPath) { timeSource_ = hostPath; }

void OutputFile::Commit(bool durable) {
    Finish(durable);
    Replace();
}

void OutputFile::Replace() {
    if (fd_ >= 0 || tempPath_.empty())
        RaiseUnexpected("rename to " + hostPath_ + ": file not finished");
    {
        // A signal right after the rename must not remove the name that is
        // now the real file's.
        EndingSignalsHeld held;
        if (std::rename(tempPath_.c_str(), hostPath_.c_str()) != 0) {
            RaiseHostError("cannot rename " + tempPath_ + " to", hostPath_);
        }
        ForgetLeftover(leftoverSlot_);
    }
    leftoverSlot_ = -1;
    tempPath_.clear();
    UnregisterOpenFile(this);
}

void OutputFile::Finish(bool durable) {
    if (fd_ < 0) RaiseUnexpected("commit " + hostPath_ + ": file already closed");
    WriteAll(fd_, pending_, hostPath_);
    pending_.clear();
    // After the last write, which would set the time again; before the
    // sync, which makes it durable with the data.
    if (!timeSource_.empty()) {
        struct stat source;
        if (stat(timeSource_.c_str(), &source) != 0) RaiseHostError("cannot look at", timeSource_);
        const struct timespec times[2] = {{0, UTIME_OMIT}, source.st_mtim};
        if (futimens(fd_, times) != 0) RaiseHostError("cannot set the time of", hostPath_);
    }
    if (durable && fsync(fd_) != 0) RaiseHostError("cannot sync", hostPath_);
    const int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0) RaiseHostError("cannot close", hostPath_);
    // The temporary file is still removed by CloseAllFiles until placed.
    RegisterOpenFile(this, [this] {
        RemoveTemporary();
        UnregisterOpenFile(this);
    });
}

bool OutputFile::PlaceWithoutReplacing(const std::string& systemPath) {
    if (fd_ >= 0 || tempPath_.empty())
        RaiseUnexpected("place " + systemPath + ": file not finished");
    // The name as given, beside the temporary file: the caller has listed
    // the directory and knows no spelling of it there, and the placement
    // itself refuses the name as it stands. Looking for other spellings
    // again would cost a look for each, for every file of a batch.
    const std::size_t separator = systemPath.find_last_of("\\/");
    const std::string name =
        separator == std::string::npos ? systemPath : systemPath.substr(separator + 1);
    const std::string hostPath = tempPath_.substr(0, tempPath_.rfind('/') + 1) + name;
    FilePlacement* placement = TheHost().placement;
    {
        // As in Replace: once placed, the temporary name is no leftover.
        EndingSignalsHeld held;
        const int error = placement != nullptr
                              ? placement->PlaceWithoutReplacing(tempPath_, hostPath)
                              : PlaceFileWithoutReplacing(tempPath_, hostPath);
        if (error == EEXIST) return false;
        if (error != 0) {
            errno = error;
            RaiseHostError("cannot put " + tempPath_ + " in place as", systemPath);
        }
        ForgetLeftover(leftoverSlot_);
    }
    leftoverSlot_ = -1;
    hostPath_ = hostPath;
    tempPath_.clear();
    UnregisterOpenFile(this);
    return true;
}

void RemoveStaleTemporaries(const std::string& systemDirectory) {
    const std::string prefix = kTempPrefix;
    const std::string suffix = kTempSuffix;
    const auto isTemporary = [&](const std::string& name) {
        return name.size() > prefix.size() + suffix.size() &&
               name.compare(0, prefix.size(), prefix) == 0 &&
               name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
    };
    DeleteStaleFiles(systemDirectory, isTemporary, [](const std::string&) { return true; });
}
