// The real services of a POSIX host: the terminal on standard output, the key
// queue on standard input, the monotonic clock, and an ending that restores
// the terminal. Signal handlers restore it on Ctrl-C, SIGTERM and SIGHUP too,
// and before a stop for job control (Ctrl-Z), after which it is set up again.
// The link service is made later, through Host::openLink, once the "$link="
// setting is known; it is owned here like the other services.
#pragma once

#include <functional>

enum class HostMode {
    kAttended,   // the screen as it goes, keys awaited where the run asks for one
    // For cron and timers: the plain screen kept in memory and written only
    // when the run ends with a status other than 0; no key is awaited.
    kQuiet,
};

void InstallRealHost(HostMode mode = HostMode::kAttended);
// What puts the current row back once the screen has been set up again
// after a stop or a new window size (the console, which knows the row).
void SetRowRedraw(std::function<void()> redraw);
