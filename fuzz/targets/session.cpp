// The EHLO-mode opening over arbitrary server bytes: the capability reader
// on the EHLO reply, STARTTLS, and the AUTH exchange with its challenges and
// final reply. The first input byte picks the TLS mode and the mechanism;
// the rest is what the server sends, in two parts split at "\n--\n": the
// bytes in the clear, and those that arrive once the handshake (the host's
// start, which here leaves the link as it is) has run. The opening returns, or ends with 75, 76, 77 or
// 78, never with error 0; it sends only EHLO, STARTTLS, AUTH and the
// mechanism's answers; it sends no AUTH before TLS has started; and neither
// the secret nor any of its base64 forms ever reaches the screen unless
// the server sent it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/base64.h"
#include "base/fatal_error.h"
#include "base/secret.h"
#include "base/settings.h"
#include "base/text.h"
#include "console/printable.h"
#include "platform/host/host.h"
#include "smtp/capabilities.h"
#include "smtp/open_session.h"
#include "smtp/reply_line.h"
#include "support/fuzz_host.h"

namespace {

const std::string kUser = "jo@example.org";
const std::string kSecret = "s3cret-Pa55";
const std::string kEhloLine = "EHLO example.org";

FakeSerialPort* link = nullptr;
std::string afterTls;   // what the server sends once TLS runs
bool tlsStarted = false;

bool StartTlsInPlace(const TlsOptions&, TlsPeerInfo& info, std::string&) {
    tlsStarted = true;
    info.version = "TLS1.3";
    link->received += afterTls;
    return true;
}

const Settings::AuthMechanism kMechanisms[] = {
    Settings::AuthMechanism::kAuto, Settings::AuthMechanism::kPlain,
    Settings::AuthMechanism::kLogin, Settings::AuthMechanism::kXoauth2,
    Settings::AuthMechanism::kOauthBearer};

// Every form in which the secret goes on the wire.
std::vector<std::string> SecretForms() {
    const std::string bearer = "auth=Bearer " + kSecret + "\x01\x01";
    return {kSecret, EncodeBase64(kSecret),
            EncodeBase64(std::string(1, '\0') + kUser + '\0' + kSecret),
            EncodeBase64("user=" + kUser + "\x01" + bearer),
            EncodeBase64("n,a=" + kUser + ",\x01" + bearer)};
}

std::vector<std::string> SentLines(const std::string& sent) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end = sent.find("\r\n"); end != std::string::npos;
         end = sent.find("\r\n", start)) {
        lines.push_back(sent.substr(start, end - start));
        start = end + 2;
    }
    FuzzCheck(start == sent.size(), "a command sent without its line end", sent);
    return lines;
}

bool IsAllowedLine(const std::string& line) {
    const std::vector<std::string> answers = {
        EncodeBase64(kUser), EncodeBase64(kSecret), "", "AQ==", "*", "STARTTLS", kEhloLine};
    for (const std::string& answer : answers) {
        if (line == answer) return true;
    }
    return StartsWith(line, "AUTH ");
}

void CheckCapabilities(const std::string& bytes) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= bytes.size() && lines.size() < 200) {
        const std::size_t end = bytes.find('\n', start);
        lines.push_back(bytes.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    const Capabilities read = ParseCapabilities(lines);
    FuzzCheck(read.lines == lines, "the capabilities do not keep the reply's lines");
    FuzzCheck(read.sizeLimit >= 0, "a negative SIZE limit");
    for (std::size_t i = 0; i < read.authMechanisms.size(); ++i) {
        const std::string& mechanism = read.authMechanisms[i];
        FuzzCheck(!mechanism.empty() && mechanism == ToUpperAscii(mechanism) &&
                      mechanism.find(' ') == std::string::npos,
                  "a mechanism that is not one upper-case word", mechanism);
        for (std::size_t j = 0; j < i; ++j)
            FuzzCheck(read.authMechanisms[j] != mechanism, "a mechanism listed twice", mechanism);
    }
}

void CheckOpening(std::uint8_t choice, const std::string& inClear, const std::string& overTls) {
    FuzzWorld& world = ResetFuzzWorld();
    const std::string bytes = inClear + overTls;
    link = &world.serial;
    afterTls = overTls;
    tlsStarted = false;
    TheHost().startTls = StartTlsInPlace;
    settings.heloDomain = "example.org";
    settings.ehlo = true;
    settings.tls = (choice & 1) != 0 ? Settings::TlsMode::kStartTls : Settings::TlsMode::kImplicit;
    settings.tlsName = "mail.example.org";
    settings.authUser = kUser;
    settings.auth = kMechanisms[(choice >> 1) % 5];
    std::string secret = kSecret;
    authSecret = Secret(secret);
    // Bytes that have arrived are taken in one go, as from a real link;
    // a reply read byte by byte would outlast the fast clock's time-out.
    world.serial.buffered = true;
    world.serial.received = inClear;
    SessionInfo info;
    const int status = RunGuarded([&] { info = OpenSession(); });
    FuzzCheck(status == -1 || status == exit_status::kLinkError ||
                  status == exit_status::kServerResponse || status == exit_status::kAuthRefused ||
                  status == exit_status::kHeloRefused,
              "the opening ended with a status other than 75, 76, 77 or 78", bytes);
    bool authSent = false;
    for (const std::string& line : SentLines(world.serial.sent)) {
        FuzzCheck(IsAllowedLine(line), "a line the opening never sends", line);
        if (!StartsWith(line, "AUTH ")) continue;
        FuzzCheck(tlsStarted, "AUTH sent before TLS", line);
        authSent = true;
    }
    if (status == -1) {
        FuzzCheck(authSent && !info.authMechanism.empty(), "opened without AUTH");
        FuzzCheck(info.tls && tlsStarted, "opened without TLS");
    }
    // A server may of course send the secret back itself, or bytes whose
    // shown form spells it (CR dropped by the line reader, 0xF3 shown as
    // "M-s"); that is its own text.
    std::string withoutCr;
    for (const char c : bytes) {
        if (c != '\r') withoutCr.push_back(c);
    }
    const std::string shownOfServer = Printable(withoutCr);
    for (const std::string& form : SecretForms()) {
        if (shownOfServer.find(form) != std::string::npos) continue;
        FuzzCheck(world.terminal.transcript.find(form) == std::string::npos,
                  "the secret reached the screen", form);
    }
    authSecret.Clear();
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::string parts[2];
    SplitInput(data + 1, size - 1, 2, parts);
    CheckCapabilities(parts[0]);
    CheckOpening(data[0], parts[0], parts[1]);
    return 0;
}
