// The opening of the session against the scripted server: the greeting,
// HELO and every line read after it, what is shown, and how the run ends
// when the server does not take the session.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/fatal_error.h"
#include "base/settings.h"
#include "link/exchange.h"
#include "link/link_lost.h"
#include "platform/link/serial_port.h"
#include "smtp/open_session.h"
#include "smtp/smtp_fixture.h"

namespace {

using Lines = std::vector<std::string>;

constexpr int kOpened = -1;   // OpenSession returned: the session is open
const std::string kNotAReply =
    "Not an SMTP reply: no three-digit code with a blank or hyphen after it";
const std::string kGreetingRefused = "The server takes no mail now: its greeting is not 220";

struct OpeningCase {
    const char* name;
    std::string greeting;   // on the wire before the first command
    const char* heloDomain;
    Lines replies;   // to the commands, in order
    int status;      // kOpened, or the exit status the run ended with
    Lines commands;
    std::string screen;   // the rows before any error screen
    std::string left;     // bytes still unread
};

const OpeningCase kOpeningCases[] = {
    {"greeting and HELO",
     "220 ready\r\n",
     "pc.example",
     {"250 hello"},
     kOpened,
     {"HELO pc.example"},
     "220 ready\n250 hello",
     ""},
    {"further greeting lines are shown before the HELO reply",
     "220-one\r\n220 two\r\n",
     "pc.example",
     {"250-hello\n250 there"},
     kOpened,
     {"HELO pc.example"},
     "220-one\n220 two\n250-hello\n250 there",
     ""},
    {"without HELO only the greeting's first line is read",
     "220-one\r\n220 two\r\n",
     "",
     {},
     kOpened,
     {},
     "220-one",
     "220 two<CR><LF>"},
    {"HELO refused",
     "220 ready\r\n",
     "pc.example",
     {"501 bad domain"},
     exit_status::kHeloRefused,
     {"HELO pc.example"},
     "220 ready\n501 bad domain",
     ""},
    {"HELO answered with an empty line",
     "220 ready\r\n",
     "pc.example",
     {""},
     exit_status::kServerResponse,
     {"HELO pc.example"},
     "220 ready\n\n" + kNotAReply + "\n",
     ""},
    {"HELO answered 251",
     "220 ready\r\n",
     "pc.example",
     {"251 hello"},
     kOpened,
     {"HELO pc.example"},
     "220 ready\n251 hello",
     ""},
    {"HELO answered 2500",
     "220 ready\r\n",
     "pc.example",
     {"2500 hello"},
     exit_status::kServerResponse,
     {"HELO pc.example"},
     "220 ready\n2500 hello\n" + kNotAReply + "\n",
     ""},
    {"HELO answered 421",
     "220 ready\r\n",
     "pc.example",
     {"421 closing"},
     exit_status::kServerDeferred,
     {"HELO pc.example"},
     "220 ready\n421 closing\n",
     ""},
    {"HELO answered 450: a later try, not the HELO check",
     "220 ready\r\n",
     "pc.example",
     {"450 not now"},
     exit_status::kServerDeferred,
     {"HELO pc.example"},
     "220 ready\n450 not now\n",
     ""},
    {"greeting 421",
     "421 busy, try later\r\n",
     "pc.example",
     {},
     exit_status::kServerDeferred,
     {},
     "421 busy, try later\n" + kGreetingRefused + "\n",
     ""},
    {"greeting 554: QUIT, then the error",
     "554 no mail from you\r\n",
     "pc.example",
     {"221 bye"},
     exit_status::kServerResponse,
     {"QUIT"},
     "554 no mail from you\nQuit...  \n221 bye\n" + kGreetingRefused + "\n",
     ""},
    {"greeting 554 without HELO",
     "554 no\r\n",
     "",
     {"221 bye"},
     exit_status::kServerResponse,
     {"QUIT"},
     "554 no\nQuit...  \n221 bye\n" + kGreetingRefused + "\n",
     ""},
    {"greeting 2200",
     "2200 ready\r\n",
     "pc.example",
     {},
     exit_status::kServerResponse,
     {},
     "2200 ready\n" + kNotAReply + "\n",
     ""},
    {"greeting in words",
     "hello\r\n",
     "",
     {},
     exit_status::kServerResponse,
     {},
     "hello\n" + kNotAReply + "\n",
     ""},
    {"a continued 220 greeting is taken",
     "220-one\r\n421 two\r\n",
     "",
     {},
     kOpened,
     {},
     "220-one",
     "421 two<CR><LF>"},
};

class OpenSessionTest : public SmtpTest {};

TEST_F(OpenSessionTest, GreetingAndHelo) {
    for (const OpeningCase& c : kOpeningCases) {
        SCOPED_TRACE(c.name);
        StartCase();
        serial.received = c.greeting;
        settings.heloDomain = c.heloDomain;
        Serve(c.replies);
        const int status =
            c.status == kOpened ? (OpenSession(), kOpened) : ExpectEnd([] { OpenSession(); });
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(commands, c.commands);
        EXPECT_EQ(ScreenText().substr(0, c.screen.size()), c.screen);
        EXPECT_EQ(Visible(serial.received), c.left);
    }
}

// Many servers close right after a 554 greeting instead of waiting for QUIT;
// through a command link QUIT then cannot be written, and the port reports
// the link lost. The run ends as the greeting said, with its reason line,
// not with the data link error; the run's own handler is back afterwards.
TEST_F(OpenSessionTest, LinkGoneAfterA554GreetingEndsAsTheGreetingSays) {
    const LinkLostHandler runHandler = SetLinkLostHandler(OnLinkLost);
    serial.received = "554 no mail from you\r\n";
    serial.onSend = [](FakeSerialPort&) { ReportLinkLost("Cannot send to peer:25: Broken pipe"); };
    EXPECT_EQ(ExpectEnd([] { OpenSession(); }), exit_status::kServerResponse);
    const std::string shown = "554 no mail from you\nQuit...  \n" + kGreetingRefused + "\n";
    EXPECT_EQ(ScreenText().substr(0, shown.size()), shown);
    EXPECT_EQ(ScreenText().find("Data Link Error!"), std::string::npos);
    EXPECT_EQ(SetLinkLostHandler(runHandler), OnLinkLost);
}

}   // namespace
