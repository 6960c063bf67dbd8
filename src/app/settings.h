// The settings of the run, fixed at start-up from the command line, the
// "$version" file and the configuration file. Read by every subsystem;
// afterwards only cc_ignore changes (the header scan sets it to 1).
#pragma once

#include <cstdint>
#include <string>

struct Settings {
    std::string configFile = "wattcp.cfg";
    std::string userAddress;
    std::string host;
    std::string domainslist;
    std::int16_t com_int = 0;
    std::int16_t sockdelay = 0;
    std::int16_t keepBuf = 0;
    std::int16_t msg_from = 1;
    std::int16_t msg_date = 1;
    std::int16_t cc_ignore = 1;
    std::string ka9q;
    std::string heloDomain;
    std::string xMailer;
    std::string link;   // "$link=": what stands behind the serial-port service
};

extern Settings settings;

// Decoded value of the first line of settings.configFile that begins with
// key (letters compared without regard to case); empty when none does.
std::string GetConfigValue(const std::string& key);
// Double quotes dropped, brace codes expanded; a code above 255 raises.
std::string DecodeConfigValue(const std::string& text);
// Wraps a host part made of numbers and dots in "[" and "]".
void BracketNumericHost(std::string& text);

// Start-up steps, in the order the run calls them.
void ReadVersionFile();                        // default X-Mailer text
void ReadCommandLine(const std::string& tail); // configFile or sender
void ReadComInt();                             // "$com_int="
void ReadRemainingSettings();                  // "sockdelay=" to "x-mailer=", "$link="
