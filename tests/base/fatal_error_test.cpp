// The fatal-error table's own rules, checked row by row so a row added or
// changed cannot break them: one row per error, its number shared only by
// rows that show the same message, a text for the screen and for --help,
// and an exit status from the manual's exit-status table.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "base/fatal_error.h"

namespace {

// The exit statuses the manual documents, and so the only ones a run may
// end with: EX_OK, EX_UNAVAILABLE, EX_TEMPFAIL, EX_PROTOCOL, EX_NOPERM,
// EX_CONFIG, EX_DATAERR, EX_USAGE and EX_SOFTWARE, written out as the
// manual gives them so that the table is checked against them.
constexpr int kDocumentedStatuses[] = {0, 69, 75, 76, 77, 78, 65, 64, 70};

bool IsDocumented(int status) {
    return std::find(std::begin(kDocumentedStatuses), std::end(kDocumentedStatuses), status) !=
           std::end(kDocumentedStatuses);
}

bool HasText(const char* text) { return text != nullptr && *text != '\0'; }

}   // namespace

TEST(FatalError, EachRowIsItsErrorsOwnAndComplete) {
    for (const FatalErrorEntry& entry : kFatalErrors) {
        SCOPED_TRACE(entry.number);
        EXPECT_EQ(&FatalErrorEntryOf(entry.error), &entry);
        EXPECT_TRUE(HasText(entry.message));
        // --help names the error by helpName or, without one, by its message.
        EXPECT_TRUE(entry.helpName == nullptr || HasText(entry.helpName));
        EXPECT_TRUE(entry.helpAdvice == nullptr || HasText(entry.helpAdvice));
        EXPECT_TRUE(IsDocumented(entry.exitStatus)) << entry.exitStatus;
    }
    // A value from outside the enumeration ends the run like error 0.
    EXPECT_EQ(FatalErrorEntryOf(static_cast<FatalError>(99)).number, 0);
}

// Two rows may share a number only as one error screen that ends with two
// statuses (error 3 after a 4xx or a 5xx): the same message, and a --help
// line of its own for each status.
TEST(FatalError, RowsSharingANumberDifferOnlyInStatus) {
    for (const FatalErrorEntry& one : kFatalErrors) {
        for (const FatalErrorEntry& other : kFatalErrors) {
            if (&one == &other || one.number != other.number) continue;
            SCOPED_TRACE(one.number);
            EXPECT_NE(one.error, other.error);
            EXPECT_EQ(std::string(one.message), other.message);
            EXPECT_NE(one.exitStatus, other.exitStatus);
            ASSERT_TRUE(HasText(one.helpName) && HasText(other.helpName));
            EXPECT_NE(std::string(one.helpName), other.helpName);
        }
    }
}

// The screen's numbers run from 0 with none left out, as the manual counts
// them.
TEST(FatalError, NumbersRunFromZeroWithoutGaps) {
    int highest = 0;
    for (const FatalErrorEntry& entry : kFatalErrors) highest = std::max(highest, entry.number);
    for (int number = 0; number <= highest; ++number) {
        SCOPED_TRACE(number);
        EXPECT_TRUE(std::any_of(std::begin(kFatalErrors), std::end(kFatalErrors),
                                [number](const FatalErrorEntry& e) { return e.number == number; }));
    }
}

TEST(FatalError, RunEndsUseDocumentedStatusesOnce) {
    for (const RunEndEntry& end : kRunEnds) {
        SCOPED_TRACE(end.exitStatus);
        EXPECT_TRUE(IsDocumented(end.exitStatus));
        EXPECT_TRUE(HasText(end.meaning));
        EXPECT_EQ(
            std::count_if(std::begin(kRunEnds), std::end(kRunEnds),
                          [&end](const RunEndEntry& e) { return e.exitStatus == end.exitStatus; }),
            1);
    }
}
