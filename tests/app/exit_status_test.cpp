/*
 * Pins the exit status of fatal errors 0 to 4, expected being indexed by number.
 */
#include <gtest/gtest.h>

#include "app/exit_status.h"

TEST(ExitStatus, EachFatalErrorHasItsStatus) {
    const int expected[] = {70, 75, 78, 76, 65};
    for (int number = 0; number <= 4; ++number) {
        SCOPED_TRACE(number);
        EXPECT_EQ(ExitStatusForFatalError(number), expected[number]);
    }
}
