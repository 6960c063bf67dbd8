// The collecting of output shared by the standard output forms: a fixed
// buffer that a signal handler may still write, emptied at most once a
// tick while lines follow each other.
#include "platform/terminal/buffered_terminal.h"

#include <cstring>

#include "platform/terminal/terminal_output.h"

void BufferedTerminal::Write(const std::string& text) {
    if (text.empty()) return;
    Append(text);
    atLineStart_ = 0;
}

void BufferedTerminal::Flush() {
    if (fill_ > 0) {
        writing_ = 1;
        Emit(buffer_, static_cast<std::size_t>(fill_));
        fill_ = 0;
        writing_ = 0;
    }
    lastWriteTick_ = clock_.ReadTickCount();
    writtenOnce_ = true;
}

// The tick count wraps at 2^32; the difference in 32 bits stays right
// across the wrap.
void BufferedTerminal::FlushIfDue() {
    if (fill_ == 0) return;
    const std::uint32_t ticksSinceWrite =
        static_cast<std::uint32_t>(clock_.ReadTickCount() - lastWriteTick_);
    if (!writtenOnce_ || ticksSinceWrite >= kTicksBetweenWrites) Flush();
}

int BufferedTerminal::ScreenRowsMinusOne() { return ScreenRowsFromWindowSize(); }

void BufferedTerminal::Emit(const char* bytes, std::size_t count) { WriteAll(bytes, count); }

void BufferedTerminal::Append(const std::string& bytes) {
    const std::size_t count = bytes.size();
    if (static_cast<std::size_t>(fill_) + count > kFlushThreshold) Flush();
    if (count > kFlushThreshold) {
        Emit(bytes.data(), count);
        return;
    }
    // A stop signal in between must not write the buffer half filled.
    writing_ = 1;
    std::memcpy(buffer_ + fill_, bytes.data(), count);
    fill_ = static_cast<std::sig_atomic_t>(fill_ + static_cast<std::sig_atomic_t>(count));
    writing_ = 0;
}

void BufferedTerminal::EndRow(const char* lineEnd) {
    Append(lineEnd);
    atLineStart_ = 1;
    FlushIfDue();
}

void BufferedTerminal::WritePendingForRestore() {
    if (writing_) return;
    if (fill_ > 0) Emit(buffer_, static_cast<std::size_t>(fill_));
    fill_ = 0;
}

void BufferedTerminal::EndLastRow(const char* lineEnd) {
    if (!atLineStart_) Emit(lineEnd, std::strlen(lineEnd));
    atLineStart_ = 1;
}
