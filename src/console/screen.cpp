// Screen set-up at start: the colours of "color " and, when "statusline "
// is on, a scrolling window that leaves the bottom row alone. Colours or a
// window the terminal refuses end the run with error 0.
#include "console/screen.h"

#include <cstdint>
#include <string>

#include "base/failure.h"
#include "base/settings.h"
#include "base/text.h"
#include "console/console.h"
#include "platform/host/host.h"

namespace {

constexpr const char* kStatusLineOn = "on";
constexpr const char* kColourSeparator = ",";
constexpr const char* kColourKey = "color ";
constexpr int kDefaultForeground = 7;   // light grey
constexpr int kDefaultBackground = 0;   // on black

// The number before the first separator (or blank) of list, not yet
// rounded; the list loses it as NextListNumber says.
double NextListValue(std::string& list, const std::string& separator) {
    list = TrimLeadingBlanks(list);
    std::size_t at = separator.empty() ? std::string::npos : list.find(separator);
    std::size_t skip = separator.size();
    if (at == std::string::npos) {
        at = list.find(' ');
        skip = 1;
    }
    if (at == std::string::npos) {
        const double number = ParseNumber(list);
        list.clear();
        return number;
    }
    const double number = ParseNumber(list.substr(0, at));
    list = TrimLeadingBlanks(list.substr(at + skip));
    return number;
}

}   // namespace

std::int32_t NextListNumber(std::string& list, const std::string& separator) {
    return ToInteger(NextListValue(list, separator));
}

void SetupScreen(std::string colourText, const std::string& statusText) {
    std::int32_t foreground = 0;
    std::int32_t background = 0;
    if (!colourText.empty()) {
        // Numbers beyond 16 bits are a setting to fix, not a screen failure.
        const std::string value = colourText;
        const double foregroundValue = NextListValue(colourText, kColourSeparator);
        const double backgroundValue = NextListValue(colourText, kColourSeparator);
        if (!FitsInteger(foregroundValue) || !FitsInteger(backgroundValue)) {
            RaiseSettingError(kColourKey,
                              "value " + value + " is out of the range -32768 to 32767");
        }
        foreground = ToInteger(foregroundValue);
        background = ToInteger(backgroundValue);
    }
    // Equal colours would hide the text; none given falls here too.
    if (foreground == background) {
        foreground = kDefaultForeground;
        background = kDefaultBackground;
    }

    Terminal& terminal = *TheHost().terminal;
    const int lastRow = terminal.ScreenRowsMinusOne();
    int cursorRow = terminal.CursorRow();
    terminal.SetColors(foreground, background);
    if (ToLowerAscii(statusText) == kStatusLineOn) {
        // Rows 1 to 0 is no window: a one-row screen has no room for it.
        if (lastRow < 1) {
            RaiseUnexpected("scrolling window of rows 1 to " + std::to_string(lastRow) +
                            " cannot be set");
        }
        // Started on the bottom row (a full terminal), output would stay
        // there, outside the window, where a line end does not scroll: each
        // line would write over the one before. One line end while the whole
        // screen still scrolls frees the window's last row, and output goes
        // on from there.
        if (cursorRow > lastRow) {
            PrintLine();
            cursorRow = lastRow;
        }
        terminal.SetScrollWindow(lastRow);
    } else {
        terminal.SetScrollWindow(0);
    }
    // Setting the window may move the cursor; output goes on where it was.
    MoveCursor(cursorRow, 1);
    ShowCursor();
}
