// Reading the settings at start-up: the configuration file's key lines, the
// "$version" file and the command line, into the record of base/settings.h.
#pragma once

#include <string>

#include "base/settings.h"

// Start-up steps, in the order the run calls them.
void ReadVersionFile();                          // default X-Mailer text
void ReadCommandLine(const std::string& tail);   // configFile or sender
void ReadComInt();                               // "$com_int="
void ReadRemainingSettings();   // "sockdelay=" to "x-mailer=", "$link=", the session's keys

// The decoded value of a key whose value goes into a command, a header line
// or a field sent to the server: a CR, LF or NUL in it is a configuration
// error naming the key.
std::string CommandValue(const char* valueKey);
