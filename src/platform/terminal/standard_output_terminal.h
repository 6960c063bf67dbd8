// The text screen on standard output, in the form that fits what standard
// output is.
#pragma once

#include <memory>

#include "platform/terminal/terminal.h"

// A terminal form when standard output is one, the plain form otherwise.
// Held: the plain form in every case, kept in memory (its last 64 KiB)
// until EndHeldOutput.
std::unique_ptr<Terminal> MakeStandardOutputTerminal(bool held = false);
