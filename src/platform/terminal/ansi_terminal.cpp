// The ANSI/VT form of the standard output screen: DOS colour numbers become
// ANSI ones, the scrolling window a VT scrolling region that leaves out the
// bottom row (the status line), and the cursor row comes from a position
// query that a terminal answers at once.
#include "platform/terminal/ansi_terminal.h"

#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <deque>

#include "base/failure.h"
#include "platform/clock/coarse_clock.h"
#include "platform/terminal/standard_input.h"
#include "platform/terminal/terminal_output.h"

namespace {

// A terminal answers a position query at once; one that has not within this
// time is taken not to answer.
constexpr int kPositionAnswerMs = 200;

// ANSI numbers the colours red-green-blue, DOS blue-green-red: DOS 1 (blue)
// is ANSI 4, DOS 4 (red) is ANSI 1, and so on; 8-15 are the bright ones.
constexpr int kAnsiOfDos[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The line end the terminal needs: LF alone when the tty turns it into
// CR LF itself (the usual output mode), CR LF otherwise.
const char* TerminalLineEnd() {
    struct termios mode;
    if (tcgetattr(kStandardOutput, &mode) == 0 && (mode.c_oflag & OPOST) &&
        (mode.c_oflag & ONLCR)) {
        return "\n";
    }
    return "\r\n";
}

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

}   // namespace

AnsiTerminal::AnsiTerminal(Clock& clock) : BufferedTerminal(clock), lineEnd_(TerminalLineEnd()) {}

void AnsiTerminal::MoveToColumn(int column, const std::string&) {
    Append("\x1b[" + std::to_string(column) + "G");
}

void AnsiTerminal::MoveTo(int row, int column) {
    if (!rowAnswered_) {
        Append("\x1b[" + std::to_string(column) + "G");
        return;
    }
    Append("\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H");
}

void AnsiTerminal::ShowCursor(bool visible) { Append(visible ? "\x1b[?25h" : "\x1b[?25l"); }

void AnsiTerminal::SetColors(int foreground, int background) {
    CheckColour(foreground);
    CheckColour(background);
    foreground_ = foreground;
    background_ = background;
    AppendColours();
}

void AnsiTerminal::SetScrollWindow(int lastRow) {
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

void AnsiTerminal::Restore() {
    if (restored_) return;
    restored_ = 1;
    UndoSetUp();
}

void AnsiTerminal::Suspend() {
    if (restored_ || !OwnsTerminal()) return;
    UndoSetUp();
}

bool AnsiTerminal::OwnsTerminal() {
    const pid_t owner = tcgetpgrp(kStandardOutput);
    return owner < 0 || owner == getpgrp();
}

void AnsiTerminal::AppendColours() {
    if (foreground_ < 0) return;
    const int fg = (foreground_ < 8 ? 30 : 90) + kAnsiOfDos[foreground_ % 8];
    const int bg = (background_ < 8 ? 40 : 100) + kAnsiOfDos[background_ % 8];
    Append("\x1b[" + std::to_string(fg) + ";" + std::to_string(bg) + "m");
    coloursSet_ = 1;
}

void AnsiTerminal::ShowStatusLine(const std::string& text) {
    if (!HasStatusLine()) return;
    const std::string row = std::to_string(windowLastRow_ + 1);
    // The last column is left free: a character there puts some terminals
    // into a pending wrap that the cursor restore does not undo.
    const std::size_t width = static_cast<std::size_t>(ScreenColumnsFromWindowSize() - 1);
    Append(
        "\x1b"
        "7"
        "\x1b[" +
        row + ";1H" + text.substr(0, width) +
        "\x1b[K"
        "\x1b"
        "8");
    const std::string blank =
        "\x1b"
        "7"
        "\x1b[" +
        row +
        ";1H"
        "\x1b[2K"
        "\x1b"
        "8";
    statusBlankLength_ = 0;
    if (blank.size() <= sizeof statusBlank_) {
        std::memcpy(statusBlank_, blank.data(), blank.size());
        statusBlankLength_ = static_cast<std::sig_atomic_t>(blank.size());
    }
}

void AnsiTerminal::AppendRegion(int lastRow) {
    windowLastRow_ = lastRow;
    Append(
        "\x1b"
        "7"
        "\x1b[1;" +
        std::to_string(lastRow) + "r" +
        "\x1b"
        "8");
    scrollSet_ = 1;
}

void AnsiTerminal::ResetRegion() {
    windowLastRow_ = 0;
    if (scrollSet_)
        Append(
            "\x1b"
            "7"
            "\x1b[r"
            "\x1b"
            "8");
    scrollSet_ = 0;
}

void AnsiTerminal::UndoSetUp() {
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
    // In the terminal's own colours, now that they are back.
    if (statusBlankLength_ > 0)
        WriteAll(statusBlank_, static_cast<std::size_t>(statusBlankLength_));
    statusBlankLength_ = 0;
    coloursSet_ = 0;
    scrollSet_ = 0;
    WriteAll(kCursorOn, sizeof kCursorOn - 1);
    EndLastRow(lineEnd_);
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
