// Output collected and written at most once a tick while the program is
// busy (FlushIfDue: line ends, looks at the keys, waits of at most a tick
// for the link), and at once before a longer wait (Flush). Text written
// after a quiet tick goes out at once; a person sees every line within a
// tick, and a log gets one write a tick rather than one a line. The bytes
// sit in a fixed buffer, so an ending signal can still write what is
// pending. The ticks are the clock's, handed in, so a test moves them by
// hand. The base of every standard output form.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/clock/clock.h"
#include "platform/terminal/terminal.h"

class BufferedTerminal : public Terminal {
public:
    // The clock must outlive the terminal.
    explicit BufferedTerminal(Clock& clock) : clock_(clock) {}

    void Write(const std::string& text) override;
    void Flush() override;
    void FlushIfDue() override;
    int ScreenRowsMinusOne() override;

protected:
    // Where the bytes go: standard output, or memory for a held screen.
    // Safe from a signal handler.
    virtual void Emit(const char* bytes, std::size_t count);

    void Append(const std::string& bytes);
    void EndRow(const char* lineEnd);
    // From Restore, on every way out a signal included: what is pending,
    // unless the signal came in the middle of writing it or adding to it;
    // then it stays for the next Flush.
    void WritePendingForRestore();
    // The shell's prompt must not continue our last row.
    void EndLastRow(const char* lineEnd);
    bool AtLineStart() const { return atLineStart_ != 0; }

private:
    static constexpr std::size_t kFlushThreshold = 8192;
    // Ticks from one write to the next while lines follow each other.
    static constexpr std::uint32_t kTicksBetweenWrites = 1;

    Clock& clock_;
    char buffer_[kFlushThreshold];
    volatile std::sig_atomic_t fill_ = 0;
    volatile std::sig_atomic_t writing_ = 0;
    std::uint32_t lastWriteTick_ = 0;
    bool writtenOnce_ = false;   // until the first Flush, text goes out at once
    volatile std::sig_atomic_t atLineStart_ = 1;
};
