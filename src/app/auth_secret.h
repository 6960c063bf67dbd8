// Reading the AUTH secret that "$auth_secret=" names, for a run that
// connects (a listing never needs it).
#pragma once

#include <string>

// Fills authSecret (base/secret.h) with the first line of the file or of the
// command's output; nothing when "$auth_secret=" is not set. A file that
// is not the user's own, that others may read, that is not a regular file
// or cannot be read, and a command that fails, times out or prints nothing,
// are configuration errors naming the key, and never show the secret or the
// command's output.
void ReadAuthSecret();
// Whether a "$auth_secret=" value names a file ("file:PATH", in any case)
// rather than a command.
bool AuthSecretFromFile(const std::string& source);
