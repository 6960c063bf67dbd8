// Addresses out of header values and envelope lines.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "smtp/outgoing_message.h"

// The bare address of one value: comments cut wherever they stand, then
// the part between the first angle brackets, blanks trimmed; control bytes
// are never part of it.
std::string ExtractAddress(const std::string& text);
// The addresses of an address list, in order; none for an empty value or a
// group without members. At most `most` are kept: by default one more than
// the limit, enough to tell that a value names too many, so that a header
// of "a," over and over never holds half a million of them.
std::vector<std::string> AddressList(const std::string& value,
                                     std::size_t most = kMaxRecipients + 1);
// What makes an address that ExtractAddress or AddressList gave no
// address for a command: a "<", ">" or blank outside a quoted string, or a
// quote left open. Empty for an address that can be sent as it is.
std::string AddressFault(const std::string& address);
