// What a spool item's file is on the host: its size, modification time and
// identity, and whether this process could delete it, with the host's wall
// clock to compare that time with. The real form is picked by the file
// layer itself; a test installs a double in the host to move the clock, to
// change a file between two looks, or to stand for a file it may not delete.
#pragma once

#include <cstdint>
#include <string>

struct FileFacts {
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;   // nanoseconds since the epoch
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    // Empty when this process could delete the file; otherwise why not
    // ("it belongs to user 65534 and its directory has the sticky bit").
    std::string undeletableBecause;
};

struct FileInspection {
    virtual ~FileInspection() = default;
    // The file at hostPath (size, time and identity of what it holds, the
    // target of a link; whether the entry itself could be deleted). false
    // with errno set when the host cannot look at it.
    virtual bool Inspect(const std::string& hostPath, FileFacts& facts) = 0;
    // The host's wall clock in nanoseconds since the epoch: what a file's
    // modification time is measured against.
    virtual std::int64_t WallClockNs() = 0;
};

// The host's own: statx(2) of the entry and of its directory, and the
// clock CLOCK_REALTIME.
bool InspectFileOnHost(const std::string& hostPath, FileFacts& facts);
std::int64_t HostWallClockNs();

// The facts of the file at a system path, through the host's inspection,
// with the host path they are of. false when nothing stands there; a file
// the host cannot look at for another reason raises HostFailure.
bool InspectFile(const std::string& systemPath, std::string& hostPath, FileFacts& facts);
// The same for exactly the host file at hostPath (one an earlier look or an
// InputFile found), never another spelling; systemPath names it in a
// failure.
bool InspectHostFile(const std::string& hostPath, const std::string& systemPath, FileFacts& facts);
std::int64_t WallClockNs();

// Raises HostFailure("cannot read directory <systemDirectory>: <reason>")
// when something stands at the path whose entries cannot be looked up or
// listed: a directory this process may not search or read, a file, a path
// below a file. Nothing when the directory can be used, and nothing when no
// directory stands there at all (the caller decides what that means).
void RequireReadableDirectory(const std::string& systemDirectory);
