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
    std::string link;     // "$link=": what stands behind the serial-port service
    bool syslog = true;   // "$syslog=": off keeps the run out of the system log
};

extern Settings settings;

// A setting that cannot be right: raises ConfigurationError naming the
// configuration file, the key and the fault.
[[noreturn]] void RaiseSettingError(const std::string& key, const std::string& fault);
