// Standard input as a queue of bytes of our own, read without blocking. The
// key queue takes keys from it, and the terminal takes the answer to its
// cursor-position query out of it, leaving keys typed meanwhile in place.
// A terminal on standard input is put into key mode: non-canonical, no
// echo, signals left on, so Ctrl-C still interrupts. Internal to src/platform.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>

namespace standard_input {

// Bytes read and not yet taken, oldest first.
std::deque<unsigned char>& Queue();
// Reads what is waiting, waiting up to timeoutMs for the first new byte. At the end of input, waits out timeoutMs so callers never spin.
void Fill(int timeoutMs);
// End of input seen (or no standard input at all): no more keys will come.
bool Ended();
// Descriptor a wait can poll for keys; -1 at the end of input or when
// polling would not tell (a regular file, /dev/null).
int PollDescriptor();

// Key mode when standard input is a terminal and the process is in its
// foreground; true when the mode is on.
bool EnterKeyMode();
bool InKeyMode();
// The terminal's input mode as it was; safe from a signal handler.
void RestoreMode();
// The same before a stop for job control: key mode comes back with the
// next look at the keys in the foreground.
void SuspendMode();
// True when standard input and output are the same terminal and key mode
// is on, so a query written to the output is answered on the input.
bool AnswersOnInput();

// Called before every look at the keys and every wait for the link, so
// what was printed shows before the program waits (the terminal's pending
// output): at once when the wait may be long (longWait), otherwise when it
// is due (at most a tick late, as the wait itself lasts a tick at most).
void SetBeforeInput(std::function<void(bool longWait)> flush);
void BeforeInput(bool longWait);

}   // namespace standard_input
