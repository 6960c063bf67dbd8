// The text screen on standard output. A terminal gets ANSI/VT sequences:
// colours, the scrolling region, cursor moves and visibility, and the cursor
// row read with a position query. Anything else (a log, a pipe, cron) gets
// the same text without a single escape byte; a move to a column rewrites
// the row from its start. Output is collected and written at most once a
// tick while the program is busy, and at once before it waits longer.
#include "platform/terminal/standard_output_terminal.h"

#include <unistd.h>

#include "platform/terminal/ansi_terminal.h"
#include "platform/terminal/held_terminal.h"
#include "platform/terminal/plain_terminal.h"
#include "platform/terminal/terminal_output.h"

std::unique_ptr<Terminal> MakeStandardOutputTerminal(Clock& clock, bool held) {
    if (held) return std::make_unique<HeldTerminal>(clock);
    if (isatty(kStandardOutput)) return std::make_unique<AnsiTerminal>(clock);
    return std::make_unique<PlainTerminal>(clock);
}
