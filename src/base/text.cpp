// Text rules shared by every subsystem: blanks-only trimming, ASCII casing,
// byte-wise prefixes, and the number helpers (ParseNumber, ToInteger,
// ToLongInteger, FormatDecimal). ToInteger raises UnexpectedError outside 16
// bits, ToLongInteger outside 32: a caller with a number from outside the
// program asks FitsInteger first, or knows its range.
#include "base/text.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "base/failure.h"

namespace {

constexpr char kBlank = ' ';

// Leading blanks, tabs and line feeds go before a number is read.
bool IsSkippedBeforeNumber(char c) { return c == ' ' || c == '\t' || c == '\n'; }

std::size_t SkipDigits(const std::string& text, std::size_t at) {
    while (at < text.size() && IsDigit(text[at])) ++at;
    return at;
}

// The end of the number that starts at `at` (after its sign): digits, a
// decimal point with digits, an exponent whose digits are present.
std::size_t EndOfUnsignedNumber(const std::string& text, std::size_t at) {
    const std::size_t start = at;
    at = SkipDigits(text, at);
    if (at < text.size() && text[at] == '.') at = SkipDigits(text, at + 1);
    if (at == start || (at == start + 1 && text[start] == '.')) return start;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        std::size_t exponent = at + 1;
        if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-')) ++exponent;
        const std::size_t end = SkipDigits(text, exponent);
        if (end > exponent) at = end;
    }
    return at;
}

// What a number too small or too large for a double stands for: 0 when its
// exponent is negative or it has no whole part, otherwise infinity.
double OutOfRangeValue(const std::string& number) {
    const std::size_t exponent = number.find_first_of("eE");
    if (exponent != std::string::npos) {
        return number[exponent + 1] == '-' ? 0.0 : std::numeric_limits<double>::infinity();
    }
    const bool wholePartZero = number.find_first_not_of('0') == std::string::npos ||
                               number[number.find_first_not_of('0')] == '.';
    return wholePartZero ? 0.0 : std::numeric_limits<double>::infinity();
}

}   // namespace

std::string TrimLeadingBlanks(const std::string& text) {
    const std::size_t first = text.find_first_not_of(kBlank);
    return first == std::string::npos ? std::string() : text.substr(first);
}

std::string TrimTrailingBlanks(const std::string& text) {
    const std::size_t last = text.find_last_not_of(kBlank);
    return last == std::string::npos ? std::string() : text.substr(0, last + 1);
}

std::string TrimBlanks(const std::string& text) {
    return TrimTrailingBlanks(TrimLeadingBlanks(text));
}

std::string ToUpperAscii(std::string text) {
    for (char& c : text) c = ToUpperAscii(c);
    return text;
}

std::string ToLowerAscii(std::string text) {
    for (char& c : text) c = ToLowerAscii(c);
    return text;
}

bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

double ParseNumber(const std::string& text) {
    std::size_t at = 0;
    while (at < text.size() && IsSkippedBeforeNumber(text[at])) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    const std::size_t end = EndOfUnsignedNumber(text, at);
    if (end == at) return 0.0;
    double value = 0.0;
    // from_chars is locale-independent; a value too large for a double
    // becomes infinity, which ToInteger refuses.
    const auto result = std::from_chars(text.data() + at, text.data() + end, value);
    if (result.ec == std::errc::result_out_of_range)
        value = OutOfRangeValue(text.substr(at, end - at));
    return negative ? -value : value;
}

namespace {

// The nearest integer, halves to the even neighbour; NaN stays NaN.
double RoundHalfEven(double number) {
    double rounded = std::floor(number);
    const double fraction = number - rounded;
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(rounded, 2.0) != 0.0)) rounded += 1.0;
    return rounded;
}

// NaN compares false both ways, so it fits nothing.
template <typename Integer>
bool Fits(double rounded) {
    return rounded >= std::numeric_limits<Integer>::min() &&
           rounded <= std::numeric_limits<Integer>::max();
}

// Rounds as RoundHalfEven does, and raises when the result does not fit
// Integer.
template <typename Integer>
Integer RoundToInteger(double number, const char* range) {
    if (std::isnan(number))
        RaiseUnexpected(std::string("number out of the ") + range + " range: not a number");
    const double rounded = RoundHalfEven(number);
    if (!Fits<Integer>(rounded)) {
        RaiseUnexpected(std::string("number out of the ") + range +
                        " range: " + std::to_string(number));
    }
    return static_cast<Integer>(rounded);
}

}   // namespace

bool FitsInteger(double number) { return Fits<std::int16_t>(RoundHalfEven(number)); }

std::int16_t ToInteger(double number) { return RoundToInteger<std::int16_t>(number, "16-bit"); }

std::int32_t ToLongInteger(double number) { return RoundToInteger<std::int32_t>(number, "32-bit"); }

std::string FormatDecimal(long number) { return std::to_string(number); }

std::string InDirectory(const std::string& directory, const std::string& name) {
    const std::size_t last = directory.find_last_of("\\/");
    const char separator = last == std::string::npos ? '\\' : directory[last];
    if (!directory.empty() && directory.back() == separator) return directory + name;
    return directory + separator + name;
}
