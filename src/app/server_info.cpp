// The server information: the session's opening as the run does it, and a
// block of labelled rows from what it learnt. Every text from the server
// or its certificate goes through Printable.
#include "app/server_info.h"

#include <string>
#include <vector>

#include "app/auth_secret.h"
#include "app/run.h"
#include "base/fatal_error.h"
#include "console/console.h"
#include "console/run_log.h"
#include "link/link_lost.h"
#include "smtp/open_session.h"
#include "smtp/quit_session.h"

namespace {

constexpr const char* kHeading = "Server information";
constexpr const char* kShown = "server information shown";
constexpr int kLabelWidth = 16;

void Row(const std::string& label, const std::string& value) {
    std::string text = "  " + label;
    text.resize(kLabelWidth, ' ');
    PrintLine(text + value);
}

void Continued(const std::string& value) { Row("", value); }

void ShowLines(const std::string& label, const std::vector<std::string>& lines) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i == 0) {
            Row(label, Printable(lines[i]));
        } else {
            Continued(Printable(lines[i]));
        }
    }
}

void ShowCapabilities(const SessionInfo& info) {
    if (!info.ehlo) {
        Row("capabilities:", "none known: HELO mode ($ehlo=on asks with EHLO)");
        return;
    }
    const std::vector<std::string>& lines = info.capabilities.lines;
    // The first line names the server; the others are the capabilities.
    const std::vector<std::string> offered(lines.begin() + (lines.empty() ? 0 : 1), lines.end());
    if (offered.empty()) {
        Row("capabilities:", "none");
    } else {
        ShowLines("capabilities:", offered);
    }
}

// How the certificate was judged: by the pin, or by the trust it was
// checked against.
std::string Verification(const TlsPeerInfo& peer) {
    if (!peer.verified) return "not verified";
    if (!settings.tlsPin.empty()) return "matches $tls_pin=";
    if (settings.tlsCa.empty()) return "verified against the system's trust";
    return "verified against " + Printable(settings.tlsCa);
}

void ShowTls(const SessionInfo& info) {
    if (!info.tls) {
        Row("TLS:", "none, the session is in the clear");
        return;
    }
    const TlsPeerInfo& peer = info.tlsPeer;
    Row("TLS:", Printable(peer.version) + ", " + Printable(peer.cipher));
    Row("certificate:", "subject " + Printable(peer.subject));
    Continued("issuer " + Printable(peer.issuer));
    Continued("valid from " + Printable(peer.notBefore) + " to " + Printable(peer.notAfter));
    Continued("SHA-256 " + Printable(peer.sha256));
    Continued(Verification(peer));
}

void ShowAuthAndSize(const SessionInfo& info) {
    std::string mechanisms;
    for (const std::string& mechanism : info.capabilities.authMechanisms)
        mechanisms += (mechanisms.empty() ? "" : " ") + Printable(mechanism);
    if (mechanisms.empty()) mechanisms = "none offered";
    if (!info.authMechanism.empty()) {
        mechanisms +=
            "; authenticated as " + Printable(settings.authUser) + " with " + info.authMechanism;
    }
    Row("AUTH:", mechanisms);
    const std::int64_t size = info.capabilities.sizeLimit;
    Row("SIZE limit:", size > 0 ? std::to_string(size) + " bytes" : "none given");
}

}   // namespace

int ShowServerInfo(const std::string& commandTail) {
    SetLinkLostHandler(OnLinkLost);
    // A look at the server, not a run: nothing goes to the system log.
    SilenceRunLog();
    ReadSettings(commandTail);
    ReadAuthSecret();
    OpenLinkService();
    const SessionInfo info = OpenSession();
    if (CurrentColumn() > 1) PrintLine();
    PrintLine();
    PrintLine(kHeading);
    ShowLines("greeting:", info.greeting);
    ShowCapabilities(info);
    ShowTls(info);
    ShowAuthAndSize(info);
    PrintLine();
    QuitSession();
    ShowRunEnd(exit_status::kOk, kShown);
    return exit_status::kOk;
}
