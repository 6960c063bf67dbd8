// The real services of a POSIX host: the terminal on standard output, the key
// queue on standard input, the monotonic clock, and an ending that restores
// the terminal. Signal handlers restore it on Ctrl-C, SIGTERM and SIGHUP too.
// The serial port is made later, once the "$link=" setting is known.
#pragma once

enum class HostMode {
    kAttended,   // the screen as it goes, keys awaited where the run asks for one
    // For cron and timers: the plain screen kept in memory and written only
    // when the run ends with a status other than 0; no key is awaited.
    kQuiet,
};

void InstallRealHost(HostMode mode = HostMode::kAttended);
