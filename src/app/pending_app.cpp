// Placeholder until settings land.
#include "app/settings.h"
Settings settings;
void ReadVersionFile() {}
void ReadCommandLine(const std::string&) {}
void ReadComInt() {}
void ReadRemainingSettings() {}
