// The real services of a POSIX host: the terminal on standard output, the key
// queue on standard input, the monotonic clock, and an ending that restores
// the terminal. Signal handlers restore it on Ctrl-C, SIGTERM and SIGHUP too.
// The serial port is made later, once the "$link=" setting is known.
#pragma once

void InstallRealHost();
