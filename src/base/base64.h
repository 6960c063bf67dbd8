// Base64 (RFC 4648, section 4, with padding), as SASL puts responses on
// an SMTP line (RFC 4954). An encoding, not a protection: what it encodes
// is as secret as before.
#pragma once

#include <string>

std::string EncodeBase64(const std::string& bytes);
