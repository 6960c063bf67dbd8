// The link-lost handler the program installs at start-up.
#pragma once

#include <string>

// One line giving the reason, then fatal error 1.
[[noreturn]] void OnLinkLost(const std::string& reason);
