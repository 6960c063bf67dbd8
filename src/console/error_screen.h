// The error screen: bell, one of five fixed messages and a ten-second
// countdown that any key ends; then the run ends with the exit status of
// that error. OnUnexpectedError shows error 0 for anything unexpected.
#pragma once

#include <string>

namespace fatal_message {
constexpr const char* kProgram = "Error in program!";
constexpr const char* kDataLink = "Data Link Error!";
constexpr const char* kHelo = "Check 'HELO: ...' in wattcp.cfg!";
constexpr const char* kServerResponse = "Unexpected Server response!";
constexpr const char* kMailto = "News-to-Mail Error. Check Syntax in file mailto!";
}  // namespace fatal_message

constexpr const char* kPressAnyKey = "Press any key to continue ...";

const char* FatalErrorMessage(int number);
[[noreturn]] void ShowFatalError(int number);
// Shows one line naming what failed, then fatal error 0.
[[noreturn]] void OnUnexpectedError(const std::string& what);
