// Console operations over the host's terminal: text with and without line
// end, tab stops, the number format, cursor moves, and the running count
// redrawn in place. The console keeps the text of the current row so that a
// plain log can rewrite the row up to a column. A count held back by the
// once-a-tick limit is written before any other output.
#include "console/console.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "console/run_log.h"
#include "console/status_line.h"
#include "platform/host/host.h"

namespace {

struct ConsoleState {
    std::string rowText;   // what the current row holds, bell bytes left out
    int column = 1;        // 1-based cursor column
    // The running count: what stands on the screen, and a newer value held
    // back because a value was written in the same tick.
    // Kept as numbers: the text is formed only when it is written.
    bool countShown = false;
    std::int64_t shownCount = 0;
    std::uint32_t shownTick = 0;
    bool countPending = false;
    std::int64_t pendingCount = 0;
};

ConsoleState state;

Terminal& Screen() { return *TheHost().terminal; }

// The row is tracked up to this column, far past any the program moves to;
// a server that sends megabytes without a line end (the echo after QUIT)
// costs no more. The column itself is counted up to a bound that no row of
// a screen reaches.
constexpr std::size_t kTrackedColumns = 1024;
constexpr std::size_t kLastCountedColumn = 1 << 20;

// Puts text into the tracked row at the cursor, overwriting what was there.
void TrackText(const std::string& text) {
    const std::size_t at = static_cast<std::size_t>(state.column - 1);
    if (at < kTrackedColumns) {
        const std::size_t kept = std::min(text.size(), kTrackedColumns - at);
        if (state.rowText.size() < at) state.rowText.resize(at, ' ');
        state.rowText.replace(at, std::min(kept, state.rowText.size() - at), text, 0, kept);
    }
    state.column = static_cast<int>(std::min(at + text.size(), kLastCountedColumn - 1) + 1);
}

void WriteText(const std::string& text) {
    Screen().Write(text);
    if (text.find(kBell) == std::string::npos) {
        TrackText(text);
        return;
    }
    std::string shown;
    for (char c : text) {
        if (c != kBell) shown.push_back(c);
    }
    TrackText(shown);
}

void WriteLineEnd() {
    Screen().EndLine();
    state.rowText.clear();
    state.column = 1;
}

void WriteMoveToColumn(int column) {
    if (column < 1) column = 1;
    const std::size_t before = static_cast<std::size_t>(column - 1);
    if (state.rowText.size() < before) state.rowText.resize(before, ' ');
    Screen().MoveToColumn(column, state.rowText.substr(0, before));
    state.column = column;
}

// Text from a caller: a line feed inside ends the row and a carriage return
// goes back to column 1, so the tracked row stays true to the screen.
void WriteAny(const std::string& text) {
    if (text.find_first_of("\r\n") == std::string::npos) {
        if (!text.empty()) WriteText(text);
        return;
    }
    std::string piece;
    for (char c : text) {
        if (c != '\n' && c != '\r') {
            piece.push_back(c);
            continue;
        }
        if (!piece.empty()) WriteText(piece);
        piece.clear();
        if (c == '\n') {
            WriteLineEnd();
        } else {
            WriteMoveToColumn(1);
        }
    }
    if (!piece.empty()) WriteText(piece);
}

// Written through when due: a transfer may go on for a long time without
// a line end or a look at the keys, and the count is to be seen meanwhile.
void WriteCount(std::int64_t count, std::uint32_t tick) {
    WriteMoveToColumn(1);
    Screen().ShowCursor(true);
    WriteText(FormatConsoleNumber(count));
    Screen().FlushIfDue();
    state.countShown = true;
    state.shownCount = count;
    state.shownTick = tick;
    state.countPending = false;
}

// Output other than the count: the held-back value goes first, and the
// next count starts a fresh redraw.
void WritePendingCount() {
    if (state.countPending) WriteCount(state.pendingCount, state.shownTick);
}

void BeforeOutput() {
    WritePendingCount();
    WritePendingStatus();
    state.countShown = false;
}

}   // namespace

void Print(const std::string& text) {
    BeforeOutput();
    WriteAny(text);
}

void PrintLine(const std::string& text) {
    BeforeOutput();
    WriteAny(text);
    WriteLineEnd();
}

// Blanks up to the next stop after the cursor, so the next output starts in
// column 15, 29, 43 ...; a cursor already on a stop moves to the one after.
void PrintTab(const std::string& text) {
    BeforeOutput();
    WriteAny(text);
    const int next = ((state.column - 1) / kTabStopWidth + 1) * kTabStopWidth + 1;
    WriteText(std::string(static_cast<std::size_t>(next - state.column), ' '));
}

void PrintNumber(long number) { Print(FormatConsoleNumber(number)); }

std::string FormatConsoleNumber(long number) {
    // The magnitude as unsigned, so the most negative value has its digits too.
    const unsigned long magnitude =
        number < 0 ? 0UL - static_cast<unsigned long>(number) : static_cast<unsigned long>(number);
    return (number < 0 ? "-" : " ") + std::to_string(magnitude) + " ";
}

void MoveToColumn(int column) {
    BeforeOutput();
    WriteMoveToColumn(column);
}

void MoveCursor(int row, int column) {
    BeforeOutput();
    if (column < 1) column = 1;
    Screen().MoveTo(row, column);
    // What that row holds is unknown; blanks up to the column stand for it.
    state.rowText.assign(static_cast<std::size_t>(column - 1), ' ');
    state.column = column;
}

void ShowCursor() {
    WritePendingCount();
    Screen().ShowCursor(true);
}

int CurrentColumn() { return state.column; }

int CurrentRow() {
    FlushConsole();
    return Screen().CursorRow();
}

void ShowCount(std::int64_t byteCount) {
    const std::uint32_t now = TheHost().clock->ReadTickCount();
    if (state.countShown && now == state.shownTick) {
        // Written in this tick already: hold the value back, or drop a
        // held-back one when the screen shows this value anyway.
        state.countPending = byteCount != state.shownCount;
        state.pendingCount = byteCount;
        return;
    }
    if (state.countShown && byteCount == state.shownCount) {
        state.countPending = false;
        return;
    }
    WriteCount(byteCount, now);
}

void FlushConsole() {
    WritePendingCount();
    WritePendingStatus();
    if (TheHost().terminal != nullptr) Screen().Flush();
}

void ShowRunEnd(int status, const std::string& reason) {
    LogRunEnd(status, reason);
    WritePendingCount();
    if (TheHost().terminal == nullptr) return;
    Screen().ShowExitStatus(status, reason.c_str());
    state.rowText.clear();
    state.column = 1;
}

void RedrawCurrentRow() {
    const int column = state.column;
    WriteMoveToColumn(1);
    Screen().Write(state.rowText);
    WriteMoveToColumn(column);
    RedrawStatusLine();
}

void ResetConsoleState() {
    state = ConsoleState{};
    ResetStatusLine();
}
