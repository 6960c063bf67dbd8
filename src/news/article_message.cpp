// Turning the lines of one news article into the lines of its message file.
// Called by QueueArticle; fails in no way of its own.
#include "news/article_message.h"

#include "base/text.h"

namespace {

constexpr const char* kDroppedHeaderPrefixes[] = {
    "From ", "Path:", "Newsgroups:", "Lines:", "To:", "From:", "Reply-To:",
};
// Only a blank marks a line that continues a dropped header line; a line
// beginning with a tab is a header line of its own and goes through the test.
constexpr const char* kContinuationMark = " ";

}   // namespace

bool IsDroppedHeaderLine(const std::string& line) {
    for (const char* prefix : kDroppedHeaderPrefixes) {
        if (StartsWith(line, prefix)) return true;
    }
    return false;
}

std::vector<std::string> MessageLines(const MailtoHeader& header,
                                      const std::vector<std::string>& article) {
    std::vector<std::string> message = {"To: " + header.to, "From: " + header.from};
    // A mailto file that names no Reply-To gives none: an empty field is no
    // address, and some servers refuse a message that has one.
    if (!header.replyTo.empty()) message.push_back("Reply-To: " + header.replyTo);
    std::size_t at = 0;
    bool droppingContinuations = false;
    for (; at < article.size() && !article[at].empty(); ++at) {
        const std::string& line = article[at];
        if (droppingContinuations && StartsWith(line, kContinuationMark)) continue;
        droppingContinuations = IsDroppedHeaderLine(line);
        if (!droppingContinuations) message.push_back(line);
    }
    // The empty line that ends the header, also when the article has none.
    message.emplace_back();
    if (at < article.size()) {
        message.insert(message.end(), article.begin() + static_cast<std::ptrdiff_t>(at) + 1,
                       article.end());
    }
    return message;
}
