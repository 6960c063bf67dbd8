#include "smtp/start_tls.h"

#include <string>

#include "base/fatal_error.h"
#include "base/settings.h"
#include "console/console.h"
#include "link/exchange.h"
#include "link/link_driver.h"
#include "platform/host/host.h"
#include "platform/link/link_target.h"
#include "smtp/smtp_protocol.h"
#include "smtp/smtp_reply.h"

namespace {

constexpr const char* kStartTlsCommand = "STARTTLS";
constexpr const char* kNotOfferedReason =
    "The server offers no STARTTLS: nothing is sent in the clear ($tls=starttls)";
constexpr const char* kRefusedReason =
    "The server refused STARTTLS: nothing is sent in the clear ($tls=starttls)";
constexpr const char* kInjectionReason =
    "The server sent more after its 220 to STARTTLS, before TLS started: bytes that could be "
    "injected into the session; nothing is answered by them";

// The name the certificate must carry: $tls_name=, else a tcp: link's host.
std::string ServerName() {
    if (!settings.tlsName.empty()) return settings.tlsName;
    const LinkTarget target = ParseLinkTarget(settings.link);
    return target.kind == LinkTarget::Kind::kTcp ? target.host : "";
}

// "TLS1.3, TLS_AES_256_GCM_SHA384, certificate verified"
std::string Agreed(const TlsPeerInfo& info) {
    const char* trust = settings.tlsPin.empty() ? "certificate verified" : "certificate pinned";
    return "TLS started: " + Printable(info.version) + ", " + Printable(info.cipher) + ", " + trust;
}

}   // namespace

void StartTlsOnLink(TlsPeerInfo& info, TlsEndedHook onEnded) {
    TlsOptions options;
    options.caFile = settings.tlsCa;
    options.pinSha256 = settings.tlsPin;
    options.serverName = ServerName();
    options.timeoutMs = LinkTimeoutMilliseconds();
    std::string failure;
    const bool started = TheHost().startTls(options, info, failure);
    if (onEnded != nullptr) onEnded(info);
    if (!started) {
        EndSessionBecause(Printable(failure), FatalError::kServerResponse);
    }
    PrintLine(Agreed(info));
}

void NegotiateStartTls(const Capabilities& offered, TlsPeerInfo& info, TlsEndedHook onEnded) {
    if (!offered.starttls) EndSessionBecause(kNotOfferedReason, FatalError::kServerResponse);
    PrintLine(kStartTlsCommand);
    SendLine(kStartTlsCommand);
    const ServerReply reply = ReadWholeReply();
    ShowReply(reply);
    if (!reply.wellFormed || reply.code != kServiceReady) {
        // A server that is closing asks for a later try, as it does anywhere.
        const bool closing = reply.wellFormed && reply.code == kServiceClosing;
        EndSessionBecause(kRefusedReason,
                          closing ? FatalError::kServerDeferred : FatalError::kServerResponse);
    }
    // Bytes the link holds or has received that no command asked for yet,
    // looked for without waiting: a server that is honest sends nothing more
    // until the client's first handshake message, so a wait for more would
    // only delay every handshake. Bytes a hostile server sends later still
    // never become a reply: the handshake reads them as TLS and fails.
    if (ReplyWaiting()) EndSessionBecause(kInjectionReason, FatalError::kServerResponse);
    StartTlsOnLink(info, onEnded);
}
