#include "smtp/ehlo.h"

#include "base/fatal_error.h"
#include "base/settings.h"
#include "console/console.h"
#include "console/error_screen.h"
#include "link/exchange.h"
#include "smtp/smtp_protocol.h"
#include "smtp/smtp_reply.h"

namespace {

constexpr const char* kFallbackDomain = "localhost";

bool KnowsNoEhlo(const ServerReply& reply) {
    return reply.wellFormed && (reply.code == kUnknownCommand || reply.code == kNotImplemented);
}

}   // namespace

std::string EhloDomain() {
    if (!settings.heloDomain.empty()) return settings.heloDomain;
    const std::size_t at = settings.userAddress.rfind('@');
    if (at != std::string::npos && at + 1 < settings.userAddress.size())
        return settings.userAddress.substr(at + 1);
    return kFallbackDomain;
}

bool ExchangeEhlo(const std::string& domain, Capabilities& capabilities) {
    const std::string command = EhloCommand(domain);
    PrintLine(Printable(command));
    SendLine(command);
    const ServerReply reply = ReadWholeReply();
    ShowReply(reply);
    if (Accepted(reply)) {
        capabilities = ParseCapabilities(reply.lines);
        return true;
    }
    if (KnowsNoEhlo(reply)) return false;
    EndRefusedHello(reply);
}

void EndRefusedHello(const ServerReply& reply) {
    if (!reply.wellFormed || IsTransientCode(reply.code))
        ShowFatalError(ServerResponseError(reply));
    ShowFatalError(FatalError::kHeloRefused);
}
