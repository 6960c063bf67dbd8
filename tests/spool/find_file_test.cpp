/*
 * Tests the search for files by DOS 8.3 patterns, first the matching of a pattern against a name
 * on its own, then FindFile on real files in the test's work directory. FindFile keeps its search
 * between calls: a pattern starts one and gives the size of the first match, an empty pattern
 * moves on to the next, and -1 means there is none. A size of 0 is therefore a match, and loops
 * must test for -1 or know that their files are not empty. The files are mostly written in upper
 * case and asked for in lower case with backslashes, so the mapping to host paths is tested along
 * the way.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "spool/dos_pattern.h"
#include "spool/find_file.h"
#include "support/fake_host.h"

namespace {

namespace fs = std::filesystem;

TEST(MatchesDosPattern, EightThreeRules) {
    struct Case {
        const char* pattern;
        const char* name;
        bool matches;
    };
    const Case kCases[] = {
        {"m????.out", "m.out", true},   // "?" at the end also matches none
        {"m????.out", "M0001.OUT", true},
        {"m????.out", "mAbc.oUt", true},
        {"m????.out", "m12345.out", false},   // six characters before the dot
        {"m????.out", "x0001.out", false},
        {"m????.out", "m0001.txt", false},
        {"m????.out", "m0001.outx", false},   // not an 8.3 name
        {"m????.out", "m0001", false},
        {"m?x", "mx", false},   // a "?" inside a part needs a character
        {"m?x", "max", true},
        {"*.txt", "123.TXT", true},
        {"*.txt", "12345678.txt", true},
        {"*.txt", "123456789.txt", false},   // more than 8 before the dot
        {"*.txt", "123.wrk", false},
        {"*.txt", ".txt", false},      // no name part
        {"*.txt", "a.b.txt", false},   // more than one dot
        {"*.txt", ".spoolsend.9.tmp", false},
        {"*.*", "abc", true},
        {"*.*", "abc.d", true},
        {"*", "abc", true},
        {"*", "abc.txt", false},                   // "*" is the rest of its part only
        {"a*b.txt", "axyz.txt", true},             // what follows "*" in a part is ignored
        {"longnames.txt", "longname.txt", true},   // a part is cut to its width
        {"$version", "$VERSION", true},
        {"$version", "$version.txt", false},
        {"123", "123", true},
        {"123", "1234", false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.pattern) + " against " + c.name);
        EXPECT_EQ(MatchesDosPattern(c.pattern, c.name), c.matches);
    }
}

class FindFileTest : public HostTest {
protected:
    // Every match of an enumeration, in the order found, with its size.
    std::vector<std::pair<std::string, std::int32_t>> Enumerate(const std::string& pattern) {
        std::vector<std::pair<std::string, std::int32_t>> found;
        std::string name;
        // The body runs before the next call, so each name is stored with its own size. The limit
        // of 100 ends the loop if a faulty search never gives -1.
        for (std::int32_t size = FindFile(pattern, name); size != -1 && found.size() < 100;
             size = FindFile("", name)) {
            found.emplace_back(name, size);
        }
        return found;
    }
};

TEST_F(FindFileTest, EnumeratesMatchingRegularFilesOfAnUpperCaseSpool) {
    WriteFile("SPOOL/M0001.OUT", "12345");
    WriteFile("SPOOL/m.out", "");
    WriteFile("SPOOL/M12345.OUT", "x");
    WriteFile("SPOOL/M0003.TXT", "x");
    // The directory's name fits the pattern, so only its being no regular file keeps it out of the
    // result.
    fs::create_directory("SPOOL/M0002.OUT");
    const auto found = Enumerate("spool\\m????.out");
    // The order of the matches depends on the host's directory, so they are compared as a map.
    const std::map<std::string, std::int32_t> sizes(found.begin(), found.end());
    const std::map<std::string, std::int32_t> expected = {{"M0001.OUT", 5}, {"m.out", 0}};
    EXPECT_EQ(sizes, expected);

    std::string name = "untouched";
    EXPECT_EQ(FindFile("", name), -1);   // after the end: -1 again
    EXPECT_EQ(FindFile("", name), -1);
    // The name started as "untouched", so a call that returns -1 still writes the last match into
    // it.
    EXPECT_EQ(name, found.back().first);
}

TEST_F(FindFileTest, KeepsDirectoryOrder) {
    // The names are out of alphabetical order, so a search that sorted its matches would be likely
    // to show. All of them match the pattern, which lets the whole listing be compared.
    const char* names[] = {"Z.TXT", "A.TXT", "M.TXT", "B.TXT", "Y.TXT", "C.TXT"};
    for (const char* n : names) WriteFile(std::string("Q/") + n, "x");
    std::vector<std::string> hostOrder;
    for (const auto& entry : fs::directory_iterator("Q"))
        hostOrder.push_back(entry.path().filename());
    std::vector<std::string> found;
    for (const auto& match : Enumerate("q\\*.txt")) found.push_back(match.first);
    EXPECT_EQ(found, hostOrder);
}

TEST_F(FindFileTest, ExistenceTestsAndRefusals) {
    WriteFile("$VERSION", "spoolsend 1.0\r\n");
    WriteFile("NEWS/LOCAL/TEST/12", "");
    std::string name;
    // "spoolsend 1.0" has 13 characters, and CR LF makes 15.
    EXPECT_EQ(FindFile("$version", name), 15);
    EXPECT_EQ(name, "$VERSION");
    EXPECT_EQ(FindFile("news\\local\\test\\12", name), 0);   // an empty article exists
    EXPECT_EQ(FindFile("news\\local\\test\\13", name), -1);
    fs::create_directory("NEWS/LOCAL/TEST/14");
    EXPECT_EQ(FindFile("news\\local\\test\\14", name), -1);   // a directory is no file
    WriteFile("NEWS/LOCAL/TEST/A.TxT", "abc");
    EXPECT_EQ(FindFile("news\\local\\test\\a.txt", name), 3);
    EXPECT_EQ(name, "A.TxT");   // as the host spells it
    EXPECT_EQ(FindFile("nowhere\\*.txt", name), -1);
    // An absolute host path with both kinds of separator works as well. "1?" fits both 12 and 14,
    // but 14 is a directory, so the empty file 12 is found with size 0.
    EXPECT_EQ(FindFile(workDir.string() + "/news\\local\\TEST\\1?", name), 0);
}

TEST_F(FindFileTest, ContinuationWithoutSearchGivesMinusOne) {
    std::string name;
    EXPECT_EQ(FindFile("", name), -1);
}

TEST_F(FindFileTest, NewPatternAbandonsTheEnumeration) {
    for (const char* n : {"1.TXT", "2.TXT", "3.TXT"}) WriteFile(std::string("MQUEUE/") + n, "x");
    WriteFile("WATTCP.CFG", "ab");
    std::string name;
    // Two more matches are still to come when the next pattern arrives. The sizes differ, 1 here
    // and 2 for WATTCP.CFG, so the results can't be mixed up.
    ASSERT_EQ(FindFile("mqueue\\*.txt", name), 1);
    EXPECT_EQ(FindFile("wattcp.cfg", name), 2);
    EXPECT_EQ(name, "WATTCP.CFG");
    EXPECT_EQ(FindFile("", name), -1);   // continues the new search, not the old
}

TEST_F(FindFileTest, DeletingTheFileJustFoundDoesNotDisturbTheSearch) {
    for (int i = 1; i <= 6; ++i) WriteFile("SPOOL/M000" + std::to_string(i) + ".OUT", "x");
    std::string name;
    int seen = 0;
    // Each file holds one byte, so a match gives 1 and "size > 0" ends the loop at -1. The limit
    // of 10 guards against a file being reported again and again.
    for (std::int32_t size = FindFile("spool\\m????.out", name); size > 0 && seen < 10;) {
        // The next call overwrites name, so the file to delete is remembered first. It is removed
        // only after the search has moved on, and the last one after the -1, which is why the
        // directory ends up empty.
        const std::string current = name;
        size = FindFile("", name);
        fs::remove("SPOOL/" + current);
        ++seen;
    }
    EXPECT_EQ(seen, 6);
    EXPECT_TRUE(fs::is_empty("SPOOL"));
}

TEST_F(FindFileTest, PatternsOf128CharactersAreNotSearched) {
    const std::string fits(127 - 10, 'd');   // 117 + "\" + "m????.out" = 127
    const std::string tooLong(128 - 10, 'd');
    // Both files exist, so only the length of the pattern can make the second search fail.
    WriteFile(fits + "/M1.OUT", "x");
    WriteFile(tooLong + "/M1.OUT", "x");
    std::string name;
    EXPECT_EQ(FindFile(fits + "\\m????.out", name), 1);
    EXPECT_EQ(FindFile(tooLong + "\\m????.out", name), -1);
    EXPECT_EQ(FindFile("", name), -1);
}

TEST_F(FindFileTest, HugeFilesReportTheLargestSize) {
    struct Case {
        const char* name;
        off_t size;
        std::int32_t reported;
    };
    // Sizes above 2^31 - 1 are held at that value. Cutting them to 32 bits instead would turn 2^31
    // into a negative number and 5 * 2^30 (5368709120) into a believable 1073741824.
    const Case kCases[] = {
        {"JUST.OUT", 0x7FFFFFFF, 0x7FFFFFFF},
        {"TWO.OUT", off_t{1} << 31, 0x7FFFFFFF},
        {"FIVE.OUT", off_t{5} << 30, 0x7FFFFFFF},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        StartCase();
        WriteFile(c.name, "");
        ASSERT_EQ(truncate(c.name, c.size), 0);   // sparse: no space taken
        std::string name;
        EXPECT_EQ(FindFile(c.name, name), c.reported);
    }
}

}   // namespace

namespace {

// The process may end (exit) while an enumeration is still open: the search
// state is torn down after the file registry, which must still be there.
TEST_F(FindFileTest, ExitWithAnEnumerationOpenIsClean) {
    // With two files, one is still to come after the single FindFile call, so the search is open
    // at the exit.
    WriteFile("Q/A.TXT", "x");
    WriteFile("Q/B.TXT", "x");
    // The block runs in a child process. std::exit runs the destructors of static objects, so a
    // crash during that teardown would show as a signal instead of code 0.
    EXPECT_EXIT(
        {
            std::string name;
            FindFile("q\\*.txt", name);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}   // namespace
