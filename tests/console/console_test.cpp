// Console operations through the terminal double: row tracking and tab
// stops, the number format, the count redraw limited to one write a tick,
// and the caret form of server text.
#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "console/console.h"
#include "support/fake_host.h"

namespace {

// Also keeps the row text each move to a column hands over.
class RowTextTerminal : public FakeTerminal {
public:
    std::vector<std::string> moveRowTexts;
    void MoveToColumn(int newColumn, const std::string& rowText) override {
        moveRowTexts.push_back(rowText);
        FakeTerminal::MoveToColumn(newColumn, rowText);
    }
};

class ConsoleTest : public HostTest {
protected:
    RowTextTerminal rowTerminal;
    void SetUp() override {
        HostTest::SetUp();
        TheHost().terminal = &rowTerminal;
    }
    void StartCase() override {
        HostTest::StartCase();
        rowTerminal = RowTextTerminal{};
    }
};

struct PrintCase {
    const char* name;
    std::function<void()> output;
    const char* transcript;
    int column;   // where the next output starts
};

TEST_F(ConsoleTest, PrintsRowsTabsAndNumbers) {
    const PrintCase cases[] = {
        {"text without line end continues the row",
         [] {
             Print("ab");
             Print("cd");
         },
         "abcd", 5},
        {"line end",
         [] {
             Print("ab");
             PrintLine("cd");
             PrintLine();
         },
         "abcd\n\n", 1},
        {"tab after a short text",
         [] {
             PrintTab("Deleting:");
             Print("x");
         },
         "Deleting:     x", 16},
        {"tab from column 1", [] { PrintTab(""); }, "              ", 15},
        {"tab on a stop goes to the next one", [] { PrintTab("12345678901234"); },
         "12345678901234              ", 29},
        {"tab in the second zone",
         [] {
             Print("1234567890123456");
             PrintTab("");
         },
         "1234567890123456            ", 29},
        {"numbers",
         [] {
             PrintNumber(10);
             PrintNumber(-5);
             PrintNumber(0);
         },
         " 10 -5  0 ", 11},
        {"bell takes no column", [] { Print(std::string(1, kBell) + "ab"); }, "\aab", 3},
        {"line feed inside text ends the row", [] { Print("ab\ncd"); }, "ab\ncd", 3},
        {"carriage return goes back to column 1", [] { Print("abc\rd"); }, "abc<col 1>d", 2},
        {"move back and overwrite",
         [] {
             Print("abcdef");
             MoveToColumn(3);
             Print("X");
         },
         "abcdef<col 3>X", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StartCase();
        c.output();
        EXPECT_EQ(Visible(rowTerminal.transcript), Visible(c.transcript));
        EXPECT_EQ(CurrentColumn(), c.column);
    }
}

TEST(FormatConsoleNumber, BlankOrMinusDigitsBlank) {
    EXPECT_EQ(FormatConsoleNumber(10), " 10 ");
    EXPECT_EQ(FormatConsoleNumber(0), " 0 ");
    EXPECT_EQ(FormatConsoleNumber(-1), "-1 ");
    EXPECT_EQ(FormatConsoleNumber(LONG_MIN), "-" + std::to_string(LONG_MIN).substr(1) + " ");
}

// The plain log rewrites a row from its start, so a move must hand over the
// row as it stands: overwritten text, no bell, blanks where nothing was.
TEST_F(ConsoleTest, MoveToColumnHandsOverTheRowText) {
    Print(std::string(1, kBell) + "Press any key to continue ...");
    MoveToColumn(30);
    Print(" 10 ");
    MoveToColumn(30);
    Print(" 9 ");
    MoveToColumn(1);
    PrintLine("P");
    Print("ab");
    MoveToColumn(5);
    const std::vector<std::string> expected = {"Press any key to continue ...",
                                               "Press any key to continue ...", "", "ab  "};
    EXPECT_EQ(rowTerminal.moveRowTexts, expected);
    EXPECT_EQ(rowTerminal.Screen(), "Press any key to continue ... 9  \nab");
}

// A row of megabytes without a line end: the columns a move can go to are
// still handed over right, and the row is not kept whole.
TEST_F(ConsoleTest, EndlessRowKeepsItsFirstColumns) {
    Print("head:");
    for (int i = 0; i < 2000; ++i) Print(std::string(1000, 'x'));
    EXPECT_EQ(CurrentColumn(), 1 << 20);
    MoveToColumn(30);
    MoveToColumn(1);
    Print("Y");
    MoveToColumn(8);
    const std::vector<std::string> expected = {"head:" + std::string(24, 'x'), "", "Yead:xx"};
    EXPECT_EQ(rowTerminal.moveRowTexts, expected);
}

TEST_F(ConsoleTest, MoveCursorStartsTheRowAtThatColumn) {
    MoveCursor(5, 3);
    Print("x");
    MoveToColumn(1);
    EXPECT_EQ(rowTerminal.transcript, "<row 5 col 3>x<col 1>");
    EXPECT_EQ(rowTerminal.moveRowTexts.back(), "");
    EXPECT_EQ(CurrentColumn(), 1);
}

// At most one write a tick; a value held back is written before any other
// output, so the last count always shows.
TEST_F(ConsoleTest, ShowCountWritesOnceATickAndNeverLosesTheLast) {
    clock.ticks = 100;
    ShowCount(256);
    ShowCount(512);
    ShowCount(768);
    EXPECT_EQ(rowTerminal.transcript, "<col 1> 256 ");
    EXPECT_TRUE(rowTerminal.cursorVisible);
    clock.ticks = 101;
    ShowCount(1024);
    ShowCount(1024);
    clock.ticks = 102;
    ShowCount(1024);   // unchanged: nothing to redraw
    EXPECT_EQ(rowTerminal.transcript, "<col 1> 256 <col 1> 1024 ");
    ShowCount(1100);   // first write in this tick
    ShowCount(1200);   // held back
    PrintLine();
    EXPECT_EQ(rowTerminal.transcript, "<col 1> 256 <col 1> 1024 <col 1> 1100 <col 1> 1200 \n");
    EXPECT_EQ(rowTerminal.Screen(), " 1200 \n");
}

TEST_F(ConsoleTest, ShowCountHeldValueFlushedOrDropped) {
    ShowCount(1);
    ShowCount(2);
    ShowCount(1);   // back to what the screen shows: nothing held
    FlushConsole();
    EXPECT_EQ(rowTerminal.transcript, "<col 1> 1 ");
    ShowCount(3);
    FlushConsole();
    EXPECT_EQ(rowTerminal.transcript, "<col 1> 1 <col 1> 3 ");
    // A new row starts a new redraw: its first value is written at once.
    PrintLine();
    ShowCount(3);
    EXPECT_EQ(rowTerminal.transcript, "<col 1> 1 <col 1> 3 \n<col 1> 3 ");
}

// An item of 2 GiB or more: the count goes on past the 32-bit range.
TEST_F(ConsoleTest, ShowCountPastTwoGibibytes) {
    ShowCount(std::int64_t{2147483647} + 256);
    EXPECT_EQ(rowTerminal.transcript, "<col 1> 2147483903 ");
}

struct PrintableCase {
    const char* name;
    std::string in;
    const char* out;
};

TEST(Printable, CatVNotation) {
    const PrintableCase cases[] = {
        {"printable ASCII and TAB as they are", "250 ok\tfine ~", "250 ok\tfine ~"},
        {"ESC", "\x1b[2J", "^[[2J"},
        {"DEL", "\x7f", "^?"},
        {"CSI byte", "\x9b", "M-^["},
        {"NUL, CR, LF, bell", std::string("\0\r\n\a", 4), "^@^M^J^G"},
        {"unit separator", "\x1f", "^_"},
        {"high printable", "\xe9\xa0\xfe", "M-iM- M-~"},
        {"high DEL and high TAB", "\xff\x89", "M-^?M-^I"},
        {"high control", "\x80", "M-^@"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Printable(c.in), c.out);
    }
}

}   // namespace
