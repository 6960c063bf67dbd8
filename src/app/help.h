// Usage text of spoolsend --help; it matches the manual page's synopsis and
// exit-status table (doc/spoolsend.1), and tests/e2e/test_manpage.py checks
// that both list the same statuses.
#pragma once

inline constexpr const char* kUsageText =
    "Usage: spoolsend [CONFIGFILE | SENDER@ADDRESS]\n"
    "       spoolsend --help | -h | /?\n"
    "       spoolsend --version\n"
    "\n"
    "Delivers every item waiting in spool\\m????.out (or the KA9Q queue of the\n"
    "ka9q= setting) to one SMTP server, deletes what the server accepted and\n"
    "ends. Run it in the directory that holds wattcp.cfg. An argument that\n"
    "holds \"@\" is the sender address; any other names the configuration file.\n"
    "The link to the server is the $link= setting (default tcp:localhost:25).\n"
    "\n"
    "Exit status:\n"
    "   0  QUIT sent; every item offered was delivered (or none was waiting)\n"
    "  69  QUIT sent; the server refused at least one item, it stays in the spool\n"
    "  75  fatal error 1, \"Data Link Error!\": the spool is intact, try again later\n"
    "  76  fatal error 3, \"Unexpected Server response!\": the spool is intact\n"
    "  78  fatal error 2, the HELO check: fix the configuration\n"
    "  65  fatal error 4, the mailto syntax error: fix the group's mailto file\n"
    "  70  fatal error 0, \"Error in program!\"\n"
    "\n"
    "See spoolsend(1) for the configuration keys, the spool layouts and the\n"
    "examples (man -l doc/spoolsend.1 in the source tree).\n";
