// The opening of the SMTP session, before the first item: the server's
// greeting is shown and judged, then HELO is sent unless it is switched off,
// and every line read after it is shown. A greeting other than 220 ends the
// run with fatal error 3, and so does a HELO reply that is no reply or a
// 4xx; any other HELO reply than 250 or 251 ends it with the HELO check. A
// link failure ends it inside the exchange, except while QUIT answers a 554
// greeting: the greeting has said why the run ends.
#include "smtp/open_session.h"

#include "base/fatal_error.h"
#include "base/settings.h"
#include "console/console.h"
#include "console/error_screen.h"
#include "link/exchange.h"
#include "platform/link/serial_port.h"
#include "smtp/quit_session.h"
#include "smtp/smtp_protocol.h"
#include "smtp/smtp_reply.h"

namespace {

constexpr const char* kGreetingRefusedReason =
    "The server takes no mail now: its greeting is not 220";

[[noreturn]] void EndAfterRefusedGreeting(const ServerReply& greeting) {
    if (CurrentColumn() > 1) PrintLine();   // the reason gets a row of its own
    PrintLine(kGreetingRefusedReason);
    ShowFatalError(ServerResponseError(greeting));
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

void ShowGreeting() {
    const ServerReply greeting = ReadGreeting();
    ShowCursor();
    ShowReply(greeting);
    if (!greeting.wellFormed || greeting.code != kServiceReady) EndRefusedSession(greeting);
}

// Further 220 lines of the greeting and continuation lines are read and
// shown before the code of the last line is judged. A reply that is none,
// or a 4xx, says nothing about the HELO domain: the server is at fault.
void ExchangeHelo() {
    SendLine(HeloCommand(settings.heloDomain));
    const ServerReply reply = ReadHeloReply();
    if (Accepted(reply)) return;
    ExplainReply(reply);
    if (!reply.wellFormed || IsTransientCode(reply.code))
        ShowFatalError(ServerResponseError(reply));
    ShowFatalError(FatalError::kHeloRefused);
}

}   // namespace

void OpenSession() {
    ShowGreeting();
    if (!settings.heloDomain.empty()) ExchangeHelo();
}
