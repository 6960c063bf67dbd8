// The text screen on standard output. A terminal gets ANSI/VT sequences:
// colours, the scrolling region, cursor moves and visibility, and the cursor
// row read with a position query. Anything else (a log, a pipe, cron) gets
// the same text without a single escape byte; a move to a column rewrites
// the row from its start. Output is collected and written at most once a
// tick while the program is busy, and at once before it waits longer.
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include "base/failure.h"
#include "base/text.h"
#include "platform/clock/clock.h"
#include "platform/clock/coarse_clock.h"
#include "platform/terminal/standard_input.h"
#include "platform/terminal/terminal.h"

namespace {

constexpr int kOutput = 1;
constexpr int kUnknownRowsMinusOne = 24;
constexpr int kHighestColour = 15;
constexpr std::size_t kFlushThreshold = 8192;
// A terminal answers a position query at once; one that has not within this
// time is taken not to answer.
constexpr int kPositionAnswerMs = 200;
// How long a full terminal may hold up a write before the output is dropped.
constexpr int kWriteStallMs = 1000;

// Writes all of bytes, riding out interruptions and a non-blocking
// descriptor; output that cannot be written is dropped, since there is no
// other place to report it. Safe from a signal handler.
void WriteAll(const char* bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t written = write(kOutput, bytes, count);
        if (written > 0) {
            bytes += written;
            count -= static_cast<std::size_t>(written);
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else if (written < 0 && errno == EAGAIN) {
            struct pollfd entry = {kOutput, POLLOUT, 0};
            if (poll(&entry, 1, kWriteStallMs) <= 0) return;
        } else {
            return;
        }
    }
}

int ScreenRowsFromWindowSize() {
    struct winsize size;
    if (ioctl(kOutput, TIOCGWINSZ, &size) != 0 || size.ws_row == 0) return kUnknownRowsMinusOne;
    return size.ws_row - 1;
}

void CheckColour(int colour) {
    if (colour < 0 || colour > kHighestColour) {
        RaiseUnexpected("colour number " + std::to_string(colour) + " not accepted (0 to 15)");
    }
}

// The coarse monotonic clock in milliseconds, exact enough to space writes
// a tick apart.
long CoarseMillisecondsNow() {
    const struct timespec now = CoarseMonotonicNow();
    return now.tv_sec * 1000L + now.tv_nsec / 1000000L;
}

// Output collected and written at most once a tick while the program is
// busy (FlushIfDue: line ends, looks at the keys, waits of at most a tick
// for the link), and at once before a longer wait (Flush). Text written
// after a quiet tick goes out at once; a person sees every line within a
// tick, and a log gets one write a tick rather than one a line. The bytes
// sit in a fixed buffer, so an ending signal can still write what is
// pending. Shared by both forms.
class BufferedTerminal : public Terminal {
public:
    void Write(const std::string& text) override {
        if (text.empty()) return;
        Append(text);
        atLineStart_ = 0;
    }

    void Flush() override {
        if (fill_ > 0) {
            writing_ = 1;
            Emit(buffer_, static_cast<std::size_t>(fill_));
            fill_ = 0;
            writing_ = 0;
        }
        lastWriteMs_ = CoarseMillisecondsNow();
    }

    void FlushIfDue() override {
        if (fill_ > 0 && CoarseMillisecondsNow() - lastWriteMs_ >= kTickMilliseconds) Flush();
    }

    int ScreenRowsMinusOne() override { return ScreenRowsFromWindowSize(); }

protected:
    // Where the bytes go: standard output, or memory for a held screen.
    // Safe from a signal handler.
    virtual void Emit(const char* bytes, std::size_t count) { WriteAll(bytes, count); }

    void Append(const std::string& bytes) {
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
    void EndRow(const char* lineEnd) {
        Append(lineEnd);
        atLineStart_ = 1;
        FlushIfDue();
    }
    // From Restore, on every way out a signal included: what is pending,
    // unless the signal came in the middle of writing it or adding to it;
    // then it stays for the next Flush.
    void WritePendingForRestore() {
        if (writing_) return;
        if (fill_ > 0) Emit(buffer_, static_cast<std::size_t>(fill_));
        fill_ = 0;
    }
    // The shell's prompt must not continue our last row.
    void EndLastRow(const char* lineEnd) {
        if (!atLineStart_) Emit(lineEnd, std::strlen(lineEnd));
        atLineStart_ = 1;
    }
    bool AtLineStart() const { return atLineStart_ != 0; }

private:
    char buffer_[kFlushThreshold];
    volatile std::sig_atomic_t fill_ = 0;
    volatile std::sig_atomic_t writing_ = 0;
    long lastWriteMs_ = -kTickMilliseconds;
    volatile std::sig_atomic_t atLineStart_ = 1;
};

// ANSI numbers the colours red-green-blue, DOS blue-green-red: DOS 1 (blue)
// is ANSI 4, DOS 4 (red) is ANSI 1, and so on; 8-15 are the bright ones.
constexpr int kAnsiOfDos[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The line end the terminal needs: LF alone when the tty turns it into
// CR LF itself (the usual output mode), CR LF otherwise.
const char* TerminalLineEnd() {
    struct termios mode;
    if (tcgetattr(kOutput, &mode) == 0 && (mode.c_oflag & OPOST) && (mode.c_oflag & ONLCR)) {
        return "\n";
    }
    return "\r\n";
}

class AnsiTerminal : public BufferedTerminal {
public:
    void EndLine() override { EndRow(lineEnd_); }

    void MoveToColumn(int column, const std::string&) override {
        Append("\x1b[" + std::to_string(column) + "G");
    }

    // A row that the terminal never told (the position query unanswered)
    // is a stand-in: the cursor then stays on its row rather than jump to
    // the top of the screen over what stands there.
    void MoveTo(int row, int column) override {
        if (!rowAnswered_) {
            Append("\x1b[" + std::to_string(column) + "G");
            return;
        }
        Append("\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H");
    }

    void ShowCursor(bool visible) override { Append(visible ? "\x1b[?25h" : "\x1b[?25l"); }

    int CursorRow() override;

    void SetColors(int foreground, int background) override {
        CheckColour(foreground);
        CheckColour(background);
        foreground_ = foreground;
        background_ = background;
        AppendColours();
    }

    void SetScrollWindow(int lastRow) override {
        // A VT scrolling region needs two rows at least.
        if (lastRow < 0 || lastRow == 1) {
            RaiseUnexpected("scrolling window of rows 1 to " + std::to_string(lastRow) +
                            " cannot be set");
        }
        // Setting a region moves the cursor to the top of the screen; the
        // saved cursor puts it back where it stood.
        // The window always leaves out the bottom row, the status line; a
        // new window size moves it there (SetUpAgain).
        statusLine_ = lastRow > 0;
        if (lastRow == 0) {
            ResetRegion();
            return;
        }
        AppendRegion(lastRow);
    }

    void Restore() override {
        if (restored_) return;
        restored_ = 1;
        UndoSetUp();
    }

    // A stop from the background (SIGTTOU, SIGTTIN) writes nothing: the
    // shell's screen is not ours, and the set-up was undone when the run
    // left the foreground, or is undone at its end.
    void Suspend() override {
        if (restored_ || !OwnsTerminal()) return;
        UndoSetUp();
    }

    bool SetUpAgain(const std::function<void()>& redrawRow) override;

private:
    // The process may write to the terminal without taking it from the
    // shell: it is in the foreground, or the terminal controls no session
    // of ours.
    static bool OwnsTerminal() {
        const pid_t owner = tcgetpgrp(kOutput);
        return owner < 0 || owner == getpgrp();
    }

    void AppendColours() {
        if (foreground_ < 0) return;
        const int fg = (foreground_ < 8 ? 30 : 90) + kAnsiOfDos[foreground_ % 8];
        const int bg = (background_ < 8 ? 40 : 100) + kAnsiOfDos[background_ % 8];
        Append("\x1b[" + std::to_string(fg) + ";" + std::to_string(bg) + "m");
        coloursSet_ = 1;
    }

    // Setting a region moves the cursor to the top of the screen; the saved
    // cursor puts it back where it stood.
    void AppendRegion(int lastRow) {
        Append(
            "\x1b"
            "7"
            "\x1b[1;" +
            std::to_string(lastRow) + "r" +
            "\x1b"
            "8");
        scrollSet_ = 1;
    }
    void ResetRegion() {
        if (scrollSet_)
            Append(
                "\x1b"
                "7"
                "\x1b[r"
                "\x1b"
                "8");
        scrollSet_ = 0;
    }

    // Colours, region and cursor as they were, and the shell's prompt on a
    // row of its own. Written with fixed bytes only, so a signal handler
    // may call it. The scrolling region is reset between a saved and a
    // restored cursor, since the reset moves the cursor to the top.
    void UndoSetUp() {
        WritePendingForRestore();
        static const char kResetColours[] = "\x1b[0m";
        static const char kResetRegion[] =
            "\x1b"
            "7"
            "\x1b[r"
            "\x1b"
            "8";
        static const char kCursorOn[] = "\x1b[?25h";
        if (coloursSet_) WriteAll(kResetColours, sizeof kResetColours - 1);
        if (scrollSet_) WriteAll(kResetRegion, sizeof kResetRegion - 1);
        coloursSet_ = 0;
        scrollSet_ = 0;
        WriteAll(kCursorOn, sizeof kCursorOn - 1);
        EndLastRow(lineEnd_);
    }

    // The cursor's row as the terminal tells it; 0 when it does not.
    int AskCursorRow();

    const char* const lineEnd_ = TerminalLineEnd();
    bool rowAnswered_ = false;
    int foreground_ = -1;   // as last set; -1 before the screen is set up
    int background_ = -1;
    bool statusLine_ = false;
    volatile std::sig_atomic_t coloursSet_ = 0;
    volatile std::sig_atomic_t scrollSet_ = 0;
    volatile std::sig_atomic_t restored_ = 0;
};

// Finds "ESC [ row ; column R" in the input queue; removes it and gives the
// row, or 0 when no whole answer is there yet.
int TakePositionAnswer(std::deque<unsigned char>& queue) {
    for (std::size_t start = 0; start + 1 < queue.size(); ++start) {
        if (queue[start] != 0x1b || queue[start + 1] != '[') continue;
        std::size_t at = start + 2;
        int row = 0;
        bool rowDigits = false;
        while (at < queue.size() && queue[at] >= '0' && queue[at] <= '9') {
            if (row < 10000) row = row * 10 + (queue[at] - '0');
            rowDigits = true;
            ++at;
        }
        if (!rowDigits || at >= queue.size() || queue[at] != ';') continue;
        ++at;
        while (at < queue.size() && queue[at] >= '0' && queue[at] <= '9') ++at;
        if (at >= queue.size() || queue[at] != 'R') continue;
        queue.erase(queue.begin() + static_cast<long>(start),
                    queue.begin() + static_cast<long>(at) + 1);
        return row;
    }
    return 0;
}

// Keys typed before the answer stay in the queue in their order.
int AnsiTerminal::AskCursorRow() {
    if (!standard_input::AnswersOnInput()) return 0;
    Append("\x1b[6n");
    Flush();
    const long deadline = MonotonicMilliseconds() + kPositionAnswerMs;
    for (;;) {
        const int row = TakePositionAnswer(standard_input::Queue());
        if (row > 0) {
            rowAnswered_ = true;
            return row;
        }
        const long left = deadline - MonotonicMilliseconds();
        if (left <= 0 || standard_input::Ended()) return 0;
        standard_input::Fill(static_cast<int>(left));
    }
}

int AnsiTerminal::CursorRow() {
    const int row = AskCursorRow();
    return row > 0 ? row : 1;
}

// The shell has had the screen (a stop), or the window has a new size: the
// terminal may have reset the region, and the cursor may stand on the new
// bottom row. As at the start, a line end while the whole screen scrolls
// frees that row for the status line, and the cursor goes up with the row
// it stood in. A window that no longer fits (fewer than three rows) is left
// off until the terminal grows again.
bool AnsiTerminal::SetUpAgain(const std::function<void()>& redrawRow) {
    if (restored_) return true;
    if (!OwnsTerminal()) return false;
    ResetRegion();
    const int lastRow = statusLine_ ? ScreenRowsFromWindowSize() : 0;
    const bool window = lastRow >= 2;
    if (window) {
        const int row = AskCursorRow();
        if (row > lastRow)
            Append(std::string(lineEnd_) + "\x1b[" + std::to_string(lastRow) + ";1H");
        // The status line holds nothing of ours: blank, in the terminal's
        // own colours.
        Append(
            "\x1b"
            "7"
            "\x1b[" +
            std::to_string(lastRow + 1) +
            ";1H"
            "\x1b[0m"
            "\x1b[2K"
            "\x1b"
            "8");
    }
    AppendColours();
    if (window) AppendRegion(lastRow);
    if (redrawRow) redrawRow();
    Flush();
    return true;
}

class PlainTerminal : public BufferedTerminal {
public:
    void EndLine() override { EndRow("\n"); }

    // A carriage return, then the row again up to the column, so a log shows
    // each redraw and a terminal replaying it shows the final row.
    void MoveToColumn(int, const std::string& rowText) override {
        Append("\r");
        Append(rowText);
    }

    // No rows to move between: the column is reached on the current row.
    void MoveTo(int, int column) override {
        if (!AtLineStart()) Append("\r");
        Append(std::string(static_cast<std::size_t>(column > 1 ? column - 1 : 0), ' '));
    }

    void ShowCursor(bool) override {}
    int CursorRow() override { return 1; }

    void SetColors(int foreground, int background) override {
        CheckColour(foreground);
        CheckColour(background);
    }

    void SetScrollWindow(int lastRow) override {
        if (lastRow < 0) {
            RaiseUnexpected("scrolling window of rows 1 to " + std::to_string(lastRow) +
                            " cannot be set");
        }
    }

    void Restore() override {
        WritePendingForRestore();
        EndLastRow("\n");
    }

    void ShowExitStatus(int status, const char* reason) override {
        if (exitShown_) return;
        exitShown_ = 1;
        WritePendingForRestore();
        EndLastRow("\n");
        char line[kExitLineBytes];
        const std::size_t length = FormatExitLine(line, status, reason);
        Emit(line, length);
    }

private:
    // The prefix, a status, a reason and the line end; a longer reason is cut.
    static constexpr std::size_t kExitLineBytes = 256;
    static constexpr char kExitPrefix[] = "spoolsend: exit ";

    // Built in place with no allocation, so a signal handler may call it.
    static std::size_t FormatExitLine(char* line, int status, const char* reason) {
        std::size_t at = 0;
        auto put = [&](char c) {
            if (at < kExitLineBytes - 2) line[at++] = c;
        };
        for (const char* p = kExitPrefix; *p != '\0'; ++p) put(*p);
        char digits[20];
        const unsigned value =
            status < 0 ? 0u - static_cast<unsigned>(status) : static_cast<unsigned>(status);
        const char* const end = AppendDecimal(digits, value);
        if (status < 0) put('-');
        for (const char* p = digits; p < end; ++p) put(*p);
        if (reason != nullptr && *reason != '\0') {
            put(' ');
            put('(');
            for (const char* p = reason; *p != '\0' && at < kExitLineBytes - 3; ++p) put(*p);
            put(')');
        }
        line[at++] = '\n';
        return at;
    }

    volatile std::sig_atomic_t exitShown_ = 0;
};

// The plain screen of a quiet run, kept in memory and written only when the
// run fails, so cron mails only the runs that need a look. The last 64 KiB
// are kept: the end of a run says why it failed, and a spool of thousands
// of items must not grow the process. Fixed storage, so an ending signal
// can still write it.
class HeldTerminal : public PlainTerminal {
public:
    void EndHeldOutput(bool show) override {
        if (ended_) return;
        ended_ = 1;
        if (show) WriteHeld();
    }

protected:
    void Emit(const char* bytes, std::size_t count) override {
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

private:
    static constexpr std::size_t kHeldBytes = 64 * 1024;
    static constexpr char kLeftOut[] = "[earlier output left out: only the last 64 KiB are kept]\n";

    // Oldest first. Once the store has wrapped, its oldest row is cut, so
    // the text starts with a whole row after a note that says so.
    void WriteHeld() {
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

    char held_[kHeldBytes];
    std::size_t next_ = 0;
    volatile std::sig_atomic_t wrapped_ = 0;
    volatile std::sig_atomic_t ended_ = 0;
};

}   // namespace

std::unique_ptr<Terminal> MakeStandardOutputTerminal(bool held) {
    if (held) return std::make_unique<HeldTerminal>();
    if (isatty(kOutput)) return std::make_unique<AnsiTerminal>();
    return std::make_unique<PlainTerminal>();
}
