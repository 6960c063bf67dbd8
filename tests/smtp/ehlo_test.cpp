// EHLO mode against the scripted server: the capabilities read from the
// EHLO reply, the session it opens, and the fall-back to HELO for a server
// that knows no EHLO.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "base/fatal_error.h"
#include "base/settings.h"
#include "smtp/capabilities.h"
#include "smtp/ehlo.h"
#include "smtp/open_session.h"
#include "smtp/smtp_fixture.h"

namespace {

using Lines = std::vector<std::string>;

struct CapabilityCase {
    const char* name;
    Lines reply;
    bool starttls, pipelining, eightBitMime, enhancedStatusCodes;
    Lines mechanisms;
    std::int64_t sizeLimit;
};

constexpr std::int64_t kLargest = std::numeric_limits<std::int64_t>::max();

const CapabilityCase kCapabilityCases[] = {
    {"a submission server",
     {"250-mail.example.org Hello", "250-PIPELINING", "250-SIZE 35882577", "250-8BITMIME",
      "250-STARTTLS", "250-ENHANCEDSTATUSCODES", "250 AUTH PLAIN LOGIN XOAUTH2"},
     true,
     true,
     true,
     true,
     {"PLAIN", "LOGIN", "XOAUTH2"},
     35882577},
    {"the greeting line offers nothing", {"250 STARTTLS"}, false, false, false, false, {}, 0},
    {"keywords and mechanisms in any case, each mechanism once",
     {"250-x", "250-starttls", "250-Auth login Plain", "250 AUTH=LOGIN CRAM-MD5"},
     true,
     false,
     false,
     false,
     {"LOGIN", "PLAIN", "CRAM-MD5"},
     0},
    {"SIZE without a limit, or with no number",
     {"250-x", "250 SIZE"},
     false,
     false,
     false,
     false,
     {},
     0},
    {"SIZE with no number", {"250-x", "250 SIZE 10M"}, false, false, false, false, {}, 0},
    {"SIZE beyond 63 bits",
     {"250-x", "250 SIZE 99999999999999999999999"},
     false,
     false,
     false,
     false,
     {},
     kLargest},
    {"a keyword only as a prefix is none",
     {"250-x", "250-STARTTLSX", "250-PIPELININGS", "250 AUTHX PLAIN"},
     false,
     false,
     false,
     false,
     {},
     0},
    {"lines that are no reply lines offer nothing",
     {"250-x", "STARTTLS", "25-AUTH PLAIN", "250-", "250 8BITMIME"},
     false,
     false,
     true,
     false,
     {},
     0},
};

TEST(Capabilities, ReadFromTheEhloReply) {
    for (const CapabilityCase& c : kCapabilityCases) {
        SCOPED_TRACE(c.name);
        const Capabilities read = ParseCapabilities(c.reply);
        EXPECT_EQ(read.starttls, c.starttls);
        EXPECT_EQ(read.pipelining, c.pipelining);
        EXPECT_EQ(read.eightBitMime, c.eightBitMime);
        EXPECT_EQ(read.enhancedStatusCodes, c.enhancedStatusCodes);
        EXPECT_EQ(read.authMechanisms, c.mechanisms);
        EXPECT_EQ(read.sizeLimit, c.sizeLimit);
        EXPECT_EQ(read.lines, c.reply);
    }
}

constexpr int kOpened = -1;

struct EhloCase {
    const char* name;
    std::string greeting;
    Lines replies;
    int status;   // kOpened or the exit status
    Lines commands;
    std::string screen;   // the rows before any error screen
};

const EhloCase kEhloCases[] = {
    {"EHLO with a multi-line greeting",
     "220-mail.example.org\r\n220 ready\r\n",
     {"250-mail.example.org\n250 8BITMIME"},
     kOpened,
     {"EHLO pc.example"},
     "220-mail.example.org\n220 ready\nEHLO pc.example\n250-mail.example.org\n250 8BITMIME"},
    {"500: HELO instead, with the same domain",
     "220 nos\r\n",
     {"500 unknown command", "250 hello"},
     kOpened,
     {"EHLO pc.example", "HELO pc.example"},
     "220 nos\nEHLO pc.example\n500 unknown command\nThe server knows no EHLO: HELO instead\n"
     "HELO pc.example\n250 hello"},
    {"502: HELO instead",
     "220 nos\r\n",
     {"502 not implemented", "250 hello"},
     kOpened,
     {"EHLO pc.example", "HELO pc.example"},
     ""},
    {"HELO after the fall-back refused",
     "220 nos\r\n",
     {"502 no", "501 no"},
     exit_status::kHeloRefused,
     {"EHLO pc.example", "HELO pc.example"},
     ""},
    {"EHLO refused otherwise: the HELO check",
     "220 x\r\n",
     {"501 bad domain"},
     exit_status::kHeloRefused,
     {"EHLO pc.example"},
     "220 x\nEHLO pc.example\n501 bad domain\n"},
    {"EHLO answered 421",
     "220 x\r\n",
     {"421 closing"},
     exit_status::kServerDeferred,
     {"EHLO pc.example"},
     ""},
    {"EHLO answered with no reply",
     "220 x\r\n",
     {"hello"},
     exit_status::kServerResponse,
     {"EHLO pc.example"},
     ""},
    {"a greeting whose last line is 421 ends the run",
     "220-x\r\n421 going down\r\n",
     {},
     exit_status::kServerDeferred,
     {},
     "220-x\n421 going down\n"},
};

class EhloTest : public SmtpTest {};

TEST_F(EhloTest, OpensTheSession) {
    for (const EhloCase& c : kEhloCases) {
        SCOPED_TRACE(c.name);
        StartCase();
        settings.ehlo = true;
        settings.heloDomain = "pc.example";
        serial.received = c.greeting;
        Serve(c.replies);
        SessionInfo info;
        const int status = c.status == kOpened ? (info = OpenSession(), kOpened)
                                               : ExpectEnd([] { OpenSession(); });
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(commands, c.commands);
        EXPECT_EQ(ScreenText().substr(0, c.screen.size()), c.screen);
        EXPECT_EQ(serial.received, "");
    }
}

TEST_F(EhloTest, TheSessionKeepsTheGreetingAndTheCapabilities) {
    settings.ehlo = true;
    settings.heloDomain = "pc.example";
    serial.received = "220 ready\r\n";
    Serve({"250-mail\n250-SIZE 1000\n250 AUTH PLAIN"});
    const SessionInfo info = OpenSession();
    EXPECT_EQ(info.greeting, (Lines{"220 ready"}));
    EXPECT_TRUE(info.ehlo);
    EXPECT_EQ(info.capabilities.sizeLimit, 1000);
    EXPECT_EQ(info.capabilities.authMechanisms, (Lines{"PLAIN"}));
}

// TLS and AUTH need EHLO: a server that knows none gets no HELO and no
// credentials; the run ends with a reason line.
TEST_F(EhloTest, NoFallBackWhenTlsOrAuthIsAsked) {
    for (int asked = 0; asked < 2; ++asked) {
        SCOPED_TRACE(asked);
        StartCase();
        settings.ehlo = true;
        settings.heloDomain = "pc.example";
        if (asked == 0) settings.tls = Settings::TlsMode::kStartTls;
        if (asked == 1) settings.authUser = "jo";
        serial.received = "220 nos\r\n";
        Serve({"500 unknown command"});
        EXPECT_EQ(ExpectEnd([] { OpenSession(); }), exit_status::kServerResponse);
        EXPECT_EQ(commands, (Lines{"EHLO pc.example"}));
        EXPECT_NE(ScreenText().find("500 unknown command\nThe server knows no EHLO, which TLS and "
                                    "AUTH need\n"),
                  std::string::npos);
    }
}

TEST_F(EhloTest, TheDomainWhenHeloNamesNone) {
    settings.heloDomain = "";
    settings.userAddress = "jo@example.org";
    EXPECT_EQ(EhloDomain(), "example.org");
    settings.userAddress = "jo@[192.0.2.1]";
    EXPECT_EQ(EhloDomain(), "[192.0.2.1]");
    settings.userAddress = "jo@";
    EXPECT_EQ(EhloDomain(), "localhost");
    settings.heloDomain = "pc.example";
    EXPECT_EQ(EhloDomain(), "pc.example");
}

}   // namespace
