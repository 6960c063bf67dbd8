// The plain form of the standard output screen. Colours and the scrolling
// window are checked as a terminal would check them and then left out; the
// run's last row says its exit status.
#include "platform/terminal/plain_terminal.h"

#include "base/failure.h"
#include "base/text.h"
#include "platform/terminal/terminal_output.h"

// Turns screen calls into a plain byte stream: moves within a row append a carriage return, text
// or spaces to the base class's buffer. Restore and ShowExitStatus write that buffer first,
// because the line end and exit row go straight to Emit and would otherwise overtake it. They may
// run in either order, as the base's line-start flag prevents a second line end.
void PlainTerminal::MoveToColumn(int, const std::string& rowText) {
    Append("\r");
    Append(rowText);
}

void PlainTerminal::MoveTo(int, int column) {
    if (!AtLineStart()) Append("\r");
    // Column 5 gives four spaces; column 1 or less gives none.
    Append(std::string(static_cast<std::size_t>(column > 1 ? column - 1 : 0), ' '));
}

void PlainTerminal::SetColors(int foreground, int background) {
    CheckColour(foreground);
    CheckColour(background);
}

void PlainTerminal::SetScrollWindow(int lastRow) {
    if (lastRow < 0) {
        RaiseUnexpected("scrolling window of rows 1 to " + std::to_string(lastRow) +
                        " cannot be set");
    }
}

void PlainTerminal::Restore() {
    WritePendingForRestore();
    EndLastRow("\n");
}

void PlainTerminal::ShowExitStatus(int status, const char* reason) {
    if (exitShown_) return;
    // Set before any output, so a signal handler calling in during the write returns at once.
    exitShown_ = 1;
    WritePendingForRestore();
    EndLastRow("\n");
    char line[kExitLineBytes];
    const std::size_t length = FormatExitLine(line, status, reason);
    Emit(line, length);
}

std::size_t PlainTerminal::FormatExitLine(char* line, int status, const char* reason) {
    std::size_t at = 0;
    auto put = [&](char c) {
        if (at < kExitLineBytes - 2) line[at++] = c;
    };
    for (const char* p = kExitPrefix; *p != '\0'; ++p) put(*p);
    char digits[20];
    // Negating in unsigned arithmetic also covers INT_MIN, whose magnitude does not fit an int.
    const unsigned value =
        status < 0 ? 0u - static_cast<unsigned>(status) : static_cast<unsigned>(status);
    const char* const end = AppendDecimal(digits, value);
    if (status < 0) put('-');
    for (const char* p = digits; p < end; ++p) put(*p);
    if (reason != nullptr && *reason != '\0') {
        put(' ');
        put('(');
        // Stops at 253 bytes, leaving room for the bracket at index 253 and the newline at 254.
        for (const char* p = reason; *p != '\0' && at < kExitLineBytes - 3; ++p) put(*p);
        put(')');
    }
    line[at++] = '\n';
    return at;
}
