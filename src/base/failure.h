// The one exception type for everything unexpected: a file that will not
// open, a value a text or console operation refuses, a read past the end.
// It is caught once, at the top of main, which shows fatal error 0.
// A setting that cannot be right is no unexpected failure but the user's to
// fix: it has a type of its own, which main ends the run with as a
// configuration error, before the link is opened.
#pragma once

#include <stdexcept>
#include <string>

struct UnexpectedError : std::runtime_error {
    explicit UnexpectedError(const std::string& what) : std::runtime_error(what) {}
};

[[noreturn]] inline void RaiseUnexpected(const std::string& what) { throw UnexpectedError(what); }

struct ConfigurationError : std::runtime_error {
    explicit ConfigurationError(const std::string& what) : std::runtime_error(what) {}
};

// what names the setting (the key, or the command-line sender) and the fault.
[[noreturn]] inline void RaiseConfigurationError(const std::string& what) {
    throw ConfigurationError(what);
}
