// The session's keys: each read like every other key, its words taken in any
// case, and then checked together, so that a run that could only fail at
// the server, or send a password in the clear, never opens the link.
#include "app/session_settings.h"

#include <string>

#include "app/config_file.h"
#include "app/config_keys.h"
#include "app/read_settings.h"
#include "base/text.h"
#include "platform/host/secret_sources.h"
#include "platform/link/link_target.h"

namespace {

namespace key = config_key;

constexpr const char* kSystemTrust = "system";
constexpr const char* kFileSource = "file:";
constexpr const char* kCommandSource = "cmd:";
// A SHA-256 digest is 32 bytes, written as 64 hex digits.
constexpr std::size_t kPinDigits = 64;

template <typename Value>
struct Word {
    const char* text;
    Value value;
};

const Word<Settings::TlsMode> kTlsModes[] = {{"off", Settings::TlsMode::kOff},
                                             {"starttls", Settings::TlsMode::kStartTls},
                                             {"implicit", Settings::TlsMode::kImplicit}};

const Word<Settings::AuthMechanism> kAuthMechanisms[] = {
    {"auto", Settings::AuthMechanism::kAuto},
    {"plain", Settings::AuthMechanism::kPlain},
    {"login", Settings::AuthMechanism::kLogin},
    {"xoauth2", Settings::AuthMechanism::kXoauth2},
    {"oauthbearer", Settings::AuthMechanism::kOauthBearer}};

const Word<bool> kSwitch[] = {{"off", false}, {"on", true}};
const Word<bool> kSwitchOn[] = {{"on", true}, {"off", false}};   // on by default

// One of the key's words in any case; empty gives the first, the default.
template <typename Value, std::size_t N>
Value ReadWord(const char* wordKey, const Word<Value> (&words)[N]) {
    const std::string value = GetConfigValue(wordKey);
    const std::string word = ToLowerAscii(value);
    if (word.empty()) return words[0].value;
    std::string known;
    for (const Word<Value>& candidate : words) {
        if (word == candidate.text) return candidate.value;
        known += std::string(known.empty() ? "" : ", ") + candidate.text;
    }
    RaiseSettingError(wordKey, "value '" + value + "' is none of " + known);
}

template <typename Value, std::size_t N>
const char* NameOf(Value value, const Word<Value> (&words)[N]) {
    for (const Word<Value>& candidate : words) {
        if (candidate.value == value) return candidate.text;
    }
    return "";
}

bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f'); }

// Colons between the bytes are dropped and letters lowered, so the form
// the certificate listings print and the bare form are the same pin.
void ReadTlsPin() {
    const std::string value = GetConfigValue(key::kTlsPin);
    std::string pin;
    for (char c : ToLowerAscii(value)) {
        if (c != ':') pin.push_back(c);
    }
    bool hex = pin.size() == kPinDigits;
    for (char c : pin) hex = hex && IsHexDigit(c);
    if (!value.empty() && !hex) {
        RaiseSettingError(key::kTlsPin, "value '" + value +
                                            "' is no SHA-256 fingerprint (64 hex digits, "
                                            "colons allowed)");
    }
    settings.tlsPin = pin;
}

// "system" (or nothing) is the host's own trust; anything else a PEM file,
// which must be there and readable now rather than fail the handshake.
void ReadTlsCa() {
    const std::string value = GetConfigValue(key::kTlsCa);
    settings.tlsCa = ToLowerAscii(value) == kSystemTrust ? "" : value;
    if (settings.tlsCa.empty()) return;
    const NamedFile file = TheSecretSources().ReadNamedFile(settings.tlsCa, 0);
    if (file.kind == NamedFile::Kind::kNotRegular) {
        RaiseSettingError(key::kTlsCa,
                          "file " + settings.tlsCa + " is " + file.fault + ", not a PEM file");
    }
    if (file.kind != NamedFile::Kind::kRegular) {
        RaiseSettingError(key::kTlsCa, "file " + settings.tlsCa + " cannot be read: " + file.fault);
    }
}

// The name the certificate must carry: a tcp: link names it; behind an
// exec: or serial: link only the setting can.
void ReadTlsName() {
    settings.tlsName = CommandValue(key::kTlsName);
    const LinkTarget target = ParseLinkTarget(settings.link);
    if (settings.tlsName.empty() && target.kind == LinkTarget::Kind::kTcp) {
        settings.tlsName = target.host;
    }
    if (settings.tls != Settings::TlsMode::kOff && settings.tlsName.empty()) {
        RaiseSettingError(key::kTlsName,
                          "is needed with TLS over an exec: or serial: link: the host name "
                          "the server's certificate must carry");
    }
}

void ReadAuthSecretSource() {
    const std::string value = GetConfigValue(key::kAuthSecret);
    settings.authSecretSource = value;
    if (value.empty()) return;
    const std::string kind = ToLowerAscii(value.substr(0, value.find(':') + 1));
    const std::string rest = value.substr(kind.size());
    if ((kind != kFileSource && kind != kCommandSource) || TrimBlanks(rest).empty()) {
        RaiseSettingError(key::kAuthSecret, "must be file:PATH or cmd:COMMAND");
    }
}

// Settings that are each well formed but cannot go together.
void CheckSessionTogether() {
    const bool user = !settings.authUser.empty();
    const bool secret = !settings.authSecretSource.empty();
    if (user && !secret) {
        RaiseSettingError(key::kAuthSecret, "is needed with $auth_user=: the password or token");
    }
    if (!user && (secret || settings.auth != Settings::AuthMechanism::kAuto)) {
        RaiseSettingError(key::kAuthUser,
                          secret ? "is needed with $auth_secret=" : "is needed with $auth=");
    }
    if (user && settings.tls == Settings::TlsMode::kOff && !settings.authPlaintext) {
        RaiseSettingError(key::kAuthUser,
                          "is set without TLS: the credentials would go in the clear (set "
                          "$tls=starttls or implicit, or $auth_plaintext=on)");
    }
    if (!settings.tlsPin.empty() && !settings.tlsCa.empty()) {
        RaiseSettingError(key::kTlsPin,
                          "and $tls_ca= are both set: a pin accepts exactly one certificate "
                          "and no chain is checked");
    }
}

}   // namespace

void ReadSessionSettings() {
    settings.tls = ReadWord(key::kTls, kTlsModes);
    ReadTlsCa();
    ReadTlsPin();
    ReadTlsName();
    settings.ehloAsked = ReadWord(key::kEhlo, kSwitch);
    settings.pipelining = ReadWord(key::kPipelining, kSwitchOn);
    settings.authUser = CommandValue(key::kAuthUser);
    settings.auth = ReadWord(key::kAuth, kAuthMechanisms);
    ReadAuthSecretSource();
    settings.authPlaintext = ReadWord(key::kAuthPlaintext, kSwitch);
    CheckSessionTogether();
    settings.ehlo =
        settings.ehloAsked || settings.tls != Settings::TlsMode::kOff || !settings.authUser.empty();
}

const char* TlsModeName(Settings::TlsMode mode) { return NameOf(mode, kTlsModes); }

const char* AuthMechanismName(Settings::AuthMechanism mechanism) {
    return NameOf(mechanism, kAuthMechanisms);
}
