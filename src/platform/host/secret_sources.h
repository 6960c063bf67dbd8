// Where an AUTH secret and a trust file come from on the host: a file read
// through one open descriptor (what it is, whose it is, its permission bits
// and its first bytes), and a command's standard output. The host only
// reports; app/auth_secret.cpp judges what it may use. The real form is
// the host's own; a test installs a double in Host::secrets.
#pragma once

#include <cstddef>
#include <string>

#include "base/secret.h"

struct NamedFile {
    enum class Kind {
        kRegular,
        kMissing,      // no such file (fault: the host's reason)
        kUnreadable,   // there, but it cannot be opened or read (fault: why)
        kNotRegular,   // a FIFO, a device, a directory (fault: "a FIFO", ...)
    };
    Kind kind = Kind::kMissing;
    std::string fault;
    bool ownedByUser = false;   // its owner is the user the run runs as
    unsigned permissions = 0;   // the mode's permission bits (07777)
    Secret head;                // kRegular: its first bytes, at most the limit asked
    bool longer = false;        // kRegular: it holds more than head
};

struct CommandOutput {
    enum class Ending {
        kExited,        // status: its exit status
        kSignalled,     // status: the signal's number
        kTimedOut,      // ended by the run once the time limit had passed
        kCannotStart,   // fault: why
    };
    Ending ending = Ending::kCannotStart;
    int status = 0;
    std::string fault;
    Secret head;           // the first bytes of its standard output, at most the limit
    bool longer = false;   // it wrote more than head
};

struct SecretSources {
    virtual ~SecretSources() = default;
    // The file at hostPath, opened without waiting (a FIFO never holds the
    // run) and judged by that open descriptor, so that what is read is the
    // file that was looked at. Up to limit bytes are read from a regular one.
    virtual NamedFile ReadNamedFile(const std::string& hostPath, std::size_t limit) = 0;
    // COMMAND run by /bin/sh -c, standard input /dev/null, standard error
    // the program's own, in a process group of its own that is ended as a
    // whole once timeoutMs have passed. Up to limit bytes of its output are
    // kept.
    virtual CommandOutput RunCommand(const std::string& command, int timeoutMs,
                                     std::size_t limit) = 0;
};

// Host::secrets, or the host's own when none is installed.
SecretSources& TheSecretSources();
