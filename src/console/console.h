// Console operations every subsystem prints with: line-oriented text, tab
// stops every 14 columns, the number format " 10 ", the bell, and the
// running count redrawn in place. Text that comes from the server goes
// through Printable first, so it never reaches the terminal as a sequence.
#pragma once

#include <cstdint>
#include <string>

#include "console/printable.h"   // what every printer of outside text needs

constexpr int kTabStopWidth = 14;
constexpr char kBell = '\a';

void Print(const std::string& text);            // no line end
void PrintLine(const std::string& text = "");   // text, then the line end
void PrintTab(const std::string& text);         // text, blanks to the next stop
void PrintNumber(long number);                  // " 10 ", no line end
std::string FormatConsoleNumber(long number);   // blank or "-", digits, blank

void MoveToColumn(int column);   // of the current row, 1-based
void MoveCursor(int row, int column);
void ShowCursor();
int CurrentColumn();   // 1-based
int CurrentRow();

// Column 1 of the current row, cursor visible, the count in the number
// format. Written at most once a tick and only when it changed; the last
// value is always shown before any other output.
void ShowCount(std::int64_t byteCount);
// Writes a held-back redraw now.
void FlushConsole();
// The last row of a plain screen, "spoolsend: exit 69 (1 item not
// delivered)"; a terminal shows nothing. The same goes to the system log's
// last line. Called once, as the run ends.
void ShowRunEnd(int status, const std::string& reason);
// The current row written anew where the cursor stands, the cursor back in
// its column, and the status line with it: after a stop or a new window
// size the shell or the terminal may have written over them or moved them.
void RedrawCurrentRow();

// Forgets the tracked row and column (tests).
void ResetConsoleState();
