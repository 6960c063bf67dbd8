#include "base/settings.h"

#include "base/failure.h"

Settings settings;

void RaiseSettingError(const std::string& key, const std::string& fault) {
    // "color " and "statusline " end in their blank already.
    const std::string named = !key.empty() && key.back() == ' ' ? key : key + " ";
    RaiseConfigurationError("Configuration error in " + settings.configFileAsTyped + ": " + named +
                            fault);
}
