// The plain screen of a quiet run, kept in memory and written only when the
// run fails, so cron mails only the runs that need a look. The last 64 KiB
// are kept: the end of a run says why it failed, and a spool of thousands
// of items must not grow the process. Fixed storage, so an ending signal
// can still write it.
#pragma once

#include <csignal>
#include <cstddef>

#include "platform/terminal/plain_terminal.h"

class HeldTerminal : public PlainTerminal {
public:
    using PlainTerminal::PlainTerminal;

    void EndHeldOutput(bool show) override;

protected:
    void Emit(const char* bytes, std::size_t count) override;

private:
    static constexpr std::size_t kHeldBytes = 64 * 1024;
    static constexpr char kLeftOut[] = "[earlier output left out: only the last 64 KiB are kept]\n";

    // Oldest first. Once the store has wrapped, its oldest row is cut, so
    // the text starts with a whole row after a note that says so.
    void WriteHeld();

    char held_[kHeldBytes];
    std::size_t next_ = 0;
    volatile std::sig_atomic_t wrapped_ = 0;
    volatile std::sig_atomic_t ended_ = 0;
};
