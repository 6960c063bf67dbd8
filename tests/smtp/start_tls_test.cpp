// TLS in the session opening against the scripted server and the host's
// TLS start double: implicit TLS before the greeting, STARTTLS with EHLO
// again after it, and every way it can fail ending the run with nothing
// further sent (no downgrade, no answer to injected bytes).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/fatal_error.h"
#include "base/settings.h"
#include "link/link_driver.h"
#include "smtp/open_session.h"
#include "smtp/smtp_fixture.h"

namespace {

using Lines = std::vector<std::string>;

const std::string kSha =
    "ab:cd:ef:01:23:45:67:89:ab:cd:ef:01:23:45:67:89:ab:cd:ef:01:23:45:67:89:ab:cd:ef:01:23:45:67:"
    "89";

// The double leaves the link as it is: the case's server goes on in plain
// bytes after the handshake.
class StartTlsTest : public SmtpTest {
protected:
    // The base runs first, so the values here are laid over whatever it sets up. A complete
    // handshake result is filled in for every case; a test that wants a failure only clears
    // tls.succeeds and sets the failure text.
    void StartCase() override {
        SmtpTest::StartCase();
        settings.ehlo = true;
        settings.heloDomain = "pc.example";
        settings.link = "tcp:mail.example.org:587";
        tls.info.version = "TLS1.3";
        tls.info.cipher = "TLS_AES_256_GCM_SHA384";
        tls.info.sha256 = kSha;
        tls.info.verified = true;
    }
};

// The two EHLO replies offer different things on purpose. The first has STARTTLS and AUTH PLAIN,
// the second SIZE 5000 and AUTH LOGIN, so anything carried over from before the handshake would
// show up in the checks on the capabilities.
TEST_F(StartTlsTest, StartTlsThenEhloAgainWithTheCapabilitiesOfTheTlsSession) {
    settings.tls = Settings::TlsMode::kStartTls;
    settings.tlsCa = "ca.pem";
    serial.received = "220 mail.example.org ESMTP\r\n";
    Serve({"250-mail.example.org\n250-STARTTLS\n250 AUTH PLAIN", "220 go ahead",
           "250-mail.example.org\n250-SIZE 5000\n250 AUTH LOGIN"});
    const SessionInfo info = OpenSession();
    EXPECT_EQ(commands, (Lines{"EHLO pc.example", "STARTTLS", "EHLO pc.example"}));
    ASSERT_EQ(tls.calls.size(), 1u);
    // No tlsName is set here, so the name to verify is taken from the link:
    // "tcp:mail.example.org:587" without its scheme and port.
    EXPECT_EQ(tls.calls[0].serverName, "mail.example.org");
    EXPECT_EQ(tls.calls[0].caFile, "ca.pem");
    EXPECT_EQ(tls.calls[0].pinSha256, "");
    EXPECT_EQ(tls.calls[0].timeoutMs, LinkTimeoutMilliseconds());
    EXPECT_TRUE(info.tls);
    EXPECT_EQ(info.tlsPeer.version, "TLS1.3");
    // What the server offered in the clear is forgotten.
    EXPECT_FALSE(info.capabilities.starttls);
    // Merging both replies would give PLAIN and LOGIN; replacing the first by the second leaves
    // LOGIN alone.
    EXPECT_EQ(info.capabilities.authMechanisms, (Lines{"LOGIN"}));
    EXPECT_EQ(info.capabilities.sizeLimit, 5000);
    // One search over several rows also fixes their order: the TLS row must stand between the 220
    // and the second EHLO.
    EXPECT_NE(
        ScreenText().find("STARTTLS\n220 go ahead\n"
                          "TLS started: TLS1.3, TLS_AES_256_GCM_SHA384, certificate verified\n"
                          "EHLO pc.example\n250-mail.example.org\n"),
        std::string::npos);
}

TEST_F(StartTlsTest, ImplicitTlsComesBeforeTheGreeting) {
    settings.tls = Settings::TlsMode::kImplicit;
    // A tlsName takes the place of the link's host, mail.example.org, as the name given to the
    // handshake.
    settings.tlsName = "smtp.example.net";
    settings.tlsPin = std::string(64, 'a');
    serial.received = "220 ready\r\n";
    // One reply is enough, because with TLS already running there is no STARTTLS and so no second
    // EHLO.
    Serve({"250-x\n250 AUTH PLAIN"});
    const SessionInfo info = OpenSession();
    ASSERT_EQ(tls.calls.size(), 1u);
    EXPECT_EQ(tls.calls[0].serverName, "smtp.example.net");
    EXPECT_EQ(tls.calls[0].pinSha256, std::string(64, 'a'));
    EXPECT_EQ(commands, (Lines{"EHLO pc.example"}));
    EXPECT_TRUE(info.tls);
    // StartCase marks the certificate as verified, yet the row must say "pinned": with a pin set,
    // the wording names the pin.
    const std::string shown =
        "TLS started: TLS1.3, TLS_AES_256_GCM_SHA384, certificate pinned\n220 ready\nEHLO";
    // Comparing from the very start of the screen proves that the TLS row comes before the
    // greeting; a plain search would not.
    EXPECT_EQ(ScreenText().substr(0, shown.size()), shown);
}

// A failed handshake shows the transport's reason (with the SHA-256 to pin)
// and ends the run before any further byte: with implicit TLS the greeting
// is never even read.
TEST_F(StartTlsTest, AFailedHandshakeEndsTheRunWithItsReason) {
    const std::string reason =
        "The certificate of mail.example.org is self-signed; SHA-256 " + kSha;
    for (const Settings::TlsMode mode :
         {Settings::TlsMode::kImplicit, Settings::TlsMode::kStartTls}) {
        SCOPED_TRACE(static_cast<int>(mode));
        // Each mode needs a fresh start, or the handshake and commands of the first pass would be
        // counted in the second.
        StartCase();
        settings.tls = mode;
        tls.succeeds = false;
        tls.failure = reason;
        serial.received = "220 ready\r\n";
        Serve({"250-x\n250 STARTTLS", "220 go ahead"});
        EXPECT_EQ(ExpectEnd([] { OpenSession(); }), exit_status::kServerResponse);
        EXPECT_EQ(tls.calls.size(), 1u);
        const bool implicit = mode == Settings::TlsMode::kImplicit;
        EXPECT_EQ(commands, implicit ? Lines{} : (Lines{"EHLO pc.example", "STARTTLS"}));
        // With implicit TLS the greeting is still waiting unread. With STARTTLS the greeting and
        // both replies have been read by the time the handshake fails, so nothing is left.
        EXPECT_EQ(serial.received, implicit ? "220 ready\r\n" : "");
        EXPECT_NE(ScreenText().find(reason + "\n"), std::string::npos);
    }
}

// One scripted session that must end before a handshake is tried, with the commands, exit status
// and screen text it has to leave behind.
struct RefusalCase {
    const char* name;
    Lines replies;   // to EHLO and then STARTTLS
    bool buffered;   // the port offers what it holds (PeekReceived)
    int status;
    Lines commands;
    std::string reason;
};

const std::string kNotOffered =
    "The server offers no STARTTLS: nothing is sent in the clear ($tls=starttls)";
const std::string kRefused =
    "The server refused STARTTLS: nothing is sent in the clear ($tls=starttls)";
const std::string kInjected =
    "The server sent more after its 220 to STARTTLS, before TLS started: bytes that could be "
    "injected into the session; nothing is answered by them";

// Only the 421 expects kServerDeferred; the 454 is a 4xx reply too but ends with kServerResponse,
// like the 502 and the line without a code. The first case needs just one reply, since STARTTLS is
// never sent. In the last two the 220 itself is good, and what follows it in the same reply is
// what ends the run.
const RefusalCase kRefusalCases[] = {
    {"not offered",
     {"250-x\n250 AUTH PLAIN LOGIN"},
     false,
     exit_status::kServerResponse,
     {"EHLO pc.example"},
     kNotOffered},
    {"refused for now",
     {"250-x\n250 STARTTLS", "454 TLS not available"},
     false,
     exit_status::kServerResponse,
     {"EHLO pc.example", "STARTTLS"},
     kRefused},
    {"refused",
     {"250-x\n250 STARTTLS", "502 no"},
     false,
     exit_status::kServerResponse,
     {"EHLO pc.example", "STARTTLS"},
     kRefused},
    {"answered with no reply",
     {"250-x\n250 STARTTLS", "go ahead"},
     false,
     exit_status::kServerResponse,
     {"EHLO pc.example", "STARTTLS"},
     kRefused},
    {"the server closing",
     {"250-x\n250 STARTTLS", "421 bye"},
     false,
     exit_status::kServerDeferred,
     {"EHLO pc.example", "STARTTLS"},
     kRefused},
    {"a reply injected after the 220",
     {"250-x\n250 STARTTLS", "220 go ahead\n250 injected"},
     false,
     exit_status::kServerResponse,
     {"EHLO pc.example", "STARTTLS"},
     kInjected},
    {"injected bytes held by a buffered port",
     {"250-x\n250 STARTTLS", "220 go ahead\n2"},
     true,
     exit_status::kServerResponse,
     {"EHLO pc.example", "STARTTLS"},
     kInjected},
};

TEST_F(StartTlsTest, NoDowngradeAndNoInjection) {
    for (const RefusalCase& c : kRefusalCases) {
        SCOPED_TRACE(c.name);
        StartCase();
        settings.tls = Settings::TlsMode::kStartTls;
        serial.buffered = c.buffered;
        serial.received = "220 ready\r\n";
        Serve(c.replies);
        EXPECT_EQ(ExpectEnd([] { OpenSession(); }), c.status);
        // The whole list is compared, so a command sent after the refusal, even a closing one,
        // would fail the case.
        EXPECT_EQ(commands, c.commands);
        // No handshake may have begun, not even in the cases where the server did answer 220.
        EXPECT_TRUE(tls.calls.empty());
        EXPECT_NE(ScreenText().find(c.reason + "\n"), std::string::npos) << ScreenText();
    }
}

}   // namespace
