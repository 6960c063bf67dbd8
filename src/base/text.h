// Text rules shared by every subsystem: blanks-only trimming, ASCII-only
// casing, byte-wise comparison, and the number helpers of the system.
// Nothing here depends on the locale.
#pragma once

#include <cstdint>
#include <string>

std::string TrimBlanks(const std::string& text);   // blanks (32) only, never tabs
std::string TrimLeadingBlanks(const std::string& text);
std::string TrimTrailingBlanks(const std::string& text);
std::string ToUpperAscii(std::string text);   // a-z only
std::string ToLowerAscii(std::string text);   // A-Z only
// The same for one character.
inline char ToUpperAscii(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
inline char ToLowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }   // 0-9 only

// Writes value in decimal at `at` (room for 20 digits) and returns the end.
// No allocation and no library call, so a signal handler may use it.
inline char* AppendDecimal(char* at, unsigned long value) {
    char digits[20];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0) *at++ = digits[--count];
    return at;
}
bool StartsWith(const std::string& text, const std::string& prefix);   // exact bytes
// name in directory, joined with the separator the directory is written
// with ("/var/nos" gives "/var/nos/news", "nos\\news" "nos\\news\\club"),
// "\\" when it has none, so that one path, and one message, holds one form.
std::string InDirectory(const std::string& directory, const std::string& name);

// The number at the start of a text: leading blanks, tabs and line feeds
// skipped; sign, digits, decimal point with digits, exponent; 0 when none.
double ParseNumber(const std::string& text);

// Rounds to the nearest integer, halves to the even neighbour. A value
// outside the signed 16-bit range raises UnexpectedError: it is the
// caller's to check a number read from a file or a setting first.
std::int16_t ToInteger(double number);
// Whether ToInteger takes the number (NaN and infinities it does not).
bool FitsInteger(double number);
// The same rounding for a value that must fit 32 bits (article numbers).
std::int32_t ToLongInteger(double number);

// A number as file names and pointer files hold it: decimal, no blanks, no
// leading zeros, "-" in front when negative.
std::string FormatDecimal(long number);
