// The mailto file of a local newsgroup: its address line gives the To, From
// and Reply-To of every message made from the group's articles, its further
// lines the recipients of the queue jobs.
#pragma once

#include <string>

// The file's name in the group directory.
constexpr const char* kMailtoFileName = "mailto";

struct MailtoHeader {
    std::string to;
    std::string from;
    std::string replyTo;
};

// Parses the address line "To: T From: F Reply-To: R". false when the line
// does not begin with "To:", or " From:" or " Reply-To:" cannot be found
// where they must stand (an empty To or From value fails too).
bool ParseAddressLine(const std::string& line, MailtoHeader& header);

// The recipient a further line of the mailto file names: leading blanks and
// one leading "To:" removed, blanks trimmed; empty when the line names none.
std::string RecipientAddress(const std::string& line);
