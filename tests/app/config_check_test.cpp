#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/config_check.h"
#include "app/config_keys.h"
#include "app/run.h"
#include "base/fatal_error.h"
#include "platform/terminal/keyboard.h"
#include "support/fake_host.h"

namespace {

class ConfigCheckTest : public HostTest {};

TEST(KeyLineFault, NamesTheKeyAndWhatHidesIt) {
    struct Case {
        const char* line;
        const char* fault;   // "" for a line that is read, or another program's
    };
    const Case kCases[] = {
        {"$lnik=tcp:mail.example.org:25", "$lnik is no key of spoolsend; the line is ignored"},
        {"$link = tcp:mail.example.org:25",
         "$link has a blank before \"=\"; the line is ignored (write $link= at the start of "
         "the line)"},
        {"$Link\t=x",
         "$Link has a blank before \"=\"; the line is ignored (write $link= at "
         "the start of the line)"},
        {"host = mail",
         "host has a blank before \"=\"; the line is ignored (write host= at the "
         "start of the line)"},
        {"  $tls=starttls",
         "$tls has a blank before it; the line is ignored (write $tls= at "
         "the start of the line)"},
        {"$link tcp:mail:25",
         "$link has no \"=\" after it; the line is ignored (write $link= "
         "at the start of the line)"},
        {"$ link=x", "$ is no key of spoolsend; the line is ignored"},
        {"$version=1", "$version is no key of spoolsend; the line is ignored"},
        // Read as written, in any case.
        {"$link=tcp:mail.example.org:25", ""},
        {"$LINK=tcp:mail.example.org:25", ""},
        {"$pipelining=off", ""},
        {"$auth_plaintext=on", ""},
        {"HELO=on", ""},
        {"color 14,1", ""},
        {"statusline on", ""},
        // The DOS TCP/IP package's own lines, comments and empty lines.
        {"my_ip = bootp", ""},
        {"nameserver=10.0.0.1", ""},
        {"# $lnik=tcp:x:25", ""},
        {"", ""},
        {"   ", ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(KeyLineFault(c.line), c.fault);
    }
}

// Every key the readers use is one the check knows, so no key that works
// is ever warned about.
TEST(KeyLineFault, KnowsEveryKeyOfTheTable) {
    for (const char* key : config_key::kAllKeys) {
        SCOPED_TRACE(key);
        EXPECT_EQ(KeyLineFault(std::string(key) + "1"), "");
    }
}

TEST_F(ConfigCheckTest, EachRowNamesTheFileAndTheLine) {
    WriteFile("wattcp.cfg", "my_ip=bootp\r\n$lnik=tcp:x:25\nhost=mail\r\n\r\n$link =tcp:y:25\r\n");
    const std::vector<std::string> rows = WarnAboutKeyLines();
    const std::vector<std::string> expected = {
        "Warning in wattcp.cfg, line 2: $lnik is no key of spoolsend; the line is ignored",
        "Warning in wattcp.cfg, line 5: $link has a blank before \"=\"; the line is ignored "
        "(write $link= at the start of the line)"};
    EXPECT_EQ(rows, expected);
    EXPECT_EQ(terminal.Screen(), expected[0] + "\n" + expected[1] + "\n");
}

// The run goes on to the default link, and the log has the rows after its
// start line.
TEST_F(ConfigCheckTest, TheRunGoesOnAndLogsTheRows) {
    keyboard.keys = {kCtrlB};   // ends the run at the greeting
    WriteFile("wattcp.cfg", "$lnik=tcp:x:25\r\n");
    EXPECT_EQ(ExpectEnd([] { RunSpoolsend(""); }), exit_status::kLinkError);
    ASSERT_GE(systemLog.lines.size(), 2U);
    EXPECT_EQ(systemLog.lines[0].rfind("start: ", 0), 0U);
    EXPECT_EQ(systemLog.lines[1],
              "Warning in wattcp.cfg, line 1: $lnik is no key of spoolsend; the line is ignored");
}

}   // namespace
