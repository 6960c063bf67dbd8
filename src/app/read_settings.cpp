// The settings of the run, fixed once at start-up: the default X-Mailer text
// from "$version", the command line, and the keys of the configuration file
// in their fixed order with every derivation and default. A configuration
// file that cannot be opened raises at its first lookup; a setting that
// cannot be right (a byte that would break a command, a number out of
// range, a link of no known form) raises a configuration error naming it.
#include "app/read_settings.h"

#include "app/config_file.h"
#include "app/config_keys.h"
#include "app/session_settings.h"
#include "base/failure.h"
#include "base/text.h"
#include "platform/link/link_target.h"
#include "spool/find_file.h"
#include "spool/text_file.h"

namespace {

constexpr const char* kDefaultConfigFile = "wattcp.cfg";
constexpr const char* kVersionFile = "$version";

namespace key = config_key;

constexpr const char* kHeloOff = "off";
constexpr const char* kSyslogOff = "off";   // any case; anything else keeps it on
constexpr const char* kHeloOn = "on";
constexpr const char* kCommandLineSender = "the sender on the command line";
// The receive time-out in ticks (18.2 a second) is a signed 16-bit count.
constexpr std::int16_t kLongestSockdelay = 1800;

// CR or LF would end the command the value goes into and start another of
// the value's choosing; NUL cuts it short on many servers.
bool BreaksACommand(const std::string& value) {
    return value.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

constexpr const char* kBreaksACommand =
    "holds a CR, LF or NUL byte, which cannot go into a line sent to the server";

std::int16_t Number(const char* numberKey, const std::string& value) {
    const double number = ParseNumber(value);
    if (!FitsInteger(number))
        RaiseSettingError(numberKey, "value " + value + " is out of the range -32768 to 32767");
    return ToInteger(number);
}

// A flag keeps its value when its key is absent or empty.
void ReadFlag(const char* flagKey, std::int16_t& flag) {
    const std::string value = GetConfigValue(flagKey);
    if (!value.empty()) flag = Number(flagKey, value);
}

void ReadSockdelay() {
    const std::string value = GetConfigValue(key::kSockdelay);
    const std::string fault = "value " + value + " is out of the range -1800 to 1800 seconds";
    const double seconds = ParseNumber(value);
    if (!FitsInteger(seconds)) RaiseSettingError(key::kSockdelay, fault);
    settings.sockdelay = ToInteger(seconds);
    if (settings.sockdelay > kLongestSockdelay || settings.sockdelay < -kLongestSockdelay) {
        RaiseSettingError(key::kSockdelay, fault);
    }
}

void ReadUserAndHost() {
    if (settings.userAddress.empty()) settings.userAddress = CommandValue(key::kPopuser);
    if (settings.userAddress.empty()) settings.userAddress = CommandValue(key::kUserid);
    settings.host = CommandValue(key::kPopserver);
    if (settings.host.empty()) settings.host = CommandValue(key::kHost);
    settings.domainslist = CommandValue(key::kDomainslist);
    // A bare host name is completed with the local domain; with no host at
    // all the local domain is the host ("jo" becomes jo@example.org, not
    // jo@.example.org).
    if (settings.host.empty() && !settings.domainslist.empty()) {
        settings.host = StartsWith(settings.domainslist, ".") ? settings.domainslist.substr(1)
                                                              : settings.domainslist;
    } else if (settings.host.find('.') == std::string::npos) {
        const bool dotted = StartsWith(settings.domainslist, ".");
        settings.host += (dotted ? "" : ".") + settings.domainslist;
    }
}

// A link of no known form would fail only when it is opened, as a link
// failure that says "try again later"; it is the configuration to fix.
void ReadLink() {
    settings.link = GetConfigValue(key::kLink);
    if (ParseLinkTarget(settings.link).kind == LinkTarget::Kind::kUnknown) {
        RaiseSettingError(key::kLink,
                          "'" + settings.link +
                              "' is no known link (tcp:HOST:PORT, HOST:PORT, serial:DEVICE, "
                              "exec:COMMAND)");
    }
}

// The sender: completed with the host when it has no "@", a numeric domain
// part bracketed, all in lower case.
void NormaliseUserAddress() {
    std::string& address = settings.userAddress;
    if (address.find('@') == std::string::npos) address += "@" + settings.host;
    const std::size_t at = address.find('@');
    const std::string localPart = address.substr(0, at + 1);
    std::string domainPart = address.substr(at + 1);
    BracketNumericHost(domainPart);
    address = ToLowerAscii(localPart + domainPart);
}

// "off" switches HELO off, "on" or nothing sends the local domain; the
// comparisons are exact, so "OFF" is taken as a domain name.
void ReadHeloDomain() {
    const std::string value = CommandValue(key::kHelo);
    if (value == kHeloOff) {
        settings.heloDomain.clear();
    } else if (value == kHeloOn || value.empty()) {
        settings.heloDomain = settings.domainslist;
    } else {
        settings.heloDomain = value;
    }
}

bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

int HexValue(char c) {
    if (IsDigit(c)) return c - '0';
    return (c | 0x20) - 'a' + 10;
}

}   // namespace

std::string CommandValue(const char* valueKey) {
    std::string value = GetConfigValue(valueKey);
    if (BreaksACommand(value)) RaiseSettingError(valueKey, kBreaksACommand);
    return value;
}

void ReadVersionFile() {
    std::string name;
    if (FindFile(kVersionFile, name) > 0) {
        TextFileReader reader(kVersionFile);
        settings.xMailer = reader.ReadLine();
    }
}

// The tail as one value, blanks inside included: upper-cased, trimmed; an
// "@" makes it the sender (in lower case) instead of the file name, which
// is opened upper-cased and named in messages as typed.
void ReadCommandLine(const std::string& tail) {
    const std::string asTyped = TrimTrailingBlanks(TrimLeadingBlanks(tail));
    const std::string value = ToUpperAscii(asTyped);
    settings.configFile = settings.configFileAsTyped = kDefaultConfigFile;
    if (value.find('@') != std::string::npos) {
        if (BreaksACommand(value)) {
            RaiseConfigurationError(std::string("Configuration error: ") + kCommandLineSender +
                                    " " + kBreaksACommand);
        }
        settings.userAddress = ToLowerAscii(value);
    } else if (!value.empty()) {
        settings.configFile = value;
        settings.configFileAsTyped = asTyped;
    }
}

// The leading hexadecimal digits of the value ("0x60" gives 0).
void ReadComInt() {
    const std::string value = GetConfigValue(key::kComInt);
    if (value.empty()) return;
    double number = 0;
    for (std::size_t at = 0; at < value.size() && IsHexDigit(value[at]); ++at) {
        number = number * 16 + HexValue(value[at]);
    }
    if (!FitsInteger(number))
        RaiseSettingError(key::kComInt, "value " + value + " is out of the range 0 to 7fff");
    settings.com_int = ToInteger(number);
}

void ReadRemainingSettings() {
    ReadSockdelay();
    settings.keepBuf = Number(key::kKeepBuf, GetConfigValue(key::kKeepBuf));
    ReadUserAndHost();
    settings.msg_from = settings.msg_date = settings.cc_ignore = 1;
    ReadFlag(key::kMsgFrom, settings.msg_from);
    ReadFlag(key::kMsgDate, settings.msg_date);
    ReadFlag(key::kCcIgnore, settings.cc_ignore);
    NormaliseUserAddress();
    settings.ka9q = GetConfigValue(key::kKa9q);
    ReadHeloDomain();
    const std::string xMailer = CommandValue(key::kXMailer);
    if (!xMailer.empty()) settings.xMailer = xMailer;
    ReadLink();
    settings.syslog = ToLowerAscii(TrimBlanks(GetConfigValue(key::kSyslog))) != kSyslogOff;
    ReadSessionSettings();
}
