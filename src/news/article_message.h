// The message file of a queue job made from one news article: the mailto
// addresses in place of the article's news and address header lines.
#pragma once

#include <string>
#include <vector>

#include "news/mailto.h"

// Whether an article header line is left out of the message: the mailbox
// separator "From ", "Path:", "Newsgroups:", "Lines:", "To:", "From:",
// "Reply-To:", at the first character and in exactly this case.
bool IsDroppedHeaderLine(const std::string& line);

// The lines of the message file: "To: ", "From: ", "Reply-To: " with the
// mailto values, the article's header lines that pass the filter (a dropped
// line takes the lines that continue it with a blank along), one empty line,
// and the article's body unchanged. An article that ends inside its header
// still gets the empty line.
std::vector<std::string> MessageLines(const MailtoHeader& header,
                                      const std::vector<std::string>& article);
