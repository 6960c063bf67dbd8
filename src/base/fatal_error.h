// The fatal errors and the exit statuses of a run, in one place. The error
// screen shows an error's message and ends the run with its status; --help
// lists every status with what it means, the rows of kRunEnds first, then
// those of kFatalErrors, in the order of the manual's exit-status table.
#pragma once

// The sysexits.h values that mail programs use.
namespace exit_status {
constexpr int kOk = 0;                        // QUIT sent; every offered item delivered
constexpr int kItemRefused = 69;              // QUIT sent; an item refused or passed over
constexpr int kAnotherRun = 75;               // another run holds the spool: try later
constexpr int kItemsDeferred = kAnotherRun;   // QUIT sent; every item not delivered deferred
constexpr int kLinkError = 75;                // fatal error 1: spool intact, try later
constexpr int kServerDeferred = 75;           // fatal error 3 after a 4xx: try later
constexpr int kServerResponse = 76;           // fatal error 3: spool intact
constexpr int kAuthRefused = 77;              // fatal error 3 after AUTH refused: permission denied
constexpr int kHeloRefused = 78;              // fatal error 2: fix the configuration
constexpr int kConfiguration = kHeloRefused;   // a setting that cannot be right
constexpr int kUsage = 64;                     // a command-line option that does not exist
constexpr int kMailtoSyntax = 65;              // fatal error 4: fix the group's mailto
constexpr int kProgramError = 70;              // fatal error 0, "Error in program!"
}   // namespace exit_status

// The ends of a run that show no error screen.
struct RunEndEntry {
    int exitStatus;
    const char* meaning;   // the --help line after the status
};

inline constexpr RunEndEntry kRunEnds[] = {
    {exit_status::kOk, "QUIT sent; every item offered was delivered (or none was waiting)"},
    {exit_status::kItemRefused,
     "QUIT sent; at least one item was refused or passed over, it stays in the spool"},
    {exit_status::kUsage, "an argument that starts with -- and is no option"},
    {exit_status::kAnotherRun,
     "another run holds the spool, or every item left was deferred (4xx): try again later"},
};

// The conditions that end a run through the error screen.
enum class FatalError {
    kProgramError,     // anything unexpected
    kLinkError,        // the link failed or was aborted with Ctrl-B
    kHeloRefused,      // HELO answered with a code other than 250, 251 or a 4xx
    kServerResponse,   // a 5xx or malformed reply ended the session or a delivery
    kServerDeferred,   // the same after a 4xx reply: the server asks for a later try
    kAuthRefused,      // the same after a 5xx to AUTH: the credentials were not taken
    kMailtoSyntax,     // a group's mailto file does not start with an address line
};

struct FatalErrorEntry {
    FatalError error;
    int number;            // the number the manual and --help give it
    const char* message;   // the error screen's line
    int exitStatus;
    // How --help names the error (nullptr: its message in quotes) and what
    // it tells the user after a colon (nullptr: nothing).
    const char* helpName;
    const char* helpAdvice;
};

inline constexpr FatalErrorEntry kFatalErrors[] = {
    {FatalError::kLinkError, 1, "Data Link Error!", exit_status::kLinkError, nullptr,
     "the spool is intact, try again later"},
    {FatalError::kServerDeferred, 3, "Unexpected Server response!", exit_status::kServerDeferred,
     "\"Unexpected Server response!\" after 4xx", "try again later"},
    {FatalError::kServerResponse, 3, "Unexpected Server response!", exit_status::kServerResponse,
     "\"Unexpected Server response!\" after 5xx or malformed", nullptr},
    {FatalError::kAuthRefused, 3, "Unexpected Server response!", exit_status::kAuthRefused,
     "\"Unexpected Server response!\" after AUTH refused",
     "permission denied, check $auth_user= and the secret"},
    {FatalError::kHeloRefused, 2, "Check 'HELO: ...' in wattcp.cfg!", exit_status::kHeloRefused,
     "the HELO check, or a bad setting", "fix the configuration"},
    {FatalError::kMailtoSyntax, 4, "News-to-Mail Error. Check Syntax in file mailto!",
     exit_status::kMailtoSyntax, "the mailto syntax error", "fix the group's mailto file"},
    {FatalError::kProgramError, 0, "Error in program!", exit_status::kProgramError, nullptr,
     nullptr},
};

// The row of error.
const FatalErrorEntry& FatalErrorEntryOf(FatalError error);
