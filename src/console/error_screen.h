// The error screen: bell, the fixed message of a fatal error and a
// ten-second countdown that any key ends; then the run ends with the exit
// status of that error (both from the table in base/fatal_error.h).
// OnUnexpectedError shows error 0 for anything unexpected.
#pragma once

#include <string>

#include "base/fatal_error.h"

constexpr const char* kPressAnyKey = "Press any key to continue ...";

[[noreturn]] void ShowFatalError(FatalError error);
// Shows one line naming what failed, then fatal error 0.
[[noreturn]] void OnUnexpectedError(const std::string& what);
// A setting that cannot be right: one line naming it, and the run ends with
// the configuration status. Nothing has been sent or written at that point,
// so there is no error screen to wait through.
[[noreturn]] void OnConfigurationError(const std::string& what);
