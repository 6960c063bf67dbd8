// The EHLO reply read into capabilities. Every line goes through the one
// reply-line grammar; what follows the code and its hyphen or blank is a
// keyword and its parameters, separated by blanks.
#include "smtp/capabilities.h"

#include <algorithm>
#include <cstddef>
#include <limits>

#include "base/text.h"
#include "smtp/reply_line.h"

namespace {

// The words of a capability line: the keyword first. The old AUTH form
// ("AUTH=LOGIN PLAIN") writes "=" where the blank belongs.
std::vector<std::string> WordsOf(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    for (char c : text) {
        const bool separates = c == ' ' || (c == '=' && words.empty());
        if (!separates) {
            word.push_back(c);
            continue;
        }
        if (!word.empty()) words.push_back(word);
        word.clear();
    }
    if (!word.empty()) words.push_back(word);
    return words;
}

// SIZE's parameter: decimal digits only, saturating; anything else, or
// none, gives 0 (no limit given).
std::int64_t SizeOf(const std::vector<std::string>& words) {
    if (words.size() < 2) return 0;
    constexpr std::int64_t kLargest = std::numeric_limits<std::int64_t>::max();
    std::int64_t size = 0;
    for (char c : words[1]) {
        if (!IsDigit(c)) return 0;
        const int digit = c - '0';
        size = size > (kLargest - digit) / 10 ? kLargest : size * 10 + digit;
    }
    return size;
}

void AddMechanisms(const std::vector<std::string>& words, Capabilities& capabilities) {
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string mechanism = ToUpperAscii(words[i]);
        if (!OffersMechanism(capabilities, mechanism))
            capabilities.authMechanisms.push_back(mechanism);
    }
}

void TakeKeyword(const std::vector<std::string>& words, Capabilities& capabilities) {
    const std::string keyword = ToUpperAscii(words[0]);
    if (keyword == "STARTTLS") capabilities.starttls = true;
    if (keyword == "AUTH") AddMechanisms(words, capabilities);
    if (keyword == "PIPELINING") capabilities.pipelining = true;
    if (keyword == "8BITMIME") capabilities.eightBitMime = true;
    if (keyword == "SIZE") {
        capabilities.size = true;
        capabilities.sizeLimit = SizeOf(words);
    }
    if (keyword == "ENHANCEDSTATUSCODES") capabilities.enhancedStatusCodes = true;
}

}   // namespace

Capabilities ParseCapabilities(const std::vector<std::string>& lines) {
    Capabilities capabilities;
    capabilities.lines = lines;
    // The first line names the server and greets; it offers nothing.
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const ReplyLine read = ParseReplyLine(lines[i]);
        if (!read.wellFormed) continue;
        const std::string text = read.continues ? read.text.substr(1) : read.text;
        const std::vector<std::string> words = WordsOf(text);
        if (!words.empty()) TakeKeyword(words, capabilities);
    }
    return capabilities;
}

bool OffersMechanism(const Capabilities& capabilities, const std::string& mechanism) {
    const std::vector<std::string>& offered = capabilities.authMechanisms;
    return std::find(offered.begin(), offered.end(), mechanism) != offered.end();
}
