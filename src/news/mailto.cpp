// Reading the mailto file's lines: the address line with its three
// separators, and the recipient lines. The caller shows fatal error 4 when
// the address line does not parse.
#include "news/mailto.h"

#include "base/text.h"

namespace {

constexpr const char* kToLabel = "To:";
constexpr const char* kFromSeparator = " From:";
constexpr const char* kReplyToSeparator = " Reply-To:";

// The text before the first separator (trailing blanks removed) and the
// text after it; false when the separator is not there.
bool SplitAt(const std::string& text, const std::string& separator, std::string& before,
             std::string& after) {
    const std::size_t at = text.find(separator);
    if (at == std::string::npos) return false;
    before = TrimTrailingBlanks(text.substr(0, at));
    after = text.substr(at + separator.size());
    return true;
}

}   // namespace

bool ParseAddressLine(const std::string& line, MailtoHeader& header) {
    // "To:" anywhere but at the start (inside "Reply-To:", after blanks) is
    // refused too: such a line would give a job without any address.
    if (!StartsWith(line, kToLabel)) return false;
    // Leading blanks go before each search, so an empty value also takes the
    // blank its separator needs and the line fails.
    std::string rest = TrimLeadingBlanks(line.substr(std::string(kToLabel).size()));
    MailtoHeader parsed;
    if (!SplitAt(rest, kFromSeparator, parsed.to, rest)) return false;
    rest = TrimLeadingBlanks(rest);
    if (!SplitAt(rest, kReplyToSeparator, parsed.from, rest)) return false;
    parsed.replyTo = TrimBlanks(rest);
    header = parsed;
    return true;
}

std::string RecipientAddress(const std::string& line) {
    std::string address = TrimLeadingBlanks(line);
    if (StartsWith(address, kToLabel)) address.erase(0, std::string(kToLabel).size());
    return TrimBlanks(address);
}
