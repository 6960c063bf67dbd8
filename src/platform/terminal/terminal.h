// The text screen: a terminal on standard output spoken to with ANSI/VT
// sequences, or plain text when standard output is not a terminal. The
// console layer above keeps track of columns and tab stops.
#pragma once

#include <functional>
#include <string>

struct Terminal {
    virtual ~Terminal() = default;
    // Text for the current row, bell bytes (7) included; no line end inside.
    virtual void Write(const std::string& text) = 0;
    // Ends the row: the cursor moves to column 1 of the next row.
    virtual void EndLine() = 0;
    // Moves to `column` (1-based) of the current row; rowText is what the
    // row holds up to there, for a plain log that rewrites the row.
    virtual void MoveToColumn(int column, const std::string& rowText) = 0;
    virtual void MoveTo(int row, int column) = 0;
    virtual void ShowCursor(bool visible) = 0;
    virtual int CursorRow() = 0;            // 1 = top
    virtual int ScreenRowsMinusOne() = 0;   // 24 when unknown
    // DOS colour numbers 0-15; anything else raises UnexpectedError.
    virtual void SetColors(int foreground, int background) = 0;
    // Scrolling restricted to rows 1 to lastRow; 0 means the whole screen.
    // A window it cannot set raises UnexpectedError.
    virtual void SetScrollWindow(int lastRow) = 0;
    // True while the scrolling window leaves the bottom row out and that
    // row can show a status line; a plain screen has none.
    virtual bool HasStatusLine() { return false; }
    // The bottom row's text in place of what it held, cut to the screen's
    // width, the cursor and colours left as they were; nothing where
    // HasStatusLine is false.
    virtual void ShowStatusLine(const std::string& /*text*/) {}
    virtual void Flush() = 0;
    // Writes what is pending when a tick has passed since the last write;
    // otherwise it waits for the next call or Flush.
    virtual void FlushIfDue() { Flush(); }
    // Colours, scrolling region and cursor as they were; safe from a signal.
    virtual void Restore() = 0;
    // The same before the run stops for job control, when the process owns
    // the terminal; unlike Restore, SetUpAgain may follow. Safe from a
    // signal.
    virtual void Suspend() {}
    // After a stop, or when the window changed size: the colours and the
    // window again, the window fitted to the size the terminal has now,
    // its bottom row (the status line) blank; then redrawRow puts the
    // current row back. False when the process does not own the terminal
    // now: the caller tries again at its next look.
    virtual bool SetUpAgain(const std::function<void()>& /*redrawRow*/) { return true; }
    // The end of a screen kept back in memory: written out when show, else
    // dropped; only the first call counts. Safe from a signal. Other forms
    // have written everything already.
    virtual void EndHeldOutput(bool /*show*/) {}
    // The run's last row in plain text, "spoolsend: exit 69 (1 item not
    // delivered)", so a log read later tells how the run ended; no reason
    // (nullptr or "") gives "spoolsend: exit 69". What is pending is written
    // first. A terminal shows nothing: its screen stays as the run left it.
    // Only the first call counts. Safe from a signal.
    virtual void ShowExitStatus(int /*status*/, const char* /*reason*/) {}
};
