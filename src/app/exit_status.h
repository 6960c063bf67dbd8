// Exit statuses of the program, the sysexits.h values that mail programs use.
// One table: the error screen and the end of a run both look here.
#pragma once

namespace exit_status {
constexpr int kOk = 0;               // QUIT sent; every offered item delivered
constexpr int kItemRefused = 69;     // QUIT sent; the server refused an item
constexpr int kProgramError = 70;    // fatal error 0, "Error in program!"
constexpr int kLinkError = 75;       // fatal error 1: spool intact, try later
constexpr int kServerResponse = 76;  // fatal error 3: spool intact
constexpr int kHeloRefused = 78;     // fatal error 2: fix the configuration
constexpr int kMailtoSyntax = 65;    // fatal error 4: fix the group's mailto
}  // namespace exit_status

// The status that goes with fatal error `number` (0 to 4).
int ExitStatusForFatalError(int number);
