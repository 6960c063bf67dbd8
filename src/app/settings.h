// Reading the settings at start-up: the configuration file's key lines, the
// "$version" file and the command line, into the record of base/settings.h.
#pragma once

#include <string>

#include "base/settings.h"

// Decoded value of the first line of settings.configFile that begins with
// key (letters compared without regard to case); empty when none does.
std::string GetConfigValue(const std::string& key);
// Double quotes dropped, brace codes expanded; a code above 255 raises.
std::string DecodeConfigValue(const std::string& text);
// Wraps a host part made of numbers and dots in "[" and "]".
void BracketNumericHost(std::string& text);

// Start-up steps, in the order the run calls them.
void ReadVersionFile();                          // default X-Mailer text
void ReadCommandLine(const std::string& tail);   // configFile or sender
void ReadComInt();                               // "$com_int="
void ReadRemainingSettings();                    // "sockdelay=" to "x-mailer=", "$link="
