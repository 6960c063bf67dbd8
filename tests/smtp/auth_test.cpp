// AUTH in the session opening against the scripted server: the exact
// lines of each mechanism, the choice of mechanism, how a refusal ends the
// run, and that the credentials never reach the screen or the log in any
// encoding.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/base64.h"
#include "base/fatal_error.h"
#include "base/secret.h"
#include "base/settings.h"
#include "smtp/auth.h"
#include "smtp/open_session.h"
#include "smtp/smtp_fixture.h"

namespace {

using Lines = std::vector<std::string>;

// The lengths cover each padding case: one byte over a multiple of three gives "==", two give "=",
// none gives no padding. The last vector needs its explicit length 3 because it starts with a NUL;
// its bytes 00 FF FE split into the six-bit values 0, 15, 63 and 62, which reaches the two signs
// "/" and "+".
TEST(Base64, EncodesTheTestVectorsOfItsStandard) {
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\0\xff\xfe", 3), "AP/+"},
    };
    for (const auto& [bytes, text] : vectors) EXPECT_EQ(EncodeBase64(bytes), text);
}

// The offers are listed with PLAIN last, so the first check shows that the choice follows the
// client's own preference and not the server's order. An empty result means that no mechanism
// fits.
TEST(ChooseMechanism, AutoTakesPlainThenLoginAndAnAskedOneMustBeOffered) {
    Capabilities offered;
    offered.authMechanisms = {"LOGIN", "XOAUTH2", "PLAIN"};
    EXPECT_EQ(ChooseMechanism(Settings::AuthMechanism::kAuto, offered), "PLAIN");
    EXPECT_EQ(ChooseMechanism(Settings::AuthMechanism::kXoauth2, offered), "XOAUTH2");
    // A mechanism asked for by name is not replaced by another one on offer.
    EXPECT_EQ(ChooseMechanism(Settings::AuthMechanism::kOauthBearer, offered), "");
    offered.authMechanisms = {"CRAM-MD5", "LOGIN"};
    EXPECT_EQ(ChooseMechanism(Settings::AuthMechanism::kAuto, offered), "LOGIN");
    // Auto does not fall back to a token mechanism, even when it is the only one offered.
    offered.authMechanisms = {"XOAUTH2"};
    EXPECT_EQ(ChooseMechanism(Settings::AuthMechanism::kAuto, offered), "");
}

// Marks a row whose OpenSession returns instead of ending the run; being negative, it cannot be
// mistaken for a process exit status.
constexpr int kOpened = -1;
const std::string kUser = "jo@example.org";
const std::string kPassword = "s3cret pass";
const std::string kToken = "tok.en";

// One scripted session opening. The test serves offered and then replies in order, and compares
// what the client sent and showed with the remaining fields.
struct AuthCase {
    const char* name;
    Settings::AuthMechanism mechanism;
    std::string secret;
    // It follows a "250-" line in the same reply, so it needs "250" and a blank to end that reply.
    std::string offered;   // the EHLO reply's AUTH line
    // One entry for each line the client sends from AUTH on, so a LOGIN that runs to its end needs
    // three.
    Lines replies;         // to the AUTH exchange
    int status;            // kOpened or the exit status
    Lines commands;        // after EHLO
    // Left empty, it checks nothing, because only as many characters as it holds are compared.
    std::string screen;    // from the AUTH line on, before any error screen
};

// The rows fix how a failure maps to an exit status: a 5xx to the credentials is kAuthRefused, a
// 454 is kServerDeferred, and a missing offer, a line without a reply code or an unexpected
// challenge is kServerResponse. In the cancelled PLAIN row the 501 answers "*", not the
// credentials, so it does not count as a refusal.
const AuthCase kAuthCases[] = {
    {"PLAIN",
     Settings::AuthMechanism::kAuto,
     kPassword,
     "250 AUTH LOGIN PLAIN",
     {"235 2.7.0 Authentication successful"},
     kOpened,
     {"AUTH PLAIN AGpvQGV4YW1wbGUub3JnAHMzY3JldCBwYXNz"},
     "AUTH PLAIN (credentials hidden)\n235 2.7.0 Authentication successful"},
    {"LOGIN",
     Settings::AuthMechanism::kAuto,
     kPassword,
     "250 AUTH LOGIN",
     {"334 VXNlcm5hbWU6", "334 UGFzc3dvcmQ6", "235 ok"},
     kOpened,
     {"AUTH LOGIN", "am9AZXhhbXBsZS5vcmc=", "czNjcmV0IHBhc3M="},
     "AUTH LOGIN\n334 VXNlcm5hbWU6\n(hidden)\n334 UGFzc3dvcmQ6\n(hidden)\n235 ok"},
    {"XOAUTH2",
     Settings::AuthMechanism::kXoauth2,
     kToken,
     "250 AUTH PLAIN XOAUTH2",
     {"235 ok"},
     kOpened,
     {"AUTH XOAUTH2 dXNlcj1qb0BleGFtcGxlLm9yZwFhdXRoPUJlYXJlciB0b2suZW4BAQ=="},
     "AUTH XOAUTH2 (credentials hidden)\n235 ok"},
    {"XOAUTH2 error challenge: an empty line, then the final reply",
     Settings::AuthMechanism::kXoauth2,
     kToken,
     "250 AUTH XOAUTH2",
     {"334 eyJzdGF0dXMiOiI0MDAifQ==", "535 5.7.8 Username and Password not accepted"},
     exit_status::kAuthRefused,
     {"AUTH XOAUTH2 dXNlcj1qb0BleGFtcGxlLm9yZwFhdXRoPUJlYXJlciB0b2suZW4BAQ==", ""},
     "AUTH XOAUTH2 (credentials hidden)\n334 eyJzdGF0dXMiOiI0MDAifQ==\n\n"
     "535 5.7.8 Username and Password not accepted\n"
     "The server refused AUTH XOAUTH2 as jo@example.org: check $auth_user= and the secret\n"},
    {"OAUTHBEARER error challenge: Ctrl-A, then the final reply",
     Settings::AuthMechanism::kOauthBearer,
     kToken,
     "250 AUTH OAUTHBEARER",
     {"334 eyJzdGF0dXMiOiI0MDAifQ==", "535 no"},
     exit_status::kAuthRefused,
     {"AUTH OAUTHBEARER bixhPWpvQGV4YW1wbGUub3JnLAFhdXRoPUJlYXJlciB0b2suZW4BAQ==", "AQ=="},
     ""},
    {"535",
     Settings::AuthMechanism::kPlain,
     kPassword,
     "250 AUTH PLAIN",
     {"535 5.7.8 Authentication credentials invalid"},
     exit_status::kAuthRefused,
     {"AUTH PLAIN AGpvQGV4YW1wbGUub3JnAHMzY3JldCBwYXNz"},
     "AUTH PLAIN (credentials hidden)\n535 5.7.8 Authentication credentials invalid\n"
     "The server refused AUTH PLAIN as jo@example.org: check $auth_user= and the secret\n"},
    {"a LOGIN refused after the password",
     Settings::AuthMechanism::kLogin,
     kPassword,
     "250 AUTH LOGIN",
     {"334 VXNlcm5hbWU6", "334 UGFzc3dvcmQ6", "535 no"},
     exit_status::kAuthRefused,
     {"AUTH LOGIN", "am9AZXhhbXBsZS5vcmc=", "czNjcmV0IHBhc3M="},
     ""},
    {"another 5xx",
     Settings::AuthMechanism::kAuto,
     kPassword,
     "250 AUTH PLAIN",
     {"504 5.5.4 mechanism not supported"},
     exit_status::kAuthRefused,
     {"AUTH PLAIN AGpvQGV4YW1wbGUub3JnAHMzY3JldCBwYXNz"},
     ""},
    {"4xx: a later try",
     Settings::AuthMechanism::kAuto,
     kPassword,
     "250 AUTH PLAIN",
     {"454 4.7.0 Temporary authentication failure"},
     exit_status::kServerDeferred,
     {"AUTH PLAIN AGpvQGV4YW1wbGUub3JnAHMzY3JldCBwYXNz"},
     "AUTH PLAIN (credentials hidden)\n454 4.7.0 Temporary authentication failure\n"
     "The server could not check AUTH PLAIN as jo@example.org now: try again later\n"},
    {"no reply",
     Settings::AuthMechanism::kAuto,
     kPassword,
     "250 AUTH PLAIN",
     {"ok"},
     exit_status::kServerResponse,
     {"AUTH PLAIN AGpvQGV4YW1wbGUub3JnAHMzY3JldCBwYXNz"},
     ""},
    {"PLAIN answered with a challenge: cancelled",
     Settings::AuthMechanism::kAuto,
     kPassword,
     "250 AUTH PLAIN",
     {"334 ", "501 cancelled"},
     exit_status::kServerResponse,
     {"AUTH PLAIN AGpvQGV4YW1wbGUub3JnAHMzY3JldCBwYXNz", "*"},
     "AUTH PLAIN (credentials hidden)\n334 \n*\n501 cancelled\n"
     "The server asked for more than AUTH PLAIN as jo@example.org gives\n"},
    {"no AUTH offered",
     Settings::AuthMechanism::kAuto,
     kPassword,
     "250 8BITMIME",
     {},
     exit_status::kServerResponse,
     {},
     "The server offers no AUTH, which $auth_user= needs\n"},
    {"the mechanism asked for is not offered",
     Settings::AuthMechanism::kXoauth2,
     kToken,
     "250 AUTH PLAIN LOGIN",
     {},
     exit_status::kServerResponse,
     {},
     "The server offers AUTH PLAIN LOGIN, not XOAUTH2\n"},
    {"auto finds neither PLAIN nor LOGIN",
     Settings::AuthMechanism::kAuto,
     kPassword,
     "250 AUTH CRAM-MD5",
     {},
     exit_status::kServerResponse,
     {},
     "The server offers AUTH CRAM-MD5, not PLAIN or LOGIN\n"},
};

class AuthTest : public SmtpTest {
protected:
    // Over implicit TLS (the double's), so that the EHLO reply is the
    // one AUTH goes by.
    void StartCase() override {
        // The base runs first so that the values below have the last word. The table test calls
        // this again for each row, while the single tests set only what differs from it.
        SmtpTest::StartCase();
        settings.ehlo = true;
        settings.tls = Settings::TlsMode::kImplicit;
        settings.tlsName = "mail.example.org";
        settings.heloDomain = "pc.example";
        settings.authUser = kUser;
    }
};

// Each row runs a whole session opening, then checks the exit status, the lines sent and the
// screen, and last searches all output for the secret.
TEST_F(AuthTest, EachMechanismOnTheWireAndNoSecretShown) {
    for (const AuthCase& c : kAuthCases) {
        SCOPED_TRACE(c.name);
        StartCase();
        settings.auth = c.mechanism;
        // Secret is built from a copy, as the row is const and its text is needed again for the
        // search below.
        std::string secret = c.secret;
        authSecret = Secret(secret);
        // The greeting answers no command, so it is put straight into the input and not into the
        // served replies.
        serial.received = "220 ready\r\n";
        Serve({"250-mail.example.org\n" + c.offered});
        // Each call has to add to the script, not replace it, so that the replies follow the EHLO
        // reply in order.
        for (const std::string& reply : c.replies) Serve({reply});
        // The comma expression yields kOpened only if OpenSession returns; in the other rows
        // ExpectEnd supplies the status the run ended with.
        const int status =
            c.status == kOpened ? (OpenSession(), kOpened) : ExpectEnd([] { OpenSession(); });
        EXPECT_EQ(status, c.status);
        // An ASSERT, because begin() + 1 below is undefined on an empty vector.
        ASSERT_FALSE(commands.empty());
        // The first command is the EHLO, which the rows leave out.
        EXPECT_EQ(Lines(commands.begin() + 1, commands.end()), c.commands);
        const std::string screen = ScreenText();
        // The 1 skips the line end after the AUTH line: "250 AUTH LOGIN" has 14 characters, so the
        // comparison starts 15 after its beginning.
        const std::size_t from = screen.find(c.offered) + c.offered.size() + 1;
        EXPECT_EQ(screen.substr(from, c.screen.size()), c.screen);
        // The secret in every form the wire carried it: plain, and the
        // base64 of every line sent.
        std::vector<std::string> forms = {c.secret, EncodeBase64(c.secret)};
        for (const std::string& command : commands) {
            // In "AUTH PLAIN ..." the text after the last blank is the encoded part; in a line
            // without a blank, rfind gives npos, and adding 1 wraps to 0, which takes the whole
            // line. The limit leaves out lines that may be shown, such as "EHLO pc.example" with
            // 15 characters, and empty ones, which find would report everywhere. LOGIN's password
            // line has exactly 16 and is left out too, but the encoded secret already in forms
            // covers it.
            if (command.size() > 16) forms.push_back(command.substr(command.rfind(' ') + 1));
        }
        for (const std::string& form : forms) {
            EXPECT_EQ(screen.find(form), std::string::npos) << form;
            EXPECT_EQ(terminal.transcript.find(form), std::string::npos) << form;
            for (const std::string& line : systemLog.lines)
                EXPECT_EQ(line.find(form), std::string::npos) << form;
        }
        // authSecret outlives the row, so it is emptied before the next one.
        authSecret.Clear();
    }
}

// The name goes out as OAUTHBEARER's grammar wants it.
TEST_F(AuthTest, OauthBearerEscapesCommaAndEqualsInTheUserName) {
    settings.auth = Settings::AuthMechanism::kOauthBearer;
    // Holds both characters that need escaping: "," becomes "=2C" and "=" becomes "=3D", giving
    // "jo=2Cx=3Dy". Escaping "=" in a second pass after "," would spoil the "=2C" just written.
    settings.authUser = "jo,x=y";
    std::string secret = kToken;
    authSecret = Secret(secret);
    serial.received = "220 ready\r\n";
    // Two replies: the line feed inside the first only separates the lines of the EHLO reply, and
    // "235 ok" answers AUTH.
    Serve({"250-x\n250 AUTH OAUTHBEARER", "235 ok"});
    const SessionInfo info = OpenSession();
    EXPECT_EQ(info.authMechanism, "OAUTHBEARER");
    EXPECT_EQ(commands.back(), "AUTH OAUTHBEARER bixhPWpvPTJDeD0zRHksAWF1dGg9QmVhcmVyIHRvay5lbgEB");
    authSecret.Clear();
}

// In the clear only with $auth_plaintext=on.
TEST_F(AuthTest, InTheClearOnlyWhenAllowed) {
    settings.tls = Settings::TlsMode::kOff;
    // Needed because the fixture's TLS is switched off here, so the credentials go out
    // unencrypted.
    settings.authPlaintext = true;
    std::string secret = kPassword;
    authSecret = Secret(secret);
    serial.received = "220 ready\r\n";
    Serve({"250-x\n250 AUTH PLAIN", "235 ok"});
    EXPECT_EQ(OpenSession().authMechanism, "PLAIN");
    // Shows that the session really ran without TLS: the double was not called at all.
    EXPECT_TRUE(tls.calls.empty());
    authSecret.Clear();
}

}   // namespace
