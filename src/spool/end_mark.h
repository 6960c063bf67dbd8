// The DOS end mark: a Ctrl-Z that a DOS editor or mail program leaves at
// the end of a file. A Ctrl-Z counts as the mark only where nothing but
// line ends, blanks, NUL bytes and further Ctrl-Z bytes follow it up to the
// end of the file; one with text after it is a byte of the text like any
// other. The text reader (for articles) and the spool line reader (for
// messages and queue texts) both go by this rule.
#pragma once

#include <cstdint>

#include "platform/files/input_file.h"

constexpr char kEndOfFileMark = 26;   // Ctrl-Z

class EndMarkRule {
public:
    // Whether the Ctrl-Z that ends just before position `after` of file is
    // the end mark. Reads ahead; the file's position is left as it was.
    bool EndsAt(InputFile& file, std::int64_t after);

private:
    // Where the last look past a Ctrl-Z met text: every Ctrl-Z before it is
    // text too, and is not looked past again.
    std::int64_t textAhead_ = -1;
};
