// The AUTH exchange: the initial response on the AUTH line where the
// mechanism has one, the 334 challenges answered, the final reply judged.
// Every text that carries the secret is built here, sent, and wiped; what
// the screen shows of it is a fixed text.
#include "smtp/auth.h"

#include <cstdint>
#include <string>

#include "base/base64.h"
#include "base/failure.h"
#include "base/fatal_error.h"
#include "base/secret.h"
#include "console/console.h"
#include "console/error_screen.h"
#include "link/exchange.h"
#include "smtp/smtp_protocol.h"
#include "smtp/smtp_reply.h"

namespace {

constexpr std::int16_t kAuthenticated = 235;
constexpr std::int16_t kChallenge = 334;

constexpr const char* kPlain = "PLAIN";
constexpr const char* kLogin = "LOGIN";
constexpr const char* kXoauth2 = "XOAUTH2";
constexpr const char* kOauthBearer = "OAUTHBEARER";

constexpr const char* kHiddenCredentials = " (credentials hidden)";
constexpr const char* kHiddenAnswer = "(hidden)";
// RFC 4954, 4: "*" cancels an exchange the client cannot go on with.
constexpr const char* kCancel = "*";
// The answer to an OAuth error challenge: XOAUTH2 takes an empty line,
// OAUTHBEARER a single Ctrl-A (RFC 7628, 3.2.3), both to get the final
// reply.
constexpr const char* kOauthBearerAbort = "\x01";

std::string NameOf(Settings::AuthMechanism mechanism) {
    switch (mechanism) {
        case Settings::AuthMechanism::kPlain: return kPlain;
        case Settings::AuthMechanism::kLogin: return kLogin;
        case Settings::AuthMechanism::kXoauth2: return kXoauth2;
        case Settings::AuthMechanism::kOauthBearer: return kOauthBearer;
        case Settings::AuthMechanism::kAuto: break;
    }
    return "";
}

// A line that carries credentials: sent as it is, shown as `shown`, wiped.
void SendHidden(std::string& line, const std::string& shown) {
    PrintLine(shown);
    SendLine(line);
    WipeText(line);
}

void SendShown(const std::string& line) {
    PrintLine(line);
    SendLine(line);
}

ServerReply ReadAuthReply() {
    const ServerReply reply = ReadWholeReply();
    ShowReply(reply);
    return reply;
}

bool IsChallenge(const ServerReply& reply) { return reply.wellFormed && reply.code == kChallenge; }

// RFC 7628, 3.1: "," and "=" in the name are written "=2C" and "=3D".
std::string SaslName(const std::string& user) {
    std::string name;
    for (char c : user) {
        if (c == ',') {
            name += "=2C";
        } else if (c == '=') {
            name += "=3D";
        } else {
            name.push_back(c);
        }
    }
    return name;
}

// The initial response of a mechanism that has one (all but LOGIN).
std::string InitialResponse(const std::string& mechanism) {
    const std::string& user = settings.authUser;
    const std::string& secret = authSecret.Reveal();
    std::string response;
    if (mechanism == kPlain) {
        response = std::string(1, '\0') + user + '\0' + secret;
    } else if (mechanism == kXoauth2) {
        response = "user=" + user + "\x01" + "auth=Bearer " + secret + "\x01\x01";
    } else {
        response = "n,a=" + SaslName(user) + ",\x01" + "auth=Bearer " + secret + "\x01\x01";
    }
    std::string encoded = EncodeBase64(response);
    WipeText(response);
    return encoded;
}

// LOGIN: the server asks for the user and then the password, each by a
// 334; a reply that is no challenge is the final one.
ServerReply ExchangeLogin() {
    SendShown(std::string("AUTH ") + kLogin);
    ServerReply reply = ReadAuthReply();
    if (!IsChallenge(reply)) return reply;
    std::string user = EncodeBase64(settings.authUser);
    SendHidden(user, kHiddenAnswer);
    reply = ReadAuthReply();
    if (!IsChallenge(reply)) return reply;
    std::string secret = EncodeBase64(authSecret.Reveal());
    SendHidden(secret, kHiddenAnswer);
    return ReadAuthReply();
}

// The mechanisms with an initial response. An OAuth mechanism answers a
// 334 (its error challenge, a JSON text) so that the final reply follows.
ServerReply ExchangeWithInitialResponse(const std::string& mechanism) {
    std::string line = "AUTH " + mechanism + " " + InitialResponse(mechanism);
    SendHidden(line, "AUTH " + mechanism + kHiddenCredentials);
    const ServerReply reply = ReadAuthReply();
    if (!IsChallenge(reply) || mechanism == kPlain) return reply;
    SendShown(mechanism == kXoauth2 ? "" : EncodeBase64(kOauthBearerAbort));
    return ReadAuthReply();
}

[[noreturn]] void EndRefusedAuth(const ServerReply& reply, const std::string& mechanism) {
    const std::string what = "AUTH " + mechanism + " as " + Printable(settings.authUser);
    if (IsChallenge(reply)) {
        // The mechanism has nothing more to give; the exchange is cancelled
        // before the session ends.
        SendShown(kCancel);
        ReadAuthReply();
        EndSessionBecause("The server asked for more than " + what + " gives",
                          FatalError::kServerResponse);
    }
    if (!reply.wellFormed) ShowFatalError(FatalError::kServerResponse);
    if (IsTransientCode(reply.code)) {
        EndSessionBecause("The server could not check " + what + " now: try again later",
                          FatalError::kServerDeferred);
    }
    if (IsPermanentCode(reply.code)) {
        EndSessionBecause("The server refused " + what + ": check $auth_user= and the secret",
                          FatalError::kAuthRefused);
    }
    EndSessionBecause("The server gave no 235 to " + what, FatalError::kServerResponse);
}

std::string OfferedList(const Capabilities& offered) {
    std::string list;
    for (const std::string& mechanism : offered.authMechanisms) {
        list += (list.empty() ? "" : " ") + Printable(mechanism);
    }
    return list;
}

}   // namespace

std::string ChooseMechanism(Settings::AuthMechanism wanted, const Capabilities& offered) {
    if (wanted != Settings::AuthMechanism::kAuto) {
        const std::string name = NameOf(wanted);
        return OffersMechanism(offered, name) ? name : "";
    }
    for (const char* mechanism : {kPlain, kLogin}) {
        if (OffersMechanism(offered, mechanism)) return mechanism;
    }
    return "";
}

std::string Authenticate(const Capabilities& offered, bool overTls) {
    // The settings refuse credentials in the clear before the link opens;
    // reaching here without TLS otherwise is the program's fault.
    if (!overTls && !settings.authPlaintext) RaiseUnexpected("AUTH asked for without TLS");
    if (offered.authMechanisms.empty()) {
        EndSessionBecause("The server offers no AUTH, which $auth_user= needs",
                          FatalError::kServerResponse);
    }
    const std::string mechanism = ChooseMechanism(settings.auth, offered);
    if (mechanism.empty()) {
        const std::string wanted = settings.auth == Settings::AuthMechanism::kAuto
                                       ? "PLAIN or LOGIN"
                                       : NameOf(settings.auth);
        EndSessionBecause("The server offers AUTH " + OfferedList(offered) + ", not " + wanted,
                          FatalError::kServerResponse);
    }
    const ServerReply reply =
        mechanism == kLogin ? ExchangeLogin() : ExchangeWithInitialResponse(mechanism);
    if (reply.wellFormed && reply.code == kAuthenticated) return mechanism;
    EndRefusedAuth(reply, mechanism);
}
