// The grammar of one server reply line, the one rule every reader of
// replies goes by: the delivery's reply reader and the watch on the echo
// after QUIT.
#pragma once

#include <cstdint>
#include <string>

struct ReplyLine {
    // The number the first three characters after any leading blanks begin
    // with; 0 when they begin with none, or with one beyond 16 bits.
    std::int16_t code = 0;
    // What follows those three characters, its leading blanks removed: a
    // continuation line's text begins with "-".
    std::string text;
    // Three digits after any leading blanks, then a blank, a hyphen or the
    // end of the line: the only lines that are replies. "2500 queued" is not
    // a 250.
    bool wellFormed = false;
    // A well-formed line whose text begins with "-": the reply goes on.
    bool continues = false;
};

// Blanks are spaces only; a tab is an ordinary character.
ReplyLine ParseReplyLine(const std::string& line);
