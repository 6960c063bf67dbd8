/*
 * Checks how the start-up turns the command tail, the configuration file and the version file into
 * the shared settings object. Most tests are tables whose rows each start a new case, run the
 * reads in the order of a real run through ReadAll, and compare the resulting fields or the error
 * raised. The text helpers underneath, DecodeConfigValue and BracketNumericHost, get tables of
 * their own without the fixture, and GetConfigValue is called directly where a single lookup is
 * the point.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/config_file.h"
#include "app/read_settings.h"
#include "base/failure.h"
#include "base/text.h"
#include "support/fake_host.h"

namespace {

using namespace std::string_literals;

class SettingsTest : public HostTest {
protected:
    // The start-up reads in the order of the run.
    void ReadAll(const std::string& tail, const std::string& config) {
        // The default file is written even when the tail names another one, so a test can tell
        // which of the two was read.
        WriteFile("WATTCP.CFG", config);
        ReadVersionFile();
        // Has to come before the lookups below: the tail may name the configuration file they
        // read.
        ReadCommandLine(tail);
        ReadComInt();
        ReadRemainingSettings();
    }
};

// The host is completed with the domain list, and the address with the host: host=mail and
// example.org give mail.example.org and then "@mail.example.org". With neither key the joining dot
// is left alone, hence "." and "@.". The address is lowered while the host keeps its case. A "#"
// cuts the line before quotes and brace codes are decoded, so "mail#x" in quotes shrinks to mail
// and is completed to "mail.", while {35} still yields a "#". For HELO, on and off are keywords in
// lower case; ON and OFF are taken as names.
TEST_F(SettingsTest, AddressHostAndHelo) {
    struct Case {
        const char* name;
        const char* tail;
        std::string config;
        const char* userAddress;
        const char* host;
        const char* heloDomain;
    };
    const Case kCases[] = {
        {"no configuration lines", "", "", "@.", ".", ""},
        {"only foreign lines", "", "my_ip=bootp\r\nnameserver=10.0.0.1\r\n", "@.", ".", ""},
        {"host completed", "", "host=mail\r\ndomainslist=example.org\r\n", "@mail.example.org",
         "mail.example.org", "example.org"},
        {"domain list with dot", "", "host=mail\r\ndomainslist=.example.org\r\n",
         "@mail.example.org", "mail.example.org", ".example.org"},
        {"host with a dot kept", "", "host=mail.other.net\r\ndomainslist=example.org\r\n",
         "@mail.other.net", "mail.other.net", "example.org"},
        {"no host key", "", "domainslist=example.org\r\n", "@example.org", "example.org",
         "example.org"},
        {"no host key, user completed", "", "popuser=jo\r\ndomainslist=example.org\r\n",
         "jo@example.org", "example.org", "example.org"},
        {"no host key, dotted domain", "", "popuser=jo\r\ndomainslist=.example.org\r\n",
         "jo@example.org", "example.org", ".example.org"},
        {"popserver over host", "", "host=h1\r\npopserver=p1.x\r\n", "@p1.x", "p1.x", ""},
        {"popuser over userid", "", "userid=U@a.b\r\npopuser=P@c.d\r\n", "p@c.d", ".", ""},
        {"userid completed", "", "userid=Joe\r\nhost=Mail.X.org\r\n", "joe@mail.x.org",
         "Mail.X.org", ""},
        {"command line over both", "joe@192.168.1.5", "popuser=p@q.r\r\nuserid=u@v.w\r\n",
         "joe@[192.168.1.5]", ".", ""},
        {"command line trimmed", "  Joe@Example.ORG  ", "", "joe@example.org", ".", ""},
        {"numeric domain of popuser", "", "popuser=a@10.0.0.x\r\n", "a@[10.0.0.x]", ".", ""},
        {"two dots are not numeric", "", "popuser=a@1.2.3\r\n", "a@1.2.3", ".", ""},
        {"HELO off", "", "domainslist=d.org\r\nHELO=off\r\n", "@d.org", "d.org", ""},
        {"HELO on", "", "domainslist=d.org\r\nhelo=on\r\n", "@d.org", "d.org", "d.org"},
        {"HELO ON is a name", "", "domainslist=d.org\r\nHELO=ON\r\n", "@d.org", "d.org", "ON"},
        {"HELO OFF is a name", "", "HELO=OFF\r\n", "@.", ".", "OFF"},
        {"HELO empty", "", "domainslist=d.org\r\nHELO=\r\n", "@d.org", "d.org", "d.org"},
        {"HELO on, no domain", "", "HELO=on\r\n", "@.", ".", ""},
        {"HELO names a domain", "", "HELO=relay.d.org\r\n", "@.", ".", "relay.d.org"},
        {"first line wins", "", "host=first.a\r\nhost=second.b\r\n", "@first.a", "first.a", ""},
        {"key in any case", "", "HOST=Mail.X\r\n", "@mail.x", "Mail.X", ""},
        {"blank before the key", "", " host=a.b\r\n", "@.", ".", ""},
        {"blank before =", "", "host =a.b\r\n", "@.", ".", ""},
        {"# cuts", "", "host=mail.x.org   # our relay\r\n", "@mail.x.org", "mail.x.org", ""},
        {"# cuts inside quotes", "", "host=\"mail#x\"\r\n", "@mail.", "mail.", ""},
        {"brace code keeps #", "", "host=x{35}y.org\r\n", "@x#y.org", "x#y.org", ""},
        {"LF-only file", "", "host=mail\ndomainslist=example.org\n", "@mail.example.org",
         "mail.example.org", "example.org"},
        {"CR-only file", "", "host=mail\rdomainslist=example.org\r", "@mail.example.org",
         "mail.example.org", "example.org"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        StartCase();
        ReadAll(c.tail, c.config);
        EXPECT_EQ(settings.userAddress, c.userAddress);
        EXPECT_EQ(settings.host, c.host);
        EXPECT_EQ(settings.heloDomain, c.heloDomain);
    }
}

// A number is read as far as its digits go, and text without any counts as 0: 2.5 gives 2, yes
// gives 0. $com_int is hexadecimal without a prefix, so 60 is 96, 1fz is 31, and 0x60 stops at the
// x and gives 0. The three flags that default to 1 keep that default when the key is missing or,
// as $msg_from= shows, empty; $msg_from=no turns the flag to 0.
TEST_F(SettingsTest, NumbersAndFlags) {
    struct Case {
        const char* config;
        std::int16_t com_int, sockdelay, keepBuf, msg_from, msg_date, cc_ignore;
    };
    const Case kCases[] = {
        {"", 0, 0, 0, 1, 1, 1},
        {"keepBuf=yes", 0, 0, 0, 1, 1, 1},
        {"keepBuf=1", 0, 0, 1, 1, 1, 1},
        {"KEEPBUF=-1", 0, 0, -1, 1, 1, 1},
        {"$com_int=60", 96, 0, 0, 1, 1, 1},
        {"$com_int=0x60", 0, 0, 0, 1, 1, 1},
        {"$com_int=1fz", 31, 0, 0, 1, 1, 1},
        {"$com_int=", 0, 0, 0, 1, 1, 1},
        {"sockdelay=30", 0, 30, 0, 1, 1, 1},
        {"sockdelay=2.5 # seconds", 0, 2, 0, 1, 1, 1},
        {"sockdelay=-5", 0, -5, 0, 1, 1, 1},
        {"$msg_from=no", 0, 0, 0, 0, 1, 1},
        {"$msg_from=", 0, 0, 0, 1, 1, 1},
        {"$msg_date=0\r\n$cc_ignore=0", 0, 0, 0, 1, 0, 0},
        {"$cc_ignore=2", 0, 0, 0, 1, 1, 2},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.config);
        StartCase();
        ReadAll("", c.config);
        EXPECT_EQ(settings.com_int, c.com_int);
        EXPECT_EQ(settings.sockdelay, c.sockdelay);
        EXPECT_EQ(settings.keepBuf, c.keepBuf);
        EXPECT_EQ(settings.msg_from, c.msg_from);
        EXPECT_EQ(settings.msg_date, c.msg_date);
        EXPECT_EQ(settings.cc_ignore, c.cc_ignore);
    }
}

// A value that cannot be right ends the start-up with a configuration error
// that names the key: bytes that would split a command or a header line, a
// number out of range, a link of no known form.
TEST_F(SettingsTest, SettingsThatCannotBeRightNameTheirKey) {
    struct Case {
        const char* tail;
        std::string config;
        std::string message;
    };
    const std::string links = " (tcp:HOST:PORT, HOST:PORT, serial:DEVICE, exec:COMMAND)";
    const std::string inConfig = "Configuration error in wattcp.cfg: ";
    // Shared ending of the rows about line-breaking bytes. Brace codes are decoded after the file
    // has been split into lines, so {13} or {10} can put a real CR or LF inside a value.
    const std::string breaks =
        "holds a CR, LF or NUL byte, which cannot go into a line sent to the server";
    const Case kCases[] = {
        {"", "HELO=pc{13}.example.org\r\n", "HELO= "},
        {"", "popuser=jo{13}{10}RCPT TO:<x@y>\r\n", "popuser= "},
        {"", "userid=jo{0}\r\n", "userid= "},
        {"", "popserver=a{10}b\r\n", "popserver= "},
        {"", "host=a{13}b\r\n", "host= "},
        {"", "domainslist=a{0}b\r\n", "domainslist= "},
        {"", "x-mailer=a{13}{10}Bcc: x@y\r\n", "x-mailer= "},
        {"jo@a\rRCPT", "", "the sender on the command line "},
        {"", "$link=bogus\r\n", "$link= 'bogus' is no known link" + links},
        {"", "$link=tcp:host:99999\r\n", "$link= 'tcp:host:99999' is no known link" + links},
        {"", "sockdelay=3600\r\n",
         "sockdelay= value 3600 is out of the range -1800 to 1800 seconds"},
        {"", "sockdelay=-1801\r\n",
         "sockdelay= value -1801 is out of the range -1800 to 1800 seconds"},
        {"", "sockdelay=1e9\r\n", "sockdelay= value 1e9 is out of the range -1800 to 1800 seconds"},
        {"", "keepBuf=99999\r\n", "keepBuf= value 99999 is out of the range -32768 to 32767"},
        {"", "$msg_from=40000\r\n", "$msg_from= value 40000 is out of the range -32768 to 32767"},
        {"", "$cc_ignore=-40000\r\n",
         "$cc_ignore= value -40000 is out of the range -32768 to 32767"},
        {"", "$com_int=8000\r\n", "$com_int= value 8000 is out of the range 0 to 7fff"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.config + c.tail);
        StartCase();
        // The sender comes from the command line, so its message names no file; the messages for
        // keys do.
        std::string message =
            StartsWith(c.message, "the sender") ? "Configuration error: " : inConfig;
        message += c.message;
        // A trailing blank in the row's message marks it as one of the line-breaking cases, and
        // the shared ending is added. A new row with a full message must therefore not end in a
        // blank.
        if (message.back() == ' ') message += breaks;
        try {
            ReadAll(c.tail, c.config);
            // Records the failure without leaving the loop, so the remaining rows still run. An
            // exception of another type is not caught here and fails the test.
            ADD_FAILURE() << "accepted";
        } catch (const ConfigurationError& error) {
            EXPECT_EQ(std::string(error.what()), message);
        }
    }
}

// Both ends of a range belong to it: one step further, -1801 or hexadecimal 8000, is refused in
// the table above. The exec: link has no check of its own; it passes by not raising an error.
TEST_F(SettingsTest, ValuesAtTheirLimitsAreAccepted) {
    ReadAll("", "sockdelay=-1800\r\nkeepBuf=32767\r\n$com_int=7fff\r\n$link=exec:cat\r\n");
    EXPECT_EQ(settings.sockdelay, -1800);
    EXPECT_EQ(settings.keepBuf, 32767);
    EXPECT_EQ(settings.com_int, 0x7fff);
}

// Inside braces any character that is not a digit ends a number, even a quote, and a missing
// number counts as 0: {65,} gives A and NUL, and a lone quote between braces gives two NULs.
// Without the closing brace a number already begun is still taken, but nothing is added after a
// trailing separator, so {65, gives just A. Outside braces quotes are dropped.
TEST(DecodeConfigValue, QuotesAndBraceCodes) {
    struct Case {
        const char* text;
        // A std::string with the s literals, because a plain C string would end at the first NUL
        // and hide the bytes that {} produces.
        std::string decoded;
    };
    const Case kCases[] = {
        {"{13,10}", "\r\n"}, {"{64}", "@"},      {"{65,66", "AB"},
        {"{65x66}", "AB"},   {"{}", "\0"s},      {"{65,}", "A\0"s},
        {"{65,", "A"},       {"{65x", "A"},      {"x{35}y", "x#y"},
        {"{65 66}z", "ABz"}, {"{", "\0"s},       {"a{255}", "a\xff"},
        {"\"a b\"", "a b"},  {"a\"\"b", "ab"},   {"{\"}", "\0\0"s},
        {"{65}{66}", "AB"},  {"plain", "plain"}, {"", ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Visible(DecodeConfigValue(c.text)), Visible(c.decoded));
    }
    EXPECT_THROW(DecodeConfigValue("{256}"), UnexpectedError);
    // Twenty digits exceed even a 64-bit integer; the overflow has to end in the same error as
    // 256, not in a wrapped value.
    EXPECT_THROW(DecodeConfigValue("{65,99999999999999999999}"), UnexpectedError);
}

// What counts is exactly three dots with nothing but digits, or nothing at all, between the start
// and the last dot. The part after the last dot is not looked at, so 10.0.0.x and "1.2.3." get
// brackets, while 1.2.a.4 does not.
TEST(BracketNumericHost, ThreeDotsOverNumbers) {
    struct Case {
        const char* text;
        const char* result;
    };
    const Case kCases[] = {
        {"192.168.1.5", "[192.168.1.5]"},
        {"10.0.0.x", "[10.0.0.x]"},
        {"...", "[...]"},
        {"1.2.3", "1.2.3"},
        {"", ""},
        {"mail.a.b.c", "mail.a.b.c"},
        {"1.2.a.4", "1.2.a.4"},
        {"1.2.3.", "[1.2.3.]"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        std::string text = c.text;
        BracketNumericHost(text);
        EXPECT_EQ(text, c.result);
    }
}

TEST_F(SettingsTest, BraceCodeAboveTwoFiftyFiveIsUnexpected) {
    WriteFile("WATTCP.CFG", "host={256}\r\n");
    EXPECT_THROW(GetConfigValue("host="), UnexpectedError);
}

// Nothing may be cached between lookups: the second value appears without any new start-up read.
// An absent key gives an empty string, the same as a key with no value.
TEST_F(SettingsTest, EveryLookupReadsTheFileAnew) {
    WriteFile("wattcp.cfg", "ka9q=/nos\r\n");
    EXPECT_EQ(GetConfigValue("ka9q="), "/nos");
    WriteFile("wattcp.cfg", "ka9q=/other\r\n");
    EXPECT_EQ(GetConfigValue("KA9Q="), "/other");
    EXPECT_EQ(GetConfigValue("absent="), "");
}

// A tail without "@" is taken as a file name here, where the tails with one became the sender. The
// name is trimmed and kept twice, in upper case and as typed. The file on disk is alt.cfg, so
// finding it as ALT.CFG depends on a lookup that ignores case.
TEST_F(SettingsTest, ConfigurationFileFromTheCommandLine) {
    WriteFile("alt.cfg", "host=alt.example\r\n$link=tcp:127.0.0.1:2525\r\n");
    ReadAll(" Alt.cfg ", "host=default.example\r\n");
    EXPECT_EQ(settings.configFile, "ALT.CFG");
    EXPECT_EQ(settings.configFileAsTyped, "Alt.cfg");
    EXPECT_EQ(settings.host, "alt.example");
    EXPECT_EQ(settings.link, "tcp:127.0.0.1:2525");
}

// No such file is the user's to fix, named as typed; a file that is there
// but cannot be opened stays unexpected.
TEST_F(SettingsTest, MissingConfigurationFileIsAConfigurationError) {
    ReadCommandLine("None.cfg");
    try {
        // Naming the missing file raises nothing yet; the error comes with the first lookup that
        // needs it.
        ReadComInt();
        FAIL() << "no error raised";
    } catch (const ConfigurationError& error) {
        // rfind with position 0 compares just the beginning, since the directory after the "/"
        // differs from one test run to the next.
        EXPECT_EQ(std::string(error.what())
                      .rfind("Configuration error: no configuration file "
                             "None.cfg in /",
                             0),
                  0u)
            << error.what();
    }
}

// The first line of the version file is the default, with or without a line end, and a non-empty
// x-mailer= key replaces it. No version file is no error and leaves the value empty.
TEST_F(SettingsTest, XMailerFromVersionFileOrKey) {
    struct Case {
        const char* name;
        const char* version;
        bool versionExists;
        const char* config;
        const char* xMailer;
    };
    const Case kCases[] = {
        {"version file", "spoolsend 1.0\r\nsecond\r\n", true, "", "spoolsend 1.0"},
        {"version file without line end", "spoolsend 1.0", true, "", "spoolsend 1.0"},
        {"empty version file", "", true, "", ""},
        {"no version file", "", false, "", ""},
        {"key overrides", "spoolsend 1.0\r\n", true, "x-mailer=Mine 2\r\n", "Mine 2"},
        {"empty key keeps the file", "spoolsend 1.0\r\n", true, "X-Mailer=\r\n", "spoolsend 1.0"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // Must also clear the files of the row before, or the row without a version file would
        // find an old $VERSION.
        StartCase();
        if (c.versionExists) WriteFile("$VERSION", c.version);
        ReadAll("", c.config);
        EXPECT_EQ(settings.xMailer, c.xMailer);
    }
}

}   // namespace
