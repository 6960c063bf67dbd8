// Addresses out of header values and envelope lines: the bare address of one
// value (comments cut wherever they stand, then the part between angle
// brackets), and the addresses of an RFC 5322 address list (To, Cc, Bcc,
// Resent-To, From), in order, and what makes an address so extracted no
// address at all. Nothing here fails: any text gives an address or none.
// Every value is read in one pass, byte by byte: the header scan reads the
// From and To fields of every message.
#include "smtp/address_list.h"

#include <string>
#include <vector>

namespace {

constexpr std::size_t kNone = std::string::npos;

// Control bytes (NUL, CR, LF, DEL and the rest) belong in no address: a CR
// or LF could end a command early on a server that takes either as a line
// end, and a NUL would cut the address short on many servers. A TAB is
// white space like the blank (a folded field's continuation line often
// starts with one), so it counts as a blank: dropped, it would join the
// words on either side into one.
bool IsControlByte(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 32 || byte == 127;
}

// One item of a value, its comments already left out: the part between its
// first "<" and the first ">" after it (to the end when none closes it), or
// the whole item when it has no "<"; blanks trimmed.
std::string AddressOf(const std::string& item, std::size_t open, std::size_t close) {
    std::size_t begin = open == kNone ? 0 : open + 1;
    std::size_t end = open == kNone || close == kNone ? item.size() : close;
    while (begin < end && item[begin] == ' ') ++begin;
    while (end > begin && item[end - 1] == ' ') --end;
    return item.substr(begin, end - begin);
}

// Reads value and calls take(address) for every item, in order. Commas,
// colons, semicolons, angle brackets and parentheses have their meaning only
// outside quoted strings and comments; parentheses open and close comments,
// which may nest, and a comment is no part of the address wherever it
// stands. A backslash in a quoted string or a comment takes the next byte
// with it, so \" and \) end nothing; a string or comment left open runs to
// the end. With list, items end at a comma or semicolon outside angle
// brackets, and a colon there ends the name of a group: what stood before it
// is dropped, so "team: a, b;" gives a and b. Without list the whole value
// is one item.
template <typename Take>
void ReadItems(const std::string& value, bool list, Take take) {
    std::string item;   // the current item without its comments
    item.reserve(value.size());
    std::size_t open = kNone;    // in item: its first "<"
    std::size_t close = kNone;   // and the first ">" after that
    bool inAngle = false;        // between "<" and ">", where nothing ends an item
    std::size_t depth = 0;       // of comments
    bool quoted = false;
    bool escaped = false;   // the byte before was a backslash that takes this one
    const auto restartItem = [&]() {
        item.clear();
        open = kNone;
        close = kNone;
    };
    for (char c : value) {
        if (c == '\t') {
            c = ' ';
        } else if (IsControlByte(c)) {
            continue;
        }
        if (escaped) {
            escaped = false;
            if (depth == 0) item.push_back(c);
            continue;
        }
        if (depth > 0) {
            if (c == '\\') {
                escaped = true;
            } else if (c == '(') {
                ++depth;
            } else if (c == ')') {
                --depth;
            }
            continue;
        }
        if (quoted) {
            if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                quoted = false;
            }
            item.push_back(c);
            continue;
        }
        switch (c) {
            case '(': depth = 1; continue;
            case '"': quoted = true; break;
            case '<':
                inAngle = true;
                if (open == kNone) open = item.size();
                break;
            case '>':
                inAngle = false;
                if (open != kNone && close == kNone) close = item.size();
                break;
            case ',':
            case ';':
                if (list && !inAngle) {
                    take(AddressOf(item, open, close));
                    restartItem();
                    continue;
                }
                break;
            case ':':
                if (list && !inAngle) {
                    restartItem();
                    continue;
                }
                break;
            default: break;
        }
        item.push_back(c);
    }
    take(AddressOf(item, open, close));
}

}   // namespace

std::string ExtractAddress(const std::string& text) {
    std::string address;
    ReadItems(text, false, [&](std::string found) { address = std::move(found); });
    return address;
}

// An item that holds no address (a trailing comma, an empty value, "<>")
// gives none.
std::vector<std::string> AddressList(const std::string& value, std::size_t most) {
    std::vector<std::string> addresses;
    ReadItems(value, true, [&](std::string found) {
        if (!found.empty() && addresses.size() < most) addresses.push_back(std::move(found));
    });
    return addresses;
}

// The address goes between the angle brackets of a command as it stands.
// A ">" there would end the path early and make the rest of the line
// parameters of the command ("ann@x> NOTIFY=NEVER"), a "<" open a second
// path, a blank end the path on a server that reads the line word by word;
// inside a quoted local part ("john doe"@example.org) all three are text.
// A quote that is never closed quotes nothing: a server would read its
// ">" as the end of the path.
std::string AddressFault(const std::string& address) {
    bool quoted = false;
    bool escaped = false;
    for (char c : address) {
        if (escaped) {
            escaped = false;
        } else if (quoted) {
            if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                quoted = false;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == '<' || c == '>') {
            return std::string("holds \"") + c + "\"";
        } else if (c == ' ') {
            return "holds a blank outside quotes";
        }
    }
    return quoted ? "leaves a quote open" : "";
}
