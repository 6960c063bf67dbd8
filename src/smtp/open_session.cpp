// The opening of the SMTP session, before the first item: the server's
// greeting is shown and judged, then HELO is sent unless it is switched off,
// and every line read after it is shown. A greeting other than 220 ends the
// run with fatal error 3, and so does a HELO reply that is no reply or a
// 4xx; any other HELO reply than 250 or 251 ends it with the HELO check. A
// link failure ends it inside the exchange, except while QUIT answers a 554
// greeting: the greeting has said why the run ends.
//
// In EHLO mode the whole greeting is read before EHLO, every command is
// shown as it is sent, and the EHLO reply gives the capabilities; a server
// that knows no EHLO (500, 502) gets HELO instead, unless TLS or AUTH was
// asked for, which need EHLO. With TLS, what the server offered in the
// clear is forgotten once TLS runs, and EHLO is sent again.
#include "smtp/open_session.h"

#include <string>

#include "base/fatal_error.h"
#include "base/settings.h"
#include "console/console.h"
#include "console/error_screen.h"
#include "console/status_line.h"
#include "link/exchange.h"
#include "platform/link/serial_port.h"
#include "smtp/auth.h"
#include "smtp/ehlo.h"
#include "smtp/quit_session.h"
#include "smtp/smtp_protocol.h"
#include "smtp/smtp_reply.h"

namespace {

constexpr const char* kGreetingRefusedReason =
    "The server takes no mail now: its greeting is not 220";

[[noreturn]] void EndAfterRefusedGreeting(const ServerReply& greeting) {
    EndSessionBecause(kGreetingRefusedReason, ServerResponseError(greeting));
}

// The link-lost handler while QUIT answers a 554 greeting. Many servers
// close right after the 554 instead of waiting for QUIT; through a command
// link (a TLS tunnel) QUIT then cannot even be written. The run ends as
// the greeting said, not with the data link error.
[[noreturn]] void LinkGoneAfterRefusal(const std::string&) {
    EndAfterRefusedGreeting(ServerReply{kNoService, true, {}});
}

// Puts the run's link-lost handler back on every way out.
struct LinkLostHandlerScope {
    LinkLostHandler replaced;
    explicit LinkLostHandlerScope(LinkLostHandler handler)
        : replaced(SetLinkLostHandler(handler)) {}
    ~LinkLostHandlerScope() { SetLinkLostHandler(replaced); }
    LinkLostHandlerScope(const LinkLostHandlerScope&) = delete;
    LinkLostHandlerScope& operator=(const LinkLostHandlerScope&) = delete;
};

// 421 (the server is closing) or 554 (it takes no mail from this client,
// and expects QUIT).
[[noreturn]] void EndRefusedSession(const ServerReply& greeting) {
    if (!greeting.wellFormed) ShowFatalError(ServerResponseError(greeting));
    if (greeting.code == kNoService) {
        const LinkLostHandlerScope scope(LinkGoneAfterRefusal);
        QuitSession();
    }
    EndAfterRefusedGreeting(greeting);
}

// HELO mode reads the greeting's first line alone (its further lines are
// read through with the HELO reply); EHLO mode reads all of it, so that the
// capabilities are read from the EHLO reply only.
std::vector<std::string> ShowGreeting() {
    UpdateStatus([](RunStatus& status) { status.greeting = true; });
    const ServerReply greeting = settings.ehlo ? ReadWholeReply() : ReadGreeting();
    UpdateStatus([](RunStatus& status) { status.greeting = false; });
    ShowCursor();
    ShowReply(greeting);
    if (!greeting.wellFormed || greeting.code != kServiceReady) EndRefusedSession(greeting);
    return greeting.lines;
}

// Further 220 lines of the greeting and continuation lines are read and
// shown before the code of the last line is judged. A reply that is none,
// or a 4xx, says nothing about the HELO domain: the server is at fault.
void ExchangeHelo(const std::string& domain) {
    SendLine(HeloCommand(domain));
    const ServerReply reply = ReadHeloReply();
    if (Accepted(reply)) return;
    ExplainReply(reply);
    EndRefusedHello(reply);
}

constexpr const char* kEhloNeededReason = "The server knows no EHLO, which TLS and AUTH need";
constexpr const char* kHeloInsteadNotice = "The server knows no EHLO: HELO instead";

bool EhloNeeded() { return settings.tls != Settings::TlsMode::kOff || !settings.authUser.empty(); }

void OpenEhloSession(SessionInfo& info, TlsEndedHook onTlsEnded) {
    const std::string domain = EhloDomain();
    if (!ExchangeEhlo(domain, info.capabilities)) {
        if (EhloNeeded()) EndSessionBecause(kEhloNeededReason, FatalError::kServerResponse);
        PrintLine(kHeloInsteadNotice);
        PrintLine(Printable(HeloCommand(domain)));
        ExchangeHelo(domain);
        return;
    }
    info.ehlo = true;
    if (settings.tls == Settings::TlsMode::kStartTls) {
        NegotiateStartTls(info.capabilities, info.tlsPeer, onTlsEnded);
        info.tls = true;
        info.capabilities = Capabilities{};
        if (!ExchangeEhlo(domain, info.capabilities)) {
            EndSessionBecause(kEhloNeededReason, FatalError::kServerResponse);
        }
    }
    if (!settings.authUser.empty()) {
        info.authMechanism = Authenticate(info.capabilities, info.tls);
    }
}

}   // namespace

SessionInfo OpenSession(TlsEndedHook onTlsEnded) {
    SessionInfo info;
    if (settings.tls == Settings::TlsMode::kImplicit) {
        StartTlsOnLink(info.tlsPeer, onTlsEnded);
        info.tls = true;
    }
    info.greeting = ShowGreeting();
    if (settings.ehlo) {
        OpenEhloSession(info, onTlsEnded);
    } else if (!settings.heloDomain.empty()) {
        ExchangeHelo(settings.heloDomain);
    }
    return info;
}
