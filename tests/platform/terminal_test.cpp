// The real terminal's refusals: colour numbers outside 0-15 and a negative
// scrolling window raise before anything is written.
#include <gtest/gtest.h>

#include "app/failure.h"
#include "platform/terminal.h"

TEST(StandardOutputTerminal, RefusesColoursAndWindowsItCannotSet) {
    const auto terminal = MakeStandardOutputTerminal();
    EXPECT_THROW(terminal->SetColors(16, 0), UnexpectedError);
    EXPECT_THROW(terminal->SetColors(7, -1), UnexpectedError);
    EXPECT_THROW(terminal->SetScrollWindow(-1), UnexpectedError);
}
