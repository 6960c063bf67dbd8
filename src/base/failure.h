// The two kinds of failure that end a run with fatal error 0, and the one
// that ends it as a configuration error.
//
// UnexpectedError: the program itself is wrong - a value a text or console
// operation refuses, a file used after it was closed, a line read past the
// end of a text file by a reader that did not look. It is caught once, at
// the top of main, which shows fatal error 0; nothing below main may turn
// one into a notice and go on.
//
// HostFailure: what the host gave the program cannot be used - a host call
// that failed (with the path and the host's reason), a link that was lost,
// a name too long for the directory search, or a file the program goes by
// that holds what it cannot go on from (a news pointer past the article
// numbers, a queue with no job number left, a mailto file without an
// address). A spool item that meets one is passed over, a news group
// stopped; anywhere else it ends the run like any UnexpectedError, which is
// why it is one.
//
// A setting that cannot be right is neither but the user's to fix: it has a
// type of its own, which main ends the run with as a configuration error,
// before the link is opened.
#pragma once

#include <stdexcept>
#include <string>

struct UnexpectedError : std::runtime_error {
    explicit UnexpectedError(const std::string& what) : std::runtime_error(what) {}
};

[[noreturn]] inline void RaiseUnexpected(const std::string& what) { throw UnexpectedError(what); }

struct HostFailure : UnexpectedError {
    explicit HostFailure(const std::string& what) : UnexpectedError(what) {}
};

[[noreturn]] inline void RaiseHostFailure(const std::string& what) { throw HostFailure(what); }

struct ConfigurationError : std::runtime_error {
    explicit ConfigurationError(const std::string& what) : std::runtime_error(what) {}
};

// what names the setting (the key, or the command-line sender) and the fault.
[[noreturn]] inline void RaiseConfigurationError(const std::string& what) {
    throw ConfigurationError(what);
}
