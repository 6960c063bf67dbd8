/*
 * Packs up to three input bytes at a time into a 24-bit group and cuts it into 6-bit indexes into
 * the alphabet, giving one unbroken line of text.
 */
#include "base/base64.h"

#include <cstddef>
#include <cstdint>

namespace {

constexpr const char kAlphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kPad = '=';

}   // namespace

// Three bytes become four characters; a last group of one or two bytes is
// padded to four.
std::string EncodeBase64(const std::string& bytes) {
    std::string text;
    // Rounds up to whole groups: 4 bytes reserve 8 characters, none reserve 0.
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t at = 0; at < bytes.size(); at += 3) {
        const std::size_t left = bytes.size() - at;
        // The cast to an unsigned byte keeps values above 127 from sign-extending over the group's
        // other bits.
        std::uint32_t group = static_cast<std::uint8_t>(bytes[at]) << 16;
        if (left > 1)
            group |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + 1])) << 8;
        if (left > 2) group |= static_cast<std::uint8_t>(bytes[at + 2]);
        text.push_back(kAlphabet[(group >> 18) & 0x3f]);
        text.push_back(kAlphabet[(group >> 12) & 0x3f]);
        // A lone "M" (77) makes group 0x4D0000: indexes 19 and 16 give "TQ", then two pads.
        text.push_back(left > 1 ? kAlphabet[(group >> 6) & 0x3f] : kPad);
        text.push_back(left > 2 ? kAlphabet[group & 0x3f] : kPad);
    }
    return text;
}
