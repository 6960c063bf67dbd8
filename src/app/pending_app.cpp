// Placeholder until settings land.
#include "app/settings.h"
Settings settings;
void ReadVersionFile() {}
void ReadCommandLine(const std::string&) {}
void ReadComInt() {}
void ReadRemainingSettings() {}
std::int16_t ToInteger(double number) { return static_cast<std::int16_t>(number); }
bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }
