// The text screen on standard output, in the form that fits what standard
// output is.
#pragma once

#include <memory>

#include "platform/clock/clock.h"
#include "platform/terminal/terminal.h"

// A terminal form when standard output is one, the plain form otherwise.
// Held: the plain form in every case, kept in memory (its last 64 KiB)
// until EndHeldOutput. The clock spaces the writes a tick apart and must
// outlive the terminal.
std::unique_ptr<Terminal> MakeStandardOutputTerminal(Clock& clock, bool held = false);
