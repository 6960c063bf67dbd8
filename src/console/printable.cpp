// Text from outside made safe for the screen, in the notation of cat -v, so
// that no byte of a server's reply or of a file name found on the host
// reaches the terminal as a control sequence.
#include "console/printable.h"

#include <string>

namespace {

constexpr unsigned char kTab = 9;
constexpr unsigned char kDelete = 127;
constexpr unsigned char kHighBit = 128;
constexpr unsigned char kControlOffset = 64;   // ^A is 1 + 64, ^[ is 27 + 64

void AppendSevenBit(std::string& out, unsigned char c) {
    if (c == kDelete) {
        out += "^?";
    } else if (c < 32 && c != kTab) {
        out += '^';
        out += static_cast<char>(c + kControlOffset);
    } else {
        out += static_cast<char>(c);
    }
}

}   // namespace

std::string Printable(const std::string& outsideText) {
    std::string out;
    out.reserve(outsideText.size());
    for (char ch : outsideText) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= kHighBit) {
            out += "M-";
            // A high tab is shown as ^I, as cat -v does.
            const auto low = static_cast<unsigned char>(c - kHighBit);
            if (low == kTab) {
                out += "^I";
            } else {
                AppendSevenBit(out, low);
            }
        } else {
            AppendSevenBit(out, c);
        }
    }
    return out;
}
