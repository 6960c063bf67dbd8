// Standard output as every terminal form writes to it: all bytes written
// whatever the descriptor does, the window's size, and the colour numbers a
// form accepts.
#pragma once

#include <cstddef>

constexpr int kStandardOutput = 1;

// Writes all of bytes, riding out interruptions and a non-blocking
// descriptor; output that cannot be written is dropped, since there is no
// other place to report it. Safe from a signal handler.
void WriteAll(const char* bytes, std::size_t count);
// The rows of the window less one, the status line's; 24 when unknown.
int ScreenRowsFromWindowSize();
// The window's columns; 80 when unknown.
int ScreenColumnsFromWindowSize();
// A DOS colour number outside 0-15 raises UnexpectedError.
void CheckColour(int colour);
