// The standard output screen as plain text, for a log, a pipe or cron: the
// same text as on a terminal without a single escape byte; a move to a
// column rewrites the row from its start.
#pragma once

#include <csignal>
#include <cstddef>
#include <string>

#include "platform/terminal/buffered_terminal.h"

class PlainTerminal : public BufferedTerminal {
public:
    using BufferedTerminal::BufferedTerminal;

    void EndLine() override { EndRow("\n"); }
    // A carriage return, then the row again up to the column, so a log shows
    // each redraw and a terminal replaying it shows the final row.
    void MoveToColumn(int, const std::string& rowText) override;
    // No rows to move between: the column is reached on the current row.
    void MoveTo(int, int column) override;
    void ShowCursor(bool) override {}
    int CursorRow() override { return 1; }
    void SetColors(int foreground, int background) override;
    void SetScrollWindow(int lastRow) override;
    void Restore() override;
    void ShowExitStatus(int status, const char* reason) override;

private:
    // The prefix, a status, a reason and the line end; a longer reason is cut.
    static constexpr std::size_t kExitLineBytes = 256;
    static constexpr char kExitPrefix[] = "spoolsend: exit ";

    // Built in place with no allocation, so a signal handler may call it.
    static std::size_t FormatExitLine(char* line, int status, const char* reason);

    volatile std::sig_atomic_t exitShown_ = 0;
};
