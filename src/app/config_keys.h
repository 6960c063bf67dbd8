// Every key spoolsend reads from the configuration file, in one place: the
// readers take their key from here, and the check of the file's lines
// (config_check.h) knows from the same table which "$" keys are spoolsend's
// and which known keys a blank before "=" hides. Each key includes its "="
// (or, for "color " and "statusline ", its blank): a line must begin with it.
#pragma once

namespace config_key {
// The screen's keys, shared with the DOS TCP/IP package's programs.
inline constexpr const char* kColor = "color ";
inline constexpr const char* kStatusLine = "statusline ";
// Keys of the DOS TCP/IP package that spoolsend reads as well.
inline constexpr const char* kSockdelay = "sockdelay=";
inline constexpr const char* kKeepBuf = "keepBuf=";
inline constexpr const char* kPopuser = "popuser=";
inline constexpr const char* kUserid = "userid=";
inline constexpr const char* kPopserver = "popserver=";
inline constexpr const char* kHost = "host=";
inline constexpr const char* kDomainslist = "domainslist=";
inline constexpr const char* kKa9q = "ka9q=";
inline constexpr const char* kHelo = "HELO=";
inline constexpr const char* kXMailer = "x-mailer=";
// spoolsend's own keys: the "$" marks them as no other program's.
inline constexpr const char* kComInt = "$com_int=";
inline constexpr const char* kMsgFrom = "$msg_from=";
inline constexpr const char* kMsgDate = "$msg_date=";
inline constexpr const char* kCcIgnore = "$cc_ignore=";
inline constexpr const char* kLink = "$link=";
inline constexpr const char* kSyslog = "$syslog=";
inline constexpr const char* kTls = "$tls=";
inline constexpr const char* kTlsCa = "$tls_ca=";
inline constexpr const char* kTlsPin = "$tls_pin=";
inline constexpr const char* kTlsName = "$tls_name=";
inline constexpr const char* kEhlo = "$ehlo=";
inline constexpr const char* kAuthUser = "$auth_user=";
inline constexpr const char* kAuth = "$auth=";
inline constexpr const char* kAuthSecret = "$auth_secret=";
inline constexpr const char* kAuthPlaintext = "$auth_plaintext=";
inline constexpr const char* kPipelining = "$pipelining=";

// The keys a line may begin with: a "$" line that begins with none of
// these is a mistake, and so is one of them written with a blank before
// its "=".
inline constexpr const char* kAllKeys[] = {
    kColor,   kStatusLine,  kSockdelay, kKeepBuf, kPopuser,    kUserid,        kPopserver,
    kHost,    kDomainslist, kKa9q,      kHelo,    kXMailer,    kComInt,        kMsgFrom,
    kMsgDate, kCcIgnore,    kLink,      kSyslog,  kTls,        kTlsCa,         kTlsPin,
    kTlsName, kEhlo,        kAuthUser,  kAuth,    kAuthSecret, kAuthPlaintext, kPipelining,
};
}   // namespace config_key
