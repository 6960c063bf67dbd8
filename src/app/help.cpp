// The text of spoolsend --help. Its exit-status lines come from the table
// of fatal errors and run ends, so they name each error by the number and
// message the error screen uses.
#include "app/help.h"

#include <cstddef>
#include <string>

#include "base/fatal_error.h"
#include "base/text.h"

namespace {

// Puts the --help text together as one string and prints nothing itself; main writes it out. Fixed
// prose stands at both ends, and between them comes one row for each entry of the run-end table,
// then of the fatal-error table, so a status added to either table shows up here without an edit.
// For a mistyped option main prints only the text up to the first newline, so the first line must
// make sense alone. The last line is the heading of the rows that follow.
constexpr const char* kSynopsis =
    "Usage: spoolsend [--quiet] [CONFIGFILE | SENDER@ADDRESS]\n"
    "       spoolsend --list [CONFIGFILE | SENDER@ADDRESS]\n"
    "       spoolsend --serverinfo [CONFIGFILE | SENDER@ADDRESS]\n"
    "       spoolsend --help | -h | /?\n"
    "       spoolsend --version\n"
    "\n"
    "Delivers every item waiting in spool\\m????.out (or the KA9Q queue of the\n"
    "ka9q= setting) to one SMTP server, deletes what the server accepted and\n"
    "ends. Run it in the directory that holds wattcp.cfg. An argument that\n"
    "holds \"@\" is the sender address; any other names the configuration file.\n"
    "The link to the server is the $link= setting (default tcp:localhost:25).\n"
    "\n"
    "  --quiet  for cron and timers: the screen is shown only when the run\n"
    "           ends with a status other than 0 (its last 64 KiB), and no\n"
    "           key is waited for\n"
    "  --list   the items a run would take, in its order, each with its size,\n"
    "           its kind and the envelope it would send, or why a run would\n"
    "           pass it over; then the news articles waiting for the gateway.\n"
    "           Opens no link and changes no file\n"
    "  --serverinfo  opens the session as a run would (TLS and AUTH too) and\n"
    "           shows the greeting, what the server offers and its TLS\n"
    "           certificate, then QUIT. Reads no spool and sends no mail\n"
    "\n"
    "Not on a terminal, the last line gives the exit status and why, as in\n"
    "\"spoolsend: exit 69 (1 item not delivered)\". Every item gets a line in\n"
    "the system log (facility mail); $syslog=off in wattcp.cfg turns it off.\n"
    "\n"
    "Exit status:\n";

// The leading newline leaves a blank row after the last status, whose own newline only ends its
// line.
constexpr const char* kSeeAlso =
    "\n"
    "See spoolsend(1) for the configuration keys, the spool layouts and the\n"
    "examples (man -l doc/spoolsend.1 in the source tree).\n";

// The status right-aligned in four columns, two blanks, then its meaning.
constexpr std::size_t kStatusWidth = 4;

std::string StatusLine(int status, const std::string& meaning) {
    const std::string digits = FormatDecimal(status);
    // The sizes are unsigned: without the test, a number wider than the column would wrap to a
    // huge pad. Status 69 gets two blanks, 0 gets three.
    const std::size_t pad = digits.size() < kStatusWidth ? kStatusWidth - digits.size() : 0;
    return std::string(pad, ' ') + digits + "  " + meaning + "\n";
}

// "fatal error 1, "Data Link Error!": the spool is intact, try again later"
std::string FatalErrorMeaning(const FatalErrorEntry& entry) {
    std::string meaning = "fatal error " + FormatDecimal(entry.number) + ", ";
    // A helpName is shown bare; only the error screen's message, used when helpName is null, is
    // put in quotes.
    meaning +=
        entry.helpName != nullptr ? entry.helpName : "\"" + std::string(entry.message) + "\"";
    // Null advice leaves out the colon too.
    if (entry.helpAdvice != nullptr) meaning += std::string(": ") + entry.helpAdvice;
    return meaning;
}

}   // namespace

std::string UsageText() {
    std::string text = kSynopsis;
    // Rows keep table order, run ends first; nothing sorts them by status.
    for (const RunEndEntry& end : kRunEnds) text += StatusLine(end.exitStatus, end.meaning);
    for (const FatalErrorEntry& entry : kFatalErrors) {
        text += StatusLine(entry.exitStatus, FatalErrorMeaning(entry));
    }
    return text + kSeeAlso;
}
