// Screen set-up from the configuration file through the terminal double:
// the colour cases, the status-line cases, the cursor put back on its row,
// and the lists NextListNumber takes apart.
#include <string>

#include "app/config_file.h"
#include "base/failure.h"
#include "console/screen.h"
#include "support/fake_host.h"

namespace {

// The run hands SetupScreen the two values as the configuration file has them.
void SetupScreenFromConfig() {
    SetupScreen(GetConfigValue("color "), GetConfigValue("statusline "));
}

class SetupScreenTest : public HostTest {
protected:
    void Run(const std::string& configLines) {
        WriteFile("wattcp.cfg", configLines);
        terminal.cursorRowAtStart = 5;
        SetupScreenFromConfig();
    }
};

struct ColourCase {
    const char* config;
    int foreground;
    int background;
};

TEST_F(SetupScreenTest, Colours) {
    const ColourCase cases[] = {
        {"host=x\r\n", 7, 0},     {"color 7,7\r\n", 7, 0},   {"color 0,0\r\n", 7, 0},
        {"color 0\r\n", 7, 0},    {"color 14,1\r\n", 14, 1}, {"color 7 1\r\n", 7, 1},
        {"color 7, 1\r\n", 7, 1}, {"COLOR 14\r\n", 14, 0},   {"color 2.5,3.5\r\n", 2, 4},
        {"color \r\n", 7, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Visible(c.config));
        StartCase();
        Run(c.config);
        EXPECT_EQ(terminal.foreground, c.foreground);
        EXPECT_EQ(terminal.background, c.background);
    }
}

struct StatusLineCase {
    const char* config;
    int window;   // 0: the whole screen scrolls
};

TEST_F(SetupScreenTest, StatusLineLeavesTheBottomRowOutOfTheWindow) {
    const StatusLineCase cases[] = {
        {"statusline on\r\n", 24}, {"statusline ON\r\n", 24}, {"StatusLine On\r\n", 24},
        {"statusline off\r\n", 0}, {"color 7\r\n", 0},        {"statusline on please\r\n", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Visible(c.config));
        StartCase();
        Run(c.config);
        EXPECT_EQ(terminal.scrollWindow, c.window);
        // Back to the row the cursor stood in, column 1, visible; nothing
        // written, nothing cleared.
        EXPECT_EQ(terminal.transcript, "<row 5 col 1>");
        EXPECT_TRUE(terminal.cursorVisible);
    }
}

// A full terminal: the cursor on the bottom row, which the window leaves
// out. The screen scrolls up a line and output goes on from the window's
// last row; without the status line nothing changes.
TEST_F(SetupScreenTest, StartOnTheBottomRowGoesOnInsideTheWindow) {
    for (const bool statusLine : {true, false}) {
        SCOPED_TRACE(statusLine);
        StartCase();
        WriteFile("wattcp.cfg", statusLine ? "statusline on\r\n" : "\r\n");
        terminal.cursorRowAtStart = terminal.screenRowsMinusOne + 1;
        SetupScreenFromConfig();
        const std::string last = std::to_string(terminal.screenRowsMinusOne);
        const std::string bottom = std::to_string(terminal.screenRowsMinusOne + 1);
        EXPECT_EQ(terminal.transcript,
                  statusLine ? "\n<row " + last + " col 1>" : "<row " + bottom + " col 1>");
    }
}

TEST_F(SetupScreenTest, WindowOfNoRowsIsRefused) {
    WriteFile("wattcp.cfg", "statusline on\r\n");
    terminal.screenRowsMinusOne = 0;
    EXPECT_THROW(SetupScreenFromConfig(), UnexpectedError);
    terminal.screenRowsMinusOne = 1;
    EXPECT_NO_THROW(SetupScreenFromConfig());
    EXPECT_EQ(terminal.scrollWindow, 1);
}

TEST_F(SetupScreenTest, ColourBeyondSixteenBitsIsAConfigurationError) {
    WriteFile("wattcp.cfg", "color 7,99999\r\n");
    try {
        SetupScreenFromConfig();
        ADD_FAILURE() << "accepted";
    } catch (const ConfigurationError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Configuration error in wattcp.cfg: color value 7,99999 is out of the range "
                  "-32768 to 32767");
    }
}

TEST_F(SetupScreenTest, MissingConfigurationIsAConfigurationError) {
    EXPECT_THROW(SetupScreenFromConfig(), ConfigurationError);
    EXPECT_EQ(terminal.transcript, "");
}

struct ListCase {
    const char* list;
    int first;
    const char* rest;
    int second;
};

TEST(NextListNumber, TakesOneNumberAndShortensTheList) {
    const ListCase cases[] = {
        {"7,1", 7, "1", 1}, {"7, 1", 7, "1", 1},     {"7 1", 7, "1", 1},   {"14", 14, "", 0},
        {"", 0, "", 0},     {"  3 ,  4", 3, "4", 4}, {"1 2,3", 1, "3", 3}, {"2.5,3.5", 2, "3.5", 4},
        {"x,5", 0, "5", 5}, {",9", 0, "9", 9},       {"-3,2", -3, "2", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        std::string list = c.list;
        EXPECT_EQ(NextListNumber(list, ","), c.first);
        EXPECT_EQ(list, c.rest);
        EXPECT_EQ(NextListNumber(list, ","), c.second);
        EXPECT_EQ(list, "");
    }
}

}   // namespace
