// The listing through the doubles: the link stays untouched, the system log
// gets nothing (not even for a configuration error that ends the listing),
// a locked job is told as locked without a lock of the listing's own, and
// the rows follow the run's search order.
#include <gtest/gtest.h>

#include <string>

#include "app/list_spool.h"
#include "base/failure.h"
#include "base/fatal_error.h"
#include "console/error_screen.h"
#include "smtp/smtp_fixture.h"

namespace {

class ListSpoolTest : public SmtpTest {
protected:
    // The rows after the head (where and how a run would send) and the
    // empty row that ends it.
    std::string ItemRows() const {
        const std::string screen = ScreenText();
        const std::size_t end = screen.find("\n\n");
        return end == std::string::npos ? screen : screen.substr(end + 2);
    }
};

TEST_F(ListSpoolTest, ShowsTheQueueWithoutTheLinkTheLogOrALock) {
    WriteFile("wattcp.cfg", "popuser=me@example.org\r\nka9q=nos\r\n");
    WriteFile("nos/mqueue/7.txt", "To: ann@x\r\n\r\ntext\r\n");
    WriteFile("nos/mqueue/7.wrk", "origin\r\njo@a\r\nann@x\r\n");
    WriteFile("nos/mqueue/7.lck", "");
    EXPECT_EQ(ListSpool(""), 0);
    EXPECT_EQ(
        ScreenText(),
        "link            tcp:localhost:25\n"
        "HELO domain     none\n"
        "default sender  me@example.org\n"
        "TLS             off\n"
        "AUTH user       none\n"
        "\n"
        "7.txt  19 bytes  KA9Q job\n    passed over: locked\n1 item, 19 bytes, 1 passed over");
    EXPECT_EQ(serial.sent, "");
    EXPECT_EQ(systemLog.lines, std::vector<std::string>{});
    EXPECT_EQ(ReadFile("nos/mqueue/7.lck"), "");   // another program's lock, left as it was

    StartCase();
    WriteFile("wattcp.cfg", "$link=nonsense:x\r\n");
    keyboard.keys = {'x'};
    // As main ends it: the error screen of a configuration error.
    EXPECT_EQ(ExpectEnd([] {
                  try {
                      ListSpool("");
                  } catch (const ConfigurationError& error) {
                      OnConfigurationError(error.what());
                  }
              }),
              exit_status::kConfiguration);
    EXPECT_EQ(serial.sent, "");
    EXPECT_EQ(systemLog.lines, std::vector<std::string>{});
}

// EHLO needs a domain where HELO names none: the head shows the one the
// run sends, the sender's domain.
TEST_F(ListSpoolTest, TheHeadNamesTheDomainEhloSends) {
    WriteFile("wattcp.cfg", "popuser=me@example.org\r\n$ehlo=on\r\n");
    EXPECT_EQ(ListSpool(""), 0);
    EXPECT_NE(ScreenText().find("HELO domain     example.org (sent with EHLO)\n"),
              std::string::npos)
        << ScreenText();
}

// The listing passes over what a run would: a plain file still being
// written, and one the run could not delete once sent.
TEST_F(ListSpoolTest, ToldLikeTheRunAreItemsBeingWrittenOrUndeletable) {
    WriteFile("wattcp.cfg", "popuser=me@example.org\r\n");
    WriteFile("spool/M0001.OUT", "marker\r\nTo: ann@x\r\n\r\nfresh\r\n");
    SetModified("spool/M0001.OUT", -1);
    inspection.undeletableName = "M0001.OUT";
    EXPECT_EQ(ListSpool(""), 0);
    EXPECT_EQ(ItemRows(),
              "M0001.OUT  28 bytes  message\n    passed over: being written (changed less than 2 "
              "seconds ago)\n1 item, 28 bytes, 1 passed over");

    StartCase();
    WriteFile("wattcp.cfg", "popuser=me@example.org\r\n");
    WriteFile("spool/M0001.OUT", "marker\r\nTo: ann@x\r\n\r\nfresh\r\n");
    inspection.undeletableName = "M0001.OUT";
    EXPECT_EQ(ListSpool(""), 0);
    EXPECT_EQ(ItemRows(),
              "M0001.OUT  28 bytes  message\n    passed over: this run could not delete it: it "
              "belongs to user 65534 and its directory has the sticky bit\n1 item, 28 bytes, 1 "
              "passed over");
}

}   // namespace
