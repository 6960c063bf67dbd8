#include <gtest/gtest.h>

#include "base/fatal_error.h"

TEST(FatalError, EachErrorHasItsNumberAndStatus) {
    struct Case {
        FatalError error;
        int number;
        int status;
    };
    const Case cases[] = {{FatalError::kProgramError, 0, 70},
                          {FatalError::kLinkError, 1, 75},
                          {FatalError::kHeloRefused, 2, 78},
                          {FatalError::kServerResponse, 3, 76},
                          {FatalError::kMailtoSyntax, 4, 65}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        const FatalErrorEntry& entry = FatalErrorEntryOf(c.error);
        EXPECT_EQ(entry.error, c.error);
        EXPECT_EQ(entry.number, c.number);
        EXPECT_EQ(entry.exitStatus, c.status);
    }
    // A value from outside the enumeration ends the run like error 0.
    EXPECT_EQ(FatalErrorEntryOf(static_cast<FatalError>(99)).number, 0);
}
