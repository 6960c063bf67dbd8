// Looking up keys of the configuration file named by settings.configFile.
#pragma once

#include <string>

// Decoded value of the first line of settings.configFile that begins with
// key (letters compared without regard to case); empty when none does.
std::string GetConfigValue(const std::string& key);
// Double quotes dropped, brace codes expanded; a code above 255 raises.
std::string DecodeConfigValue(const std::string& text);
// Wraps a host part made of numbers and dots in "[" and "]".
void BracketNumericHost(std::string& text);
