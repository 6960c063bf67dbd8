/*
 * Checks how TextFileReader splits a file into lines and what TextFileWriter leaves on disk.
 * ReadAll collects the lines and Joined turns them into one string for comparing. By default the
 * first Ctrl-Z ends the file wherever it stands; with kOnlyAsEndMark it does so only when no text
 * follows, and the two large tables cover one mode each.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/failure.h"
#include "spool/text_file.h"
#include "support/fake_host.h"

namespace {

class TextFileTest : public HostTest {
protected:
    std::vector<std::string> ReadAll(const std::string& path, CtrlZ ctrlZ = CtrlZ::kAnywhere) {
        TextFileReader reader(path, ctrlZ);
        std::vector<std::string> lines;
        while (!reader.AtEnd()) lines.push_back(reader.ReadLine());
        // Unlike ReadSpoolLine, which returns an empty piece at the end, ReadLine throws there, so
        // a caller has to ask AtEnd before each line.
        EXPECT_THROW(reader.ReadLine(), UnexpectedError);
        return lines;
    }
};

// The brackets keep empty lines apart from no lines: {"a", ""} becomes "[a][]" and an empty list
// becomes "".
std::string Joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& line : lines) out += "[" + Visible(line) + "]";
    return out;
}

TEST_F(TextFileTest, LineEndsAndSpecialBytes) {
    using namespace std::string_literals;
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> lines;
    };
    // A final line end adds no empty line, and a last line without one still counts. NUL bytes are
    // dropped before line ends are paired, so CR NUL LF is one end and "a\0b\r\0\nc" gives "ab"
    // and "c". Text before a Ctrl-Z on the same line is kept as the last line.
    const Case kCases[] = {
        {"CR LF", "a\r\nb\r\n", {"a", "b"}},
        {"CR alone", "a\rb\r", {"a", "b"}},
        {"LF alone", "a\nb\n", {"a", "b"}},
        {"mixed", "a\r\nb\nc\rd", {"a", "b", "c", "d"}},
        {"LF CR is two ends", "a\n\rb", {"a", "", "b"}},
        {"CR CR LF", "a\r\r\nb", {"a", "", "b"}},
        {"empty lines", "\r\n\n\r", {"", "", ""}},
        {"no final line end", "key=1\r\nlast", {"key=1", "last"}},
        {"NUL dropped", "a\0b\r\0\nc"s, {"ab", "c"}},
        {"Ctrl-Z ends the file",
         "a\r\nb\x1a"
         "c\r\nd\r\n",
         {"a", "b"}},
        {"Ctrl-Z alone",
         "\x1a"
         "a\r\n",
         {}},
        {"empty file", "", {}},
        {"tabs and blanks kept", " \ta \t\r\n", {" \ta \t"}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.name) + ": " + Visible(c.bytes));
        StartCase();
        WriteFile("T.TXT", c.bytes);
        EXPECT_EQ(Joined(ReadAll("t.txt")), Joined(c.lines));
    }
}

// Articles: a Ctrl-Z ends the text only as the DOS end mark, with nothing
// but line ends, blanks, NUL bytes and further Ctrl-Z bytes after it.
TEST_F(TextFileTest, CtrlZOnlyAsEndMark) {
    using namespace std::string_literals;
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> lines;
    };
    // What the first Ctrl-Z means depends on the byte after all 5000: with an x behind them they
    // are one line of 5001 bytes, with nothing behind them they give no line.
    const std::string kRun(5000, '\x1a');
    // Line ends after a Ctrl-Z do not settle its meaning: in the row with a run, the c on the next
    // line makes all three Ctrl-Z bytes text.
    const Case kCases[] = {
        {"end mark after the last line", "a\r\nb\r\n\x1a", {"a", "b"}},
        {"end mark then line ends, blanks, NUL, Ctrl-Z", "a\r\n\x1a\r\n \t\0\x1a\n"s, {"a"}},
        {"end mark inside the last line", "a\x1a", {"a"}},
        {"text after it: kept, Ctrl-Z and all",
         "a\x1a"
         "b\r\nc\r\n",
         {"a\x1a"
          "b",
          "c"}},
        {"text after a run of them",
         "a\x1a\x1a\r\n\x1a"
         "c",
         {"a\x1a\x1a",
          "\x1a"
          "c"}},
        {"a long run before text is read once", kRun + "x", {kRun + "x"}},
        {"a long run at the end", "a\r\n" + kRun, {"a"}},
        {"only the end mark", "\x1a\r\n", {}},
        {"NUL bytes only", "\0\0\0"s, {}},
    };
    for (const auto& c : kCases) {
        // Visible writes four characters for each Ctrl-Z, so the long runs are cut to keep the
        // trace readable.
        SCOPED_TRACE(std::string(c.name) + ": " + Visible(c.bytes.substr(0, 40)));
        StartCase();
        WriteFile("T.TXT", c.bytes);
        EXPECT_EQ(Joined(ReadAll("t.txt", CtrlZ::kOnlyAsEndMark)), Joined(c.lines));
    }
}

TEST_F(TextFileTest, ReadsThroughLowerCasePathAndRefusesMissingFile) {
    WriteFile("WATTCP.CFG", "my_ip=bootp\r\n");
    EXPECT_EQ(ReadAll("wattcp.cfg"), std::vector<std::string>{"my_ip=bootp"});
    // The constructor itself refuses a missing file, before any read.
    EXPECT_THROW(TextFileReader("none.cfg"), UnexpectedError);
}

TEST_F(TextFileTest, WriterEndsEveryLineWithCrLfAndReplacesTheFile) {
    // The old content is longer than the new, 15 bytes against 7, so a tail left behind would show
    // in the comparison.
    WriteFile("MQUEUE/SEQUENCE.SEQ", "999\r\nold tail\r\n");
    TextFileWriter writer("mqueue\\sequence.seq");
    writer.WriteLine("124");
    writer.WriteLine("");
    writer.Commit(true);
    EXPECT_EQ(Visible(ReadFile("MQUEUE/SEQUENCE.SEQ")), Visible("124\r\n\r\n"));
}

}   // namespace
