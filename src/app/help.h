// Usage text of spoolsend --help; it matches the manual page's synopsis and
// exit-status table (doc/spoolsend.1), and tests/e2e/test_manpage.py checks
// that both list the same statuses.
#pragma once

#include <string>

// The synopsis, what the program does, every exit status from the table
// of base/fatal_error.h with its meaning, and where to read more.
std::string UsageText();
