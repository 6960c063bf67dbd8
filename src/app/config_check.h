// The lines of the configuration file that look like spoolsend's keys but
// are not read: a "$" line that names no key of spoolsend, and a known key
// with blanks before it or before its "=". Such a line is ignored as every
// foreign line is, and the run would go on with a default (the mail to the
// default link) without a word; each gets a warning row instead, and the
// run goes on. Lines of the DOS TCP/IP package's own keys get none.
#pragma once

#include <string>
#include <vector>

// What is wrong with one line ("$lnik is no key of spoolsend; the line is
// ignored"); empty for a line that is read, or that is another program's.
std::string KeyLineFault(const std::string& line);

// One row on the screen for each such line of settings.configFile,
// "Warning in wattcp.cfg, line 3: ..."; returns the rows, for the log.
std::vector<std::string> WarnAboutKeyLines();
