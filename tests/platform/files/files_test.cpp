/*
 * Checks the file layer against real files in a scratch directory that is also the current
 * directory, so relative names and those built from workDir meet in the same tree. Most tests set
 * up files with WriteFile, call the layer with DOS-style names (backslashes, other case), and then
 * look at the disk under the exact host spelling. That split shows whether a name was mapped to
 * the standing file or a second one was made. Buffering is judged from outside too, by counting
 * the read system calls of the process before and after.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "base/failure.h"
#include "base/text.h"
#include "platform/files/files.h"
#include "support/fake_host.h"

namespace {

namespace fs = std::filesystem;

// The order is whatever the directory iterator gives, so callers compare whole results only where
// one name is expected and otherwise check the size and look at each name.
std::vector<std::string> ListNames(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory))
        names.push_back(entry.path().filename());
    return names;
}

// Read system calls this process made so far (Linux /proc/self/io).
long ReadSyscalls() {
    // Opened anew on each call so that the count is current. Reading it costs read calls as well,
    // which show up in the next count.
    std::ifstream io("/proc/self/io");
    std::string key;
    long value = 0;
    while (io >> key >> value) {
        if (key == "syscr:") return value;
    }
    // Without the file or the key the result is negative, and the callers skip their check of the
    // count.
    return -1;
}

class FilesTest : public HostTest {};

TEST_F(FilesTest, HostPathFindsUpperCaseTreeThroughSystemPaths) {
    WriteFile("SPOOL/M0001.OUT", "x");
    WriteFile("WATTCP.CFG", "x");
    WriteFile("Nos/MQUEUE/12.TXT", "x");
    WriteFile("nos2/mqueue/12.txt", "x");
    WriteFile("Q/7.TxT", "x");
    WriteFile("Q/Mixed.Name", "x");
    const std::string root = workDir.string();
    struct Case {
        std::string systemPath;
        std::string hostPath;
    };
    // Each part of a path is resolved by itself: in spool\new\a.b the directory SPOOL is found,
    // while new and a.b match nothing and stay as typed, giving SPOOL/new/a.b. A trailing
    // separator survives, and an empty path stays empty.
    const Case kCases[] = {
        {"spool\\m0001.out", "SPOOL/M0001.OUT"},
        {"wattcp.cfg", "WATTCP.CFG"},
        {"WATTCP.CFG", "WATTCP.CFG"},
        {"spool\\", "SPOOL/"},
        {"nos\\mqueue\\12.txt", "Nos/MQUEUE/12.TXT"},
        {"NOS2\\MQUEUE\\12.TXT", "nos2/mqueue/12.txt"},
        {"q\\7.txt", "Q/7.TxT"},             // few letters: every spelling tried
        {"q\\MIXED.NAME", "Q/Mixed.Name"},   // many letters: the directory read
        {"q\\8.txt", "Q/8.txt"},
        {"spool\\new\\a.b", "SPOOL/new/a.b"},   // missing parts kept as given
        {"missing\\SPOOL", "missing/SPOOL"},
        {".\\spool\\m0001.out", "./SPOOL/M0001.OUT"},
        {"c:\\nos", "c:/nos"},   // a drive prefix is just a name
        {root + "\\spool\\m0001.out", root + "/SPOOL/M0001.OUT"},
        {root + "/nos/mqueue", root + "/Nos/MQUEUE"},
        {"", ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.systemPath);
        EXPECT_EQ(HostPath(c.systemPath), c.hostPath);
    }
}

// A name the caller's listing showed free is kept as given, with its
// directories resolved as HostPath does and no spelling of it looked at;
// any other new name meets the spelling that stands.
TEST_F(FilesTest, NewFileHostPathKeepsANameShownFree) {
    WriteFile("Nos/MQUEUE/12.TXT", "x");
    WriteFile("WATTCP.CFG", "x");
    struct Case {
        std::string systemPath;
        NewName name;
        std::string hostPath;
    };
    const Case kCases[] = {
        {"nos\\mqueue\\14.txt", NewName::kShownFree, "Nos/MQUEUE/14.txt"},
        {"Nos/MQUEUE/14.txt", NewName::kShownFree, "Nos/MQUEUE/14.txt"},
        {"nos\\mqueue\\12.txt", NewName::kAnySpelling, "Nos/MQUEUE/12.TXT"},
        {"missing\\a.b", NewName::kShownFree, "missing/a.b"},
        {"wattcp.cfg", NewName::kShownFree, "wattcp.cfg"},
        {"wattcp.cfg", NewName::kAnySpelling, "WATTCP.CFG"},
        {"nos\\", NewName::kShownFree, "Nos/"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.systemPath);
        // The record is emptied for each case, so the names checked below come from this one call.
        lookup.looked.clear();
        EXPECT_EQ(NewFileHostPath(c.systemPath, c.name), c.hostPath);
        // Only a name shown free must not be looked for. A path ending in a slash has no last name
        // to check, and without this line the name would be empty.
        if (c.name != NewName::kShownFree || c.hostPath.back() == '/') continue;
        // Both sides are lowered, so a look at any spelling counts: for 14.txt a look at 14.TXT
        // would fail too. For a bare name such as wattcp.cfg rfind gives npos, and npos + 1 wraps
        // to 0, which takes the whole string.
        const std::string name = ToLowerAscii(c.hostPath.substr(c.hostPath.rfind('/') + 1));
        for (const std::string& looked : lookup.looked) {
            EXPECT_NE(ToLowerAscii(looked.substr(looked.rfind('/') + 1)), name) << looked;
        }
    }
}

TEST_F(FilesTest, InputFileReadsAndSeeksAcrossItsBuffer) {
    std::string bytes;
    // The pattern repeats every 251 bytes, which does not divide 65536, so bytes one 64 KiB block
    // apart differ and data from the wrong block cannot pass.
    for (int i = 0; i < 200000; ++i) bytes.push_back(static_cast<char>(i * 7 % 251));
    WriteFile("SPOOL/BIG.OUT", bytes);
    InputFile file("spool\\big.out");
    std::string got;
    char chunk[256];
    // 200000 is 781 pieces of 256 bytes and one of 64; the read after that returns 0 and ends the
    // loop.
    for (std::size_t n; (n = file.Read(chunk, sizeof chunk)) > 0;) got.append(chunk, n);
    EXPECT_EQ(got, bytes);
    EXPECT_EQ(file.Position(), 200000);

    // Ten bytes from 65530 cross the 64 KiB border, 3 goes back to the start, 199999 leaves one
    // byte, and 200000 and 250000 leave none: seeking past the end is allowed and the read then
    // gives 0.
    const std::int64_t positions[] = {65530, 3, 131072, 199999, 200000, 250000};
    for (std::int64_t at : positions) {
        SCOPED_TRACE(at);
        file.Seek(at);
        const std::size_t n = file.Read(chunk, 10);
        const std::size_t left = at < 200000 ? static_cast<std::size_t>(200000 - at) : 0;
        ASSERT_EQ(n, std::min<std::size_t>(10, left));
        // The start is clamped because substr throws when it lies beyond the size, as 250000
        // would.
        EXPECT_EQ(std::string(chunk, n), bytes.substr(std::min<std::size_t>(at, 200000), n));
    }
    EXPECT_THROW(file.Seek(-1), UnexpectedError);
}

TEST_F(FilesTest, SmallReadsShareOneHostRead) {
    WriteFile("m.out", std::string(1 << 20, 'a'));
    InputFile file("m.out");
    // Counted after the file is opened, so the reads compared are those of the loop and of /proc
    // itself.
    const long before = ReadSyscalls();
    if (before < 0) GTEST_SKIP() << "no /proc/self/io";
    char chunk[256];
    std::size_t total = 0;
    for (std::size_t n; (n = file.Read(chunk, sizeof chunk)) > 0;) total += n;
    EXPECT_EQ(total, 1u << 20);
    // 4096 pieces of 256 bytes; 16 blocks of 64 KiB plus the end.
    EXPECT_LT(ReadSyscalls() - before, 40);
}

// The spool reader looks at its chunks in the buffer: every look gives the
// bytes at the position whole, also across the 64 KiB border, and the end
// of a file once found costs no further host read.
TEST_F(FilesTest, PeekGivesTheBytesAtThePositionWhole) {
    std::string bytes;
    for (int i = 0; i < 140000; ++i) bytes.push_back(static_cast<char>(i * 13 % 251));
    WriteFile("peek.out", bytes);
    InputFile file("peek.out");
    // The order matters as well as the values: 65400 + 256 reaches over the border at 65536, 3
    // jumps back, 139900 has only 100 bytes left, and 65500 must work again after two positions at
    // or past the end.
    const std::int64_t positions[] = {0,      65400,  65535,  65536,  3,
                                      139900, 139999, 140000, 150000, 65500};
    for (std::int64_t at : positions) {
        SCOPED_TRACE(at);
        file.Seek(at);
        const char* view = nullptr;
        const std::size_t n = file.Peek(&view, 256);
        const std::size_t left = at < 140000 ? static_cast<std::size_t>(140000 - at) : 0;
        ASSERT_EQ(n, std::min<std::size_t>(256, left));
        EXPECT_EQ(std::string(view, n), bytes.substr(std::min<std::size_t>(at, 140000), n));
        // A look leaves the position alone; only Read and Seek move it.
        EXPECT_EQ(file.Position(), at);
    }
    file.Seek(139990);
    char chunk[256];
    ASSERT_EQ(file.Read(chunk, sizeof chunk), 10u);
    const long first = ReadSyscalls();
    if (first < 0) GTEST_SKIP() << "no /proc/self/io";
    const long before = ReadSyscalls();
    // Two counts in a row differ by what one count costs. The same difference after the loop below
    // means that the loop made no host read.
    const long ownReads = before - first;   // of the look at /proc itself
    // Each pass reads at the end, steps back five bytes, looks at them and returns to the end, all
    // within what is already buffered.
    for (int i = 0; i < 5; ++i) {
        const char* view = nullptr;
        EXPECT_EQ(file.Read(chunk, sizeof chunk), 0u);
        file.Seek(139995);
        EXPECT_EQ(file.Peek(&view, 256), 5u);
        file.Seek(140000);
    }
    EXPECT_EQ(ReadSyscalls() - before, ownReads);
}

TEST_F(FilesTest, FailuresNameThePathAndTheReason) {
    try {
        InputFile file("spool\\none.out");
        FAIL() << "opened a missing file";
    } catch (const UnexpectedError& error) {
        // The message carries the name with the caller's backslashes, not a host path.
        EXPECT_NE(std::string(error.what()).find("spool\\none.out"), std::string::npos)
            << error.what();
        EXPECT_NE(std::string(error.what()).find("No such file"), std::string::npos)
            << error.what();
    }
    EXPECT_THROW(DeleteFile("spool\\none.out"), UnexpectedError);
    // A file that is there but cannot be opened is reported as such, not
    // looked for under other spellings.
    if (geteuid() != 0) {
        WriteFile("closed.out", "x");
        chmod("closed.out", 0);
        try {
            InputFile file("closed.out");
            FAIL() << "opened a file without read permission";
        } catch (const UnexpectedError& error) {
            EXPECT_NE(std::string(error.what()).find("Permission denied"), std::string::npos)
                << error.what();
        }
    }
    EXPECT_THROW(SyncDirectory("missing"), UnexpectedError);
    // A file written anew is named as the caller gave it, not by the
    // temporary name it is written under.
    try {
        // The constructor itself must throw, before anything is written or committed.
        OutputFile file("missing\\dir\\x.txt");
        FAIL() << "created a file in a missing directory";
    } catch (const UnexpectedError& error) {
        const std::string what = error.what();
        EXPECT_NE(what.find("cannot create missing/dir/x.txt: No such file"), std::string::npos)
            << what;
    }
}

TEST_F(FilesTest, OutputFileAppearsOnlyWhenCommitted) {
    WriteFile("MQUEUE/SEQUENCE.SEQ", "old\r\n");
    {
        OutputFile file("mqueue\\sequence.seq");
        file.Write("12");
        file.Write("3\r\n");
        // Until the commit, readers of the real name still get the old contents; the new bytes are
        // in a second file beside it.
        EXPECT_EQ(ReadFile("MQUEUE/SEQUENCE.SEQ"), "old\r\n");
        const auto names = ListNames("MQUEUE");
        ASSERT_EQ(names.size(), 2u);
        for (const auto& name : names) {
            if (name == "SEQUENCE.SEQ") continue;
            EXPECT_EQ(name.front(), '.') << name;   // the temporary name
            EXPECT_GE(std::count(name.begin(), name.end(), '.'), 2) << name;
        }
        file.Commit(true);
    }
    SyncDirectory("mqueue");
    EXPECT_EQ(ReadFile("MQUEUE/SEQUENCE.SEQ"), "123\r\n");
    // The commit replaced the file under its standing upper-case name. A second file called
    // sequence.seq would show here.
    EXPECT_EQ(ListNames("MQUEUE"), std::vector<std::string>{"SEQUENCE.SEQ"});

    {
        // Leaving the scope without Commit drops the file: neither 7.wrk nor its temporary may
        // remain.
        OutputFile abandoned("mqueue\\7.wrk");
        abandoned.Write("never seen\r\n");
    }
    EXPECT_EQ(ListNames("MQUEUE"), std::vector<std::string>{"SEQUENCE.SEQ"});
}

TEST_F(FilesTest, LargeOutputIsWrittenWhole) {
    std::string bytes(150000, 'x');
    // A zero byte at the start of a 1000-byte piece: code that took the piece for a C string would
    // lose all of it.
    bytes[70000] = '\0';
    OutputFile file("big.txt");
    for (std::size_t at = 0; at < bytes.size(); at += 1000) file.Write(bytes.substr(at, 1000));
    file.Commit(false);
    EXPECT_EQ(ReadFile("big.txt"), bytes);
}

TEST_F(FilesTest, CloseAllFilesClosesAndRemovesUnfinishedFiles) {
    WriteFile("in.txt", "abc");
    InputFile input("in.txt");
    OutputFile output("out.txt");
    output.Write("half");
    DirectoryListing listing;
    ASSERT_TRUE(listing.Open(""));
    // The three objects are still alive here, so their later use must fail cleanly: the input and
    // output throw, while the listing just reports no further entry.
    CloseAllFiles();
    EXPECT_EQ(ListNames("."), std::vector<std::string>{"in.txt"});
    char byte;
    EXPECT_THROW(input.Read(&byte, 1), UnexpectedError);
    EXPECT_THROW(output.Commit(true), UnexpectedError);
    DirectoryEntry entry;
    EXPECT_FALSE(listing.Next(entry));
    CloseAllFiles();   // nothing left: harmless
}

TEST_F(FilesTest, DeleteAndExistsGoThroughTheMapping) {
    WriteFile("SPOOL/M0001.OUT", "x");
    // Matches the pattern of a spool file name but is a directory, so the lookup must refuse it.
    fs::create_directory("SPOOL/DIR.OUT");
    DirectoryEntry entry;
    EXPECT_TRUE(FindRegularFile("spool\\m0001.out", entry));
    EXPECT_FALSE(FindRegularFile("spool\\dir.out", entry));
    EXPECT_FALSE(FindRegularFile("spool\\m0002.out", entry));
    DeleteFile("spool\\m0001.out");
    EXPECT_FALSE(Exists("SPOOL/M0001.OUT"));
}

TEST_F(FilesTest, ListingShowsRegularFilesWithSizes) {
    WriteFile("Q/A.TXT", "12345");
    WriteFile("Q/EMPTY.TXT", "");
    fs::create_directory("Q/SUB.TXT");
    // Link targets are relative to Q. A link is judged by what it points to: LINK.TXT is listed
    // with the size of A.TXT, while links to nothing or to a directory are left out.
    fs::create_symlink("A.TXT", "Q/LINK.TXT");
    fs::create_symlink("GONE.TXT", "Q/DANGLING.TXT");
    fs::create_symlink("SUB.TXT", "Q/DIRLINK.TXT");
    DirectoryListing listing;
    ASSERT_TRUE(listing.Open("q"));
    std::map<std::string, std::int64_t> seen;
    DirectoryEntry entry;
    while (listing.Next(entry)) seen[entry.name] = entry.size;
    const std::map<std::string, std::int64_t> expected = {
        {"A.TXT", 5}, {"EMPTY.TXT", 0}, {"LINK.TXT", 5}};
    EXPECT_EQ(seen, expected);
    EXPECT_FALSE(listing.Open("nowhere"));
    EXPECT_FALSE(listing.Open("q\\a.txt"));
}

// The probe creates and deletes a file of its own, found through the
// case-insensitive mapping, and leaves nothing behind; a directory the
// user cannot write is left to the end-to-end tests, since root ignores
// permissions.
TEST_F(FilesTest, ProbeDirectoryTellsMissingFromChangeable) {
    WriteFile("SPOOL/M0001.OUT", "x");
    WriteFile("plain", "x");
    struct Case {
        const char* directory;
        DirectoryAccess access;
        const char* fault;
    };
    // An empty name stands for the current directory. A plain file named as a directory counts as
    // missing, and neither outcome sets a fault text.
    const Case kCases[] = {
        {"spool\\", DirectoryAccess::kChangeable, ""},
        {"", DirectoryAccess::kChangeable, ""},
        {"nowhere\\", DirectoryAccess::kMissing, ""},
        {"plain\\", DirectoryAccess::kMissing, ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.directory);
        std::string fault;
        EXPECT_EQ(ProbeDirectory(c.directory, fault), c.access);
        EXPECT_EQ(fault, c.fault);
    }
    // Exactly one entry, M0001.OUT, may be left; a probe file not deleted would make it two.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(workDir / "SPOOL"),
                            std::filesystem::directory_iterator()),
              1);
}

}   // namespace
