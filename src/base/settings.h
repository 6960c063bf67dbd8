// The settings of the run, fixed at start-up from the command line, the
// "$version" file and the configuration file. Read by every subsystem;
// afterwards only cc_ignore changes (the header scan sets it to 1).
#pragma once

#include <cstdint>
#include <string>

struct Settings {
    // The configuration file as it is opened (the command tail upper-cased,
    // as DOS hands it over) and as the user typed it, for every message that
    // names it.
    std::string configFile = "wattcp.cfg";
    std::string configFileAsTyped = "wattcp.cfg";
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

    // The session with a submission server; all off by default, so that the
    // dialogue stays HELO-only and in the clear (a packet-radio station must
    // not encrypt, and KA9Q NOS answers EHLO with 500).
    enum class TlsMode { kOff, kStartTls, kImplicit };
    TlsMode tls = TlsMode::kOff;   // "$tls="
    std::string tlsCa;             // "$tls_ca=": a PEM file; empty: the system's trust
    std::string tlsPin;            // "$tls_pin=": 64 lowercase hex digits, or empty
    // "$tls_name=": the name verified and sent as SNI; a tcp: link's host
    // when not given.
    std::string tlsName;
    bool ehloAsked = false;   // "$ehlo=on"
    // EHLO mode: asked for, or needed by TLS or AUTH.
    bool ehlo = false;
    // "$pipelining=": off keeps EHLO mode in lockstep even where the
    // server offers PIPELINING.
    bool pipelining = true;
    std::string authUser;   // "$auth_user="
    enum class AuthMechanism { kAuto, kPlain, kLogin, kXoauth2, kOauthBearer };
    AuthMechanism auth = AuthMechanism::kAuto;   // "$auth="
    // "$auth_secret=" as written: "file:PATH" or "cmd:COMMAND". The secret
    // itself is held apart (base/secret.h).
    std::string authSecretSource;
    bool authPlaintext = false;   // "$auth_plaintext=on": AUTH without TLS allowed
};

extern Settings settings;

// A setting that cannot be right: raises ConfigurationError naming the
// configuration file, the key and the fault.
[[noreturn]] void RaiseSettingError(const std::string& key, const std::string& fault);
