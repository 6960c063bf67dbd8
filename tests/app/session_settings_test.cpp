// The session's keys: their words in any case, the pin normalised, the TLS
// name taken from a tcp: link, EHLO mode derived, and every value or
// combination that cannot be right ending the start-up with a
// configuration error that names its key.
#include <gtest/gtest.h>

#include <string>

#include "app/read_settings.h"
#include "base/failure.h"
#include "base/settings.h"
#include "support/fake_host.h"

namespace {

using Tls = Settings::TlsMode;
using Mechanism = Settings::AuthMechanism;

class SessionSettingsTest : public HostTest {
protected:
    // Runs the three readers in a fixed order over one wattcp.cfg. The command line is empty, so a
    // row's result rests on its config text. A ConfigurationError passes through to the caller,
    // which the table of refused settings relies on.
    void ReadAll(const std::string& config) {
        WriteFile("wattcp.cfg", config);
        ReadCommandLine("");
        ReadComInt();
        ReadRemainingSettings();
    }
};

// The normalised form: 32 bytes as 64 lower-case hex digits without colons.
const std::string kPin = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
// The same 32 bytes in mixed case, so the result equals kPin just when the colons are dropped and
// the letters lowered.
const std::string kPinWithColons =
    "01:23:45:67:89:AB:CD:EF:01:23:45:67:89:ab:cd:ef:01:23:45:67:89:ab:cd:ef:01:23:45:67:89:ab:"
    "cd:ef";

TEST_F(SessionSettingsTest, ValuesAreReadAndDerived) {
    struct Case {
        const char* name;
        std::string config;
        Tls tls;
        // The host name expected: $tls_name first, then the link's host without its port, then
        // localhost when neither is set. A link without a prefix, smtp.example.org:465, counts as
        // a tcp: one.
        const char* tlsName;
        std::string tlsPin;
        // Empty without $tls_ca and also for $tls_ca=System, so the word is not taken for a file
        // name.
        const char* tlsCa;
        // True just for $ehlo=on; the TLS and AUTH rows leave it false although they use EHLO.
        bool ehloAsked;
        // The mode derived: true when $ehlo=on, TLS or $auth_user is set. The row with
        // $auth_plaintext=on has no TLS and still gets EHLO, since a server announces AUTH in its
        // EHLO reply.
        bool ehlo;
        const char* authUser;
        Mechanism auth;
        bool authPlaintext;
    };
    // Keys as well as words match in any case, as $LINK and CMD: show. In the last row the second
    // $tls= holds a word that would be refused on its own, yet the row passes: a repeated key's
    // value is not judged.
    const Case kCases[] = {
        {"none of the keys", "", Tls::kOff, "localhost", "", "", false, false, "", Mechanism::kAuto,
         false},
        {"starttls, name from the tcp: link",
         "$link=tcp:smtp.example.org:587\r\n$tls=starttls\r\n$auth_user=jo\r\n"
         "$auth_secret=file:pw\r\n",
         Tls::kStartTls, "smtp.example.org", "", "", false, true, "jo", Mechanism::kAuto, false},
        {"implicit, words in any case, CA file",
         "$LINK=smtp.example.org:465\r\n$TLS=Implicit\r\n$tls_ca=ca.pem\r\n$Auth=LOGIN\r\n"
         "$auth_user=jo@example.org\r\n$auth_secret=CMD:pass show mail\r\n",
         Tls::kImplicit, "smtp.example.org", "", "ca.pem", false, true, "jo@example.org",
         Mechanism::kLogin, false},
        {"pin with colons, name over an exec: link",
         "$link=exec:ssh relay nc localhost 25\r\n$tls=starttls\r\n$tls_name=relay.example.org\r\n"
         "$tls_pin=" +
             kPinWithColons + "\r\n",
         Tls::kStartTls, "relay.example.org", kPin, "", false, true, "", Mechanism::kAuto, false},
        {"the name given wins over the link's",
         "$link=tcp:10.0.0.5:587\r\n$tls=starttls\r\n$tls_name=mail.example.org\r\n",
         Tls::kStartTls, "mail.example.org", "", "", false, true, "", Mechanism::kAuto, false},
        {"system trust by name", "$tls=starttls\r\n$tls_ca=System\r\n", Tls::kStartTls, "localhost",
         "", "", false, true, "", Mechanism::kAuto, false},
        {"EHLO alone", "$ehlo=on\r\n", Tls::kOff, "localhost", "", "", true, true, "",
         Mechanism::kAuto, false},
        {"EHLO off written out", "$ehlo=off\r\n$tls=off\r\n", Tls::kOff, "localhost", "", "", false,
         false, "", Mechanism::kAuto, false},
        {"AUTH in the clear when allowed",
         "$auth_user=jo\r\n$auth_secret=file:pw\r\n$auth_plaintext=on\r\n$auth=xoauth2\r\n",
         Tls::kOff, "localhost", "", "", false, true, "jo", Mechanism::kXoauth2, true},
        {"OAUTHBEARER from a file",
         "$tls=implicit\r\n$auth_user=jo\r\n$auth_secret=file:token\r\n$auth=oauthbearer\r\n",
         Tls::kImplicit, "localhost", "", "", false, true, "jo", Mechanism::kOauthBearer, false},
        {"first line wins", "$tls=starttls\r\n$tls=bogus\r\n", Tls::kStartTls, "localhost", "", "",
         false, true, "", Mechanism::kAuto, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // Starts each row afresh, so that one row's settings do not carry over into the next.
        StartCase();
        // $tls_ca is checked while the settings are read, so the file must be there before
        // ReadAll. A default entry is enough for it to be accepted.
        secrets.files["ca.pem"] = {};
        ReadAll(c.config);
        EXPECT_EQ(settings.tls, c.tls);
        EXPECT_EQ(settings.tlsName, c.tlsName);
        EXPECT_EQ(settings.tlsPin, c.tlsPin);
        EXPECT_EQ(settings.tlsCa, c.tlsCa);
        EXPECT_EQ(settings.ehloAsked, c.ehloAsked);
        EXPECT_EQ(settings.ehlo, c.ehlo);
        EXPECT_EQ(settings.authUser, c.authUser);
        EXPECT_EQ(settings.auth, c.auth);
        EXPECT_EQ(settings.authPlaintext, c.authPlaintext);
        // The settings never read the secret itself: the run does.
        EXPECT_TRUE(secrets.commandsRun.empty());
    }
}

TEST_F(SessionSettingsTest, PipeliningIsOnUnlessSwitchedOff) {
    // The default is the opposite of $ehlo's: on when the key is absent.
    const struct {
        const char* config;
        bool pipelining;
    } kCases[] = {{"", true}, {"$pipelining=on\r\n", true}, {"$pipelining=OFF\r\n", false}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.config);
        StartCase();
        ReadAll(c.config);
        EXPECT_EQ(settings.pipelining, c.pipelining);
    }
}

TEST_F(SessionSettingsTest, SettingsThatCannotBeRightNameTheirKey) {
    struct Case {
        std::string config;
        std::string message;   // after "Configuration error in wattcp.cfg: "
    };
    // A valid secret and a valid TLS user, added so that a row fails for the one thing it is
    // about. tlsUser alone is itself a refused row, as it lacks the secret.
    const std::string secret = "$auth_secret=file:pw\r\n";
    const std::string tlsUser = "$tls=starttls\r\n$auth_user=jo\r\n";
    // The pin's length and digits fail apart: kPin plus 00 has 66 digits, while kPin.substr(1)
    // plus g has the right 64 characters but one that is no hex digit. {13}{10} and {0} in a value
    // stand for those bytes, so a line break can arrive inside a value without ending its line.
    // The messages for $auth_secret= leave out the value, unlike those for $tls= or $tls_pin=, so
    // a password typed there is not shown.
    const Case kCases[] = {
        {"$tls=yes\r\n", "$tls= value 'yes' is none of off, starttls, implicit"},
        {"$tls=start tls\r\n", "$tls= value 'start tls' is none of off, starttls, implicit"},
        {"$ehlo=1\r\n", "$ehlo= value '1' is none of off, on"},
        {"$pipelining=no\r\n", "$pipelining= value 'no' is none of on, off"},
        {"$auth_plaintext=yes\r\n", "$auth_plaintext= value 'yes' is none of off, on"},
        {tlsUser + secret + "$auth=cram-md5\r\n",
         "$auth= value 'cram-md5' is none of auto, plain, login, xoauth2, oauthbearer"},
        {"$tls_pin=0123\r\n",
         "$tls_pin= value '0123' is no SHA-256 fingerprint (64 hex digits, colons allowed)"},
        {"$tls_pin=" + kPin + "00\r\n", "$tls_pin= value '" + kPin +
                                            "00' is no SHA-256 fingerprint (64 hex digits, "
                                            "colons allowed)"},
        {"$tls_pin=" + kPin.substr(1) + "g\r\n", "$tls_pin= value '" + kPin.substr(1) +
                                                     "g' is no SHA-256 fingerprint (64 hex "
                                                     "digits, colons allowed)"},
        {"$tls=starttls\r\n$tls_ca=missing.pem\r\n",
         "$tls_ca= file missing.pem cannot be read: No such file or directory"},
        {"$tls=starttls\r\n$tls_ca=fifo\r\n", "$tls_ca= file fifo is a FIFO, not a PEM file"},
        {"$tls=starttls\r\n$tls_ca=ca.pem\r\n$tls_pin=" + kPin + "\r\n",
         "$tls_pin= and $tls_ca= are both set: a pin accepts exactly one certificate and no "
         "chain is checked"},
        {"$link=exec:ssh relay nc localhost 25\r\n$tls=starttls\r\n",
         "$tls_name= is needed with TLS over an exec: or serial: link: the host name the "
         "server's certificate must carry"},
        {"$link=serial:/dev/ttyS0\r\n$tls=implicit\r\n",
         "$tls_name= is needed with TLS over an exec: or serial: link: the host name the "
         "server's certificate must carry"},
        {"$tls_name=a{13}{10}b\r\n",
         "$tls_name= holds a CR, LF or NUL byte, which cannot go into a line sent to the server"},
        {"$tls=starttls\r\n$auth_user=jo{0}x\r\n" + secret,
         "$auth_user= holds a CR, LF or NUL byte, which cannot go into a line sent to the server"},
        {tlsUser, "$auth_secret= is needed with $auth_user=: the password or token"},
        {"$tls=starttls\r\n" + secret, "$auth_user= is needed with $auth_secret="},
        {"$tls=starttls\r\n$auth=plain\r\n", "$auth_user= is needed with $auth="},
        {tlsUser + "$auth_secret=pw\r\n", "$auth_secret= must be file:PATH or cmd:COMMAND"},
        {tlsUser + "$auth_secret=file:\r\n", "$auth_secret= must be file:PATH or cmd:COMMAND"},
        {tlsUser + "$auth_secret=cmd:   \r\n", "$auth_secret= must be file:PATH or cmd:COMMAND"},
        {"$auth_user=jo\r\n" + secret,
         "$auth_user= is set without TLS: the credentials would go in the clear (set "
         "$tls=starttls or implicit, or $auth_plaintext=on)"},
        {"$tls=off\r\n$auth_user=jo\r\n$auth_plaintext=off\r\n" + secret,
         "$auth_user= is set without TLS: the credentials would go in the clear (set "
         "$tls=starttls or implicit, or $auth_plaintext=on)"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.config);
        StartCase();
        // missing.pem gets no entry, which gives its row the message No such file or directory.
        secrets.files["ca.pem"] = {};
        // The last field is the wording the message repeats: file fifo is a FIFO.
        secrets.files["fifo"] = {NamedFile::Kind::kNotRegular, true, 0600, "", "a FIFO"};
        // Just ConfigurationError is caught; another type of exception escapes and googletest
        // fails the test.
        try {
            ReadAll(c.config);
            ADD_FAILURE() << "accepted";
        } catch (const ConfigurationError& error) {
            // The whole text is compared, prefix included, so rewording a message means changing
            // its row here.
            EXPECT_EQ(std::string(error.what()), "Configuration error in wattcp.cfg: " + c.message);
        }
    }
}

}   // namespace
