// The real terminal's refusals: colour numbers outside 0-15 and a negative
// scrolling window raise before anything is written; and when its output is
// written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/failure.h"
#include "platform/terminal/standard_output_terminal.h"
#include "support/doubles.h"

TEST(StandardOutputTerminal, RefusesColoursAndWindowsItCannotSet) {
    FakeClock clock;
    const auto terminal = MakeStandardOutputTerminal(clock);
    EXPECT_THROW(terminal->SetColors(16, 0), UnexpectedError);
    EXPECT_THROW(terminal->SetColors(7, -1), UnexpectedError);
    EXPECT_THROW(terminal->SetScrollWindow(-1), UnexpectedError);
}

namespace {

// Standard output on a pipe for the length of a test, so what the terminal
// has written so far can be read without waiting.
class StandardOutputOnPipe {
public:
    StandardOutputOnPipe() {
        std::fflush(stdout);
        saved_ = dup(1);
        int ends[2];
        if (pipe(ends) != 0) std::abort();
        readEnd_ = ends[0];
        fcntl(readEnd_, F_SETFL, O_NONBLOCK);
        dup2(ends[1], 1);
        close(ends[1]);
    }
    ~StandardOutputOnPipe() {
        dup2(saved_, 1);
        close(saved_);
        close(readEnd_);
    }
    std::string Written() {
        std::string got;
        char block[4096];
        for (ssize_t n; (n = read(readEnd_, block, sizeof block)) > 0;)
            got.append(block, static_cast<std::size_t>(n));
        return got;
    }

private:
    int saved_ = -1;
    int readEnd_ = -1;
};

}   // namespace

// Output goes out at once after a quiet tick, and at most once a tick while
// lines follow each other; Flush and Restore (the way out, a signal's too)
// write whatever is pending.
TEST(StandardOutputTerminal, WritesAtMostOnceATickAndAllOnTheWayOut) {
    std::string first, held, afterTick, flushed, restored;
    {
        StandardOutputOnPipe output;
        FakeClock clock;
        const auto terminal = MakeStandardOutputTerminal(clock);   // plain: a pipe
        terminal->Write("one");
        terminal->EndLine();
        first = output.Written();
        terminal->Write("two");
        terminal->EndLine();
        terminal->FlushIfDue();
        held = output.Written();
        clock.ticks += 1;
        terminal->Write("three");
        terminal->EndLine();
        afterTick = output.Written();
        terminal->Write("four");
        terminal->EndLine();
        terminal->Flush();
        flushed = output.Written();
        terminal->Write("five");
        terminal->Restore();
        restored = output.Written();
    }
    EXPECT_EQ(first, "one\n");
    EXPECT_EQ(held, "");   // two lines in one tick: the second waits
    EXPECT_EQ(held + afterTick, "two\nthree\n");
    EXPECT_EQ(flushed, "four\n");
    EXPECT_EQ(restored, "five\n");
}

// A log or a pipe keeps its bytes as they were: the status line's text
// never reaches it, even with the window of "statusline on" asked for.
TEST(StandardOutputTerminal, APlainScreenHasNoStatusLine) {
    std::string written;
    bool hasStatusLine = true;
    {
        StandardOutputOnPipe output;
        FakeClock clock;
        const auto terminal = MakeStandardOutputTerminal(clock);   // plain: a pipe
        terminal->SetScrollWindow(24);
        hasStatusLine = terminal->HasStatusLine();
        terminal->ShowStatusLine("waiting for the greeting, 9 s left");
        terminal->Write("row");
        terminal->Flush();
        terminal->Restore();
        written = output.Written();
    }
    EXPECT_FALSE(hasStatusLine);
    EXPECT_EQ(written, "row\n");
}
