// The fatal errors and the exit statuses of a run, in one place. The error
// screen shows an error's message and ends the run with its status. The
// rows stand in the order of the manual's exit-status table.
#pragma once

// The sysexits.h values that mail programs use.
namespace exit_status {
constexpr int kOk = 0;               // QUIT sent; every offered item delivered
constexpr int kItemRefused = 69;     // QUIT sent; the server refused an item
constexpr int kLinkError = 75;       // fatal error 1: spool intact, try later
constexpr int kServerResponse = 76;  // fatal error 3: spool intact
constexpr int kHeloRefused = 78;     // fatal error 2: fix the configuration
constexpr int kMailtoSyntax = 65;    // fatal error 4: fix the group's mailto
constexpr int kProgramError = 70;    // fatal error 0, "Error in program!"
}  // namespace exit_status

// The conditions that end a run through the error screen.
enum class FatalError {
    kProgramError,     // anything unexpected
    kLinkError,        // the link failed or was aborted with Ctrl-B
    kHeloRefused,      // the reply to HELO was not 250
    kServerResponse,   // a delivery ended with -1
    kMailtoSyntax,     // a group's mailto file does not start with an address line
};

struct FatalErrorEntry {
    FatalError error;
    int number;            // the number the manual and --help give it
    const char* message;   // the error screen's line
    int exitStatus;
};

inline constexpr FatalErrorEntry kFatalErrors[] = {
    {FatalError::kLinkError, 1, "Data Link Error!", exit_status::kLinkError},
    {FatalError::kServerResponse, 3, "Unexpected Server response!", exit_status::kServerResponse},
    {FatalError::kHeloRefused, 2, "Check 'HELO: ...' in wattcp.cfg!", exit_status::kHeloRefused},
    {FatalError::kMailtoSyntax, 4, "News-to-Mail Error. Check Syntax in file mailto!",
     exit_status::kMailtoSyntax},
    {FatalError::kProgramError, 0, "Error in program!", exit_status::kProgramError},
};

// The row of error.
const FatalErrorEntry& FatalErrorEntryOf(FatalError error);
