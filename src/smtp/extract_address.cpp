// The bare address of a header value or an envelope line: the comment in
// parentheses is cut first, then the part between angle brackets is taken.
#include <string>

#include "base/text.h"
#include "smtp/outgoing_message.h"

namespace {

// Every command goes out as one line: a CR or LF inside the address (from a
// crafted header line) could end a RCPT TO early on a server that takes a
// bare CR as a line end, and let the rest pass as a command of its own.
std::string WithoutLineEnds(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c != '\r' && c != '\n') out.push_back(c);
    }
    return out;
}

}  // namespace

std::string ExtractAddress(const std::string& text) {
    std::string address = WithoutLineEnds(text);
    const std::size_t comment = address.find('(');
    if (comment != std::string::npos) address.erase(comment);
    const std::size_t open = address.find('<');
    if (open != std::string::npos) {
        address.erase(0, open + 1);
        const std::size_t close = address.find('>');
        if (close != std::string::npos) address.erase(close);
    }
    return TrimBlanks(address);
}
