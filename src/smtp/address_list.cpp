// Addresses out of header values and envelope lines: the bare address of one
// value (comments cut wherever they stand, then the part between angle
// brackets), and the addresses of an RFC 5322 address list (To, Cc, Bcc,
// Resent-To, From), in order. Nothing here fails: any text gives an address
// or none.
#include <string>
#include <vector>

#include "base/text.h"
#include "smtp/outgoing_message.h"

namespace {

// Where a byte of a value stands. Commas, colons, semicolons, angle
// brackets and parentheses have their meaning only outside quoted strings;
// parentheses open and close comments, which may nest.
enum class Place { kText, kQuoted, kComment };

// Calls visit(index, place) for every byte of text in order. A backslash in
// a quoted string or a comment takes the next byte with it, so \" and \)
// end nothing. A string or comment left open runs to the end of the text.
template <typename Visit>
void WalkValue(const std::string& text, Visit visit) {
    std::size_t depth = 0;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (depth > 0 || quoted) {
            const Place place = depth > 0 ? Place::kComment : Place::kQuoted;
            visit(i, place);
            if (c == '\\' && i + 1 < text.size()) {
                visit(++i, place);
            } else if (depth > 0 && c == '(') {
                ++depth;
            } else if (depth > 0 && c == ')') {
                --depth;
            } else if (depth == 0 && c == '"') {
                quoted = false;
            }
            continue;
        }
        if (c == '(') {
            depth = 1;
            visit(i, Place::kComment);
        } else if (c == '"') {
            quoted = true;
            visit(i, Place::kQuoted);
        } else {
            visit(i, Place::kText);
        }
    }
}

// Control bytes (NUL, CR, LF, DEL and the rest) belong in no address: a CR
// or LF could end a command early on a server that takes either as a line
// end, and a NUL would cut the address short on many servers. A TAB is
// white space like the blank (a folded field's continuation line often
// starts with one), so it becomes a blank: dropped, it would join the words
// on either side into one.
bool IsControlByte(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 32 || byte == 127;
}

std::string WithoutControlBytes(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\t') {
            out.push_back(' ');
        } else if (!IsControlByte(c)) {
            out.push_back(c);
        }
    }
    return out;
}

}  // namespace

std::string ExtractAddress(const std::string& text) {
    const std::string clean = WithoutControlBytes(text);
    std::string address;   // the value without its comments
    address.reserve(clean.size());
    WalkValue(clean, [&](std::size_t i, Place place) {
        if (place != Place::kComment) address.push_back(clean[i]);
    });
    std::size_t open = std::string::npos;
    std::size_t close = std::string::npos;
    WalkValue(address, [&](std::size_t i, Place place) {
        if (place != Place::kText) return;
        if (open == std::string::npos && address[i] == '<') {
            open = i;
        } else if (open != std::string::npos && close == std::string::npos && address[i] == '>') {
            close = i;
        }
    });
    if (open != std::string::npos) {
        const std::size_t end = close == std::string::npos ? address.size() : close;
        address = address.substr(open + 1, end - open - 1);
    }
    return TrimBlanks(address);
}

// Items end at a comma outside quoted strings, comments and angle brackets;
// a colon there ends the name of a group and a semicolon the group itself,
// so "team: a, b;" gives a and b, and "undisclosed-recipients:;" nothing.
// An item that holds no address (a trailing comma, an empty value, "<>")
// gives none.
std::vector<std::string> AddressList(const std::string& value) {
    const std::string clean = WithoutControlBytes(value);
    std::vector<std::string> addresses;
    std::size_t itemStart = 0;
    bool inAngle = false;
    const auto takeItem = [&](std::size_t end) {
        std::string address = ExtractAddress(clean.substr(itemStart, end - itemStart));
        if (!address.empty()) addresses.push_back(std::move(address));
    };
    WalkValue(clean, [&](std::size_t i, Place place) {
        if (place != Place::kText) return;
        const char c = clean[i];
        if (c == '<') {
            inAngle = true;
        } else if (c == '>') {
            inAngle = false;
        } else if (inAngle) {
            return;
        } else if (c == ',' || c == ';') {
            takeItem(i);
            itemStart = i + 1;
        } else if (c == ':') {
            itemStart = i + 1;   // what stood before is the group's name
        }
    });
    takeItem(clean.size());
    return addresses;
}
