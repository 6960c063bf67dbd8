// The held form of the plain screen: every byte goes to a ring of fixed
// storage in place of standard output, and reaches it only at the end of a
// run that shows it.
#include "platform/terminal/held_terminal.h"

#include <cstring>

#include "platform/terminal/terminal_output.h"

void HeldTerminal::EndHeldOutput(bool show) {
    if (ended_) return;
    ended_ = 1;
    if (show) WriteHeld();
}

void HeldTerminal::Emit(const char* bytes, std::size_t count) {
    if (ended_) return;
    if (count >= kHeldBytes) {
        bytes += count - kHeldBytes;
        count = kHeldBytes;
        wrapped_ = 1;
    }
    while (count > 0) {
        const std::size_t room = kHeldBytes - next_;
        const std::size_t part = count < room ? count : room;
        std::memcpy(held_ + next_, bytes, part);
        bytes += part;
        count -= part;
        next_ += part;
        if (next_ == kHeldBytes) {
            next_ = 0;
            wrapped_ = 1;
        }
    }
}

void HeldTerminal::WriteHeld() {
    if (!wrapped_) {
        WriteAll(held_, next_);
        return;
    }
    std::size_t start = next_;
    while (start < kHeldBytes && held_[start] != '\n') ++start;
    WriteAll(kLeftOut, sizeof kLeftOut - 1);
    if (start + 1 < kHeldBytes) WriteAll(held_ + start + 1, kHeldBytes - start - 1);
    WriteAll(held_, next_);
}
