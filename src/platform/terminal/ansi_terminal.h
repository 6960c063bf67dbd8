// A terminal on standard output spoken to with ANSI/VT sequences: colours,
// the scrolling region, cursor moves and visibility, and the cursor row read
// with a position query.
#pragma once

#include <csignal>
#include <functional>
#include <string>

#include "platform/terminal/buffered_terminal.h"

class AnsiTerminal : public BufferedTerminal {
public:
    explicit AnsiTerminal(Clock& clock);

    void EndLine() override { EndRow(lineEnd_); }
    void MoveToColumn(int column, const std::string& rowText) override;
    // A row that the terminal never told (the position query unanswered)
    // is a stand-in: the cursor then stays on its row rather than jump to
    // the top of the screen over what stands there.
    void MoveTo(int row, int column) override;
    void ShowCursor(bool visible) override;
    int CursorRow() override;
    void SetColors(int foreground, int background) override;
    void SetScrollWindow(int lastRow) override;
    void Restore() override;
    // A stop from the background (SIGTTOU, SIGTTIN) writes nothing: the
    // shell's screen is not ours, and the set-up was undone when the run
    // left the foreground, or is undone at its end.
    void Suspend() override;
    bool SetUpAgain(const std::function<void()>& redrawRow) override;
    bool HasStatusLine() override { return windowLastRow_ > 0 && !restored_; }
    // Written with the cursor saved and put back, in the run's colours; the
    // rest of the row is erased. The way out blanks the row again.
    void ShowStatusLine(const std::string& text) override;

private:
    // The process may write to the terminal without taking it from the
    // shell: it is in the foreground, or the terminal controls no session
    // of ours.
    static bool OwnsTerminal();

    void AppendColours();
    // Setting a region moves the cursor to the top of the screen; the saved
    // cursor puts it back where it stood.
    void AppendRegion(int lastRow);
    void ResetRegion();
    // Colours, region and cursor as they were, and the shell's prompt on a
    // row of its own. Written with fixed bytes only, so a signal handler
    // may call it. The scrolling region is reset between a saved and a
    // restored cursor, since the reset moves the cursor to the top.
    void UndoSetUp();
    // The cursor's row as the terminal tells it; 0 when it does not.
    int AskCursorRow();

    const char* const lineEnd_;
    bool rowAnswered_ = false;
    int foreground_ = -1;   // as last set; -1 before the screen is set up
    int background_ = -1;
    bool statusLine_ = false;
    // The window's last row while one is set, 0 otherwise.
    int windowLastRow_ = 0;
    // What blanks the status line on the way out, made when it is written,
    // so a signal handler needs no formatting; its length, 0 while nothing
    // of ours stands on that row.
    char statusBlank_[32] = {};
    volatile std::sig_atomic_t statusBlankLength_ = 0;
    volatile std::sig_atomic_t coloursSet_ = 0;
    volatile std::sig_atomic_t scrollSet_ = 0;
    volatile std::sig_atomic_t restored_ = 0;
};
