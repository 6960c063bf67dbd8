// The one exception type for everything unexpected: a file that will not
// open, a value a text or console operation refuses, a read past the end.
// It is caught once, at the top of main, which shows fatal error 0.
#pragma once

#include <stdexcept>
#include <string>

struct UnexpectedError : std::runtime_error {
    explicit UnexpectedError(const std::string& what) : std::runtime_error(what) {}
};

[[noreturn]] inline void RaiseUnexpected(const std::string& what) { throw UnexpectedError(what); }
