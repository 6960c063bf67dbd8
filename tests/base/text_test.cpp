/*
 * Pins the exact results of the text and number helpers: trimming, ASCII casing, decimal output,
 * prefix tests, number parsing, rounding to 16 and 32 bits, and path joining. Most tests walk a
 * table of inputs and expected results, so a new edge case is a new row. The tests share no
 * fixture or state and can run in any order. Parsing and rounding are checked apart, with the
 * rounding tests also covering the infinity that parsing can return.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/failure.h"
#include "base/text.h"
#include "support/fake_host.h"

// A blank is the space character alone, so trimming stops at a tab: the text space, tab, space, x
// keeps its tab and the space behind it.
TEST(TrimBlanks, RemovesBlanksOnlyNeverTabs) {
    struct Case {
        const char* text;
        const char* both;
        const char* leading;
        const char* trailing;
    };
    const Case kCases[] = {
        {"  a b  ", "a b", "a b  ", "  a b"},
        {"\ta\t", "\ta\t", "\ta\t", "\ta\t"},
        {" \t x \t ", "\t x \t", "\t x \t ", " \t x \t"},
        {"   ", "", "", ""},
        {"", "", "", ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(Visible(c.text));
        EXPECT_EQ(TrimBlanks(c.text), c.both);
        EXPECT_EQ(TrimLeadingBlanks(c.text), c.leading);
        EXPECT_EQ(TrimTrailingBlanks(c.text), c.trailing);
    }
}

TEST(AsciiCasing, TouchesOnlyLettersAToZ) {
    // The characters around the letter ranges are here: @ and [ enclose A to Z, the backquote and
    // { enclose a to z. The bytes E4 and C4 differ by 20 hex like a letter pair, so casing that
    // reached past ASCII would change them.
    const std::string text = "aZ09@[`{\xe4\xc4\xff";
    EXPECT_EQ(ToUpperAscii(text), "AZ09@[`{\xe4\xc4\xff");
    EXPECT_EQ(ToLowerAscii(text), "az09@[`{\xe4\xc4\xff");
}

TEST(AppendDecimal, WritesEveryDigitAndReturnsTheEnd) {
    const std::pair<unsigned long, std::string> kCases[] = {
        {0, "0"},
        {7, "7"},
        {40002, "40002"},
        {std::numeric_limits<unsigned long>::max(),
         std::to_string(std::numeric_limits<unsigned long>::max())}};
    for (const auto& [value, text] : kCases) {
        // A 64-bit maximum has 20 digits, so 24 bytes are enough. The text is taken up to the
        // returned end, so no closing NUL is needed.
        char buffer[24];
        const char* end = AppendDecimal(buffer, value);
        EXPECT_EQ(std::string(static_cast<const char*>(buffer), end), text) << value;
    }
}

TEST(StartsWith, ComparesExactBytes) {
    EXPECT_TRUE(StartsWith("HELO x", "HELO "));
    EXPECT_TRUE(StartsWith("abc", ""));
    EXPECT_FALSE(StartsWith("helo x", "HELO "));
    // A text shorter than the prefix is no match, though all its bytes agree.
    EXPECT_FALSE(StartsWith("HEL", "HELO"));
}

TEST(ParseNumber, ReadsTheNumberAtTheStart) {
    struct Case {
        const char* text;
        double value;
    };
    // Reading stops at the first character that does not fit: 0x60 gives 0, and 2e+ gives 2
    // because an exponent without digits is ignored. Leading spaces, tabs and line feeds are
    // skipped but a carriage return is not, so a space, CR and 5 give 0.
    const Case kCases[] = {
        {"42", 42},    {"  \t\n-7", -7}, {"+3", 3},        {"2.5", 2.5},  {".5", 0.5},
        {"5.", 5},     {"1e3", 1000},    {"1.5E-1", 0.15}, {"2e", 2},     {"2e+", 2},
        {"12abc", 12}, {"1 2", 1},       {"yes", 0},       {"", 0},       {"-", 0},
        {".", 0},      {"0x60", 0},      {" \r5", 0},      {"1e-400", 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(Visible(c.text));
        EXPECT_DOUBLE_EQ(ParseNumber(c.text), c.value);
    }
    EXPECT_TRUE(std::isinf(ParseNumber("1e400")));
}

TEST(ToInteger, RoundsHalvesToEven) {
    struct Case {
        double number;
        std::int16_t value;
    };
    // Rounding comes before the range check: 32767.4 becomes 32767, and the half -32768.5 goes to
    // the even -32768, so both fit. The float 18.2f is slightly above 18.2, but 90 times it still
    // rounds to 1638.
    const Case kCases[] = {
        {2.5, 2},         {3.5, 4},
        {-2.5, -2},       {-3.5, -4},
        {0.5, 0},         {1.5, 2},
        {2.4999, 2},      {2.5001, 3},
        {-0.4, 0},        {7, 7},
        {32767.4, 32767}, {-32768.5, -32768},
        {-32768, -32768}, {static_cast<double>(18.2f) * 90, 1638},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.number);
        EXPECT_TRUE(FitsInteger(c.number));
        EXPECT_EQ(ToInteger(c.number), c.value);
    }
}

TEST(ToInteger, RefusesValuesOutsideSixteenBits) {
    // 32767.5 is refused because the half goes to the even 32768. NaN compares false with every
    // bound, so a check that only looks for values too low or too high would let it pass.
    const double kRefused[] = {32767.5,
                               32768,
                               -32769,
                               1e9,
                               std::numeric_limits<double>::infinity(),
                               std::numeric_limits<double>::quiet_NaN()};
    for (double number : kRefused) {
        SCOPED_TRACE(number);
        EXPECT_FALSE(FitsInteger(number));
        EXPECT_THROW(ToInteger(number), UnexpectedError);
    }
}

TEST(ToLongInteger, RoundsLikeToIntegerWithinThirtyTwoBits) {
    struct Case {
        double number;
        std::int32_t value;
    };
    const Case kCases[] = {
        {2.5, 2},
        {3.5, 4},
        {-2.5, -2},
        {40000, 40000},
        {32767.5, 32768},
        {2147483646.5, 2147483646},
        {2147483647.4, 2147483647},
        {-2147483648.5, std::numeric_limits<std::int32_t>::min()},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(ToLongInteger(c.number), c.value);
    }
    // 2147483647.5 rounds to the even 2147483648, one past the maximum, while 2147483646.5 in the
    // table above rounds down and fits.
    for (double number :
         {2147483647.5, 2147483648.0, -2147483649.0, 1e12, std::numeric_limits<double>::infinity(),
          std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(number);
        EXPECT_THROW(ToLongInteger(number), UnexpectedError);
    }
}

TEST(FormatDecimal, NoBlanksNoLeadingZeros) {
    EXPECT_EQ(FormatDecimal(0), "0");
    EXPECT_EQ(FormatDecimal(123), "123");
    EXPECT_EQ(FormatDecimal(-45), "-45");
}

// A path is built in the form its directory is written in, so a message
// never shows "/var/nos/news\pointer".
TEST(InDirectory, JoinsWithTheDirectorysOwnSeparator) {
    struct Case {
        const char* directory;
        const char* name;
        const char* path;
    };
    // A slash in the directory selects the slash; without one a backslash is used, even for nos
    // and a single dot. A closing slash is not doubled, and an empty name leaves the directory
    // with its separator.
    const Case kCases[] = {
        {"/var/nos", "news", "/var/nos/news"},
        {"c:\\nos", "mqueue", "c:\\nos\\mqueue"},
        {"news/club", "pointer", "news/club/pointer"},
        {"nos", "mqueue", "nos\\mqueue"},
        {".", "mqueue", ".\\mqueue"},
        {"/var/nos/", "mqueue", "/var/nos/mqueue"},
        {"/var/nos/mqueue", "", "/var/nos/mqueue/"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.directory);
        EXPECT_EQ(InDirectory(c.directory, c.name), c.path);
    }
}
