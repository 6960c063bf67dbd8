// spoolsend --serverinfo against the scripted server: the session opened
// as a run opens it, what is shown of it, and that no item is touched.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/server_info.h"
#include "base/fatal_error.h"
#include "smtp/smtp_fixture.h"

namespace {

using Lines = std::vector<std::string>;

class ServerInfoTest : public SmtpTest {
protected:
    // The base's StartCase runs first, so the greeting and the spool item are laid down on top of
    // what it sets up.
    void StartCase() override {
        SmtpTest::StartCase();
        // The greeting waits in the receive buffer before any command is sent, as an SMTP server
        // speaks first; the replies given to Serve answer the commands that follow.
        serial.received = "220 mail.example.org ESMTP\r\n";
        WriteFile("spool/M0001.OUT", "marker\r\nTo: a\r\n\r\nbody\r\n");
    }
    // extraLines go after the two common lines, so each must bring its own CR LF. HELO=pc.example
    // is the name that comes back in the EHLO and HELO commands.
    void Configure(const std::string& extraLines) {
        WriteFile("wattcp.cfg", "HELO=pc.example\r\npopuser=me@example.org\r\n" + extraLines);
    }
};

TEST_F(ServerInfoTest, ShowsTheTlsSessionTheCapabilitiesAndSendsNoMail) {
    Configure("$link=tcp:mail.example.org:465\r\n$tls=implicit\r\n");
    tls.info = {"TLS1.3",
                "TLS_AES_256_GCM_SHA384",
                "CN=mail.example.org",
                "CN=Example CA",
                "2025-01-01 00:00:00 UTC",
                "2026-01-01 00:00:00 UTC",
                "ab:cd",
                true};
    // One reply answers EHLO, the other QUIT. The first line of the EHLO reply names the server,
    // so the capabilities start at the second, 250-SIZE.
    Serve(
        {"250-mail.example.org\n250-SIZE 35882577\n250-AUTH PLAIN LOGIN\n250 8BITMIME", "221 bye"});
    EXPECT_EQ(ShowServerInfo(""), exit_status::kOk);
    // The comparison is exact: although AUTH is offered and an item is waiting, no AUTH or MAIL
    // may appear.
    EXPECT_EQ(commands, (Lines{"EHLO pc.example", "QUIT"}));
    const std::string screen = ScreenText();
    // Each row is searched for on its own, so their order on the screen is not checked.
    for (const char* row :
         {"  greeting:     220 mail.example.org ESMTP\n", "  capabilities: 250-SIZE 35882577\n",
          "                250-AUTH PLAIN LOGIN\n", "                250 8BITMIME\n",
          "  TLS:          TLS1.3, TLS_AES_256_GCM_SHA384\n",
          "  certificate:  subject CN=mail.example.org\n", "                issuer CN=Example CA\n",
          "                valid from 2025-01-01 00:00:00 UTC to 2026-01-01 "
          "00:00:00 UTC\n",
          "                SHA-256 ab:cd\n",
          "                verified against the system's trust\n", "  AUTH:         PLAIN LOGIN\n",
          "  SIZE limit:   35882577 bytes\n"}) {
        EXPECT_NE(screen.find(row), std::string::npos) << row << "\n" << screen;
    }
    EXPECT_TRUE(Exists("spool/M0001.OUT"));
    EXPECT_TRUE(systemLog.lines.empty());
}

TEST_F(ServerInfoTest, InHeloModeNoCapabilitiesAreKnown) {
    Configure("");
    Serve({"250 hello", "221 bye"});
    EXPECT_EQ(ShowServerInfo(""), exit_status::kOk);
    EXPECT_EQ(commands, (Lines{"HELO pc.example", "QUIT"}));
    const std::string screen = ScreenText();
    // One string spans four rows, so here their order counts too.
    EXPECT_NE(screen.find("  capabilities: none known: HELO mode ($ehlo=on asks with EHLO)\n"
                          "  TLS:          none, the session is in the clear\n"
                          "  AUTH:         none offered\n"
                          "  SIZE limit:   none given\n"),
              std::string::npos)
        << screen;
}

// A session that cannot be opened ends as the run would.
TEST_F(ServerInfoTest, AFailedHandshakeEndsAsTheRunWould) {
    Configure("$link=tcp:mail.example.org:465\r\n$tls=implicit\r\n");
    tls.succeeds = false;
    tls.failure = "The certificate of mail.example.org has expired; SHA-256 ab:cd";
    EXPECT_EQ(ExpectEnd([] { ShowServerInfo(""); }), exit_status::kServerResponse);
    // Implicit TLS comes before the first SMTP command, so a failed handshake leaves no EHLO
    // behind.
    EXPECT_TRUE(commands.empty());
    EXPECT_NE(ScreenText().find(tls.failure), std::string::npos);
}

}   // namespace
