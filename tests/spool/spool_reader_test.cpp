/*
 * Writes small spool files, reads them piece by piece with ReadSpoolLine and compares the text,
 * the signed count and AtSpoolEnd after each call. The sign of the count tells whether a line end
 * was taken with the piece, and its size tells how many bytes of the file were used up. The tables
 * cover line ends, chunk borders and the DOS end mark; the last two tests cover reading past the
 * end and the sum of the counts. A table row starts from an empty work directory, because
 * StartCase runs before its file is written.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "spool/spool_reader.h"
#include "support/fake_host.h"

namespace {

using namespace std::string_literals;

struct Piece {
    std::string text;
    // Positive when the piece took its line end, which is counted: "abc\r\n" gives 5. Negative
    // when no line end followed, because the chunk was full or the file ended: "abc" gives -3. 0
    // when nothing was left.
    std::int16_t pieceLength;
    bool atEnd;   // AtSpoolEnd right after this call
};

struct ReaderCase {
    const char* name;
    std::string bytes;
    std::vector<Piece> pieces;   // every call until AtSpoolEnd is true
};

std::string Xs(std::size_t count) { return std::string(count, 'x'); }

class SpoolReaderTest : public HostTest {};

TEST_F(SpoolReaderTest, PiecesLengthsAndEndIndication) {
    // A chunk holds 256 bytes. 300 bytes and CR LF come as -256, then 44 + 2 = 46. With 255 bytes
    // and CR LF the CR is the chunk's last byte, and its LF is still taken, giving 257; otherwise
    // that LF would show up as an empty line. The end is noticed only by a call that runs into it:
    // "abc" is at the end at once, but after a final line end, or exactly 256 bytes, one more call
    // returns an empty piece and 0.
    const ReaderCase kCases[] = {
        {"empty file", "", {{"", 0, true}}},
        {"abc without line end", "abc", {{"abc", -3, true}}},
        {"abc CR LF", "abc\r\n", {{"abc", 5, false}, {"", 0, true}}},
        {"lone LF", "\n", {{"", 1, false}, {"", 0, true}}},
        {"CR LF alone", "\r\n", {{"", 2, false}, {"", 0, true}}},
        {"two LFs", "\n\n", {{"", 1, false}, {"", 1, false}, {"", 0, true}}},
        {"a CR alone ends a line", "a\rb\n", {{"a", 2, false}, {"b", 2, false}, {"", 0, true}}},
        {"CR CR LF is two line ends", "a\r\r\n", {{"a", 2, false}, {"", 2, false}, {"", 0, true}}},
        {"lone CR", "\r", {{"", 1, false}, {"", 0, true}}},
        {"LF CR is two line ends", "a\n\rb", {{"a", 2, false}, {"", 1, false}, {"b", -1, true}}},
        {"CR-only file", "ab\rcd\r", {{"ab", 3, false}, {"cd", 3, false}, {"", 0, true}}},
        {"NUL of the file kept", "a\0b\r\n"s, {{"a\0b"s, 5, false}, {"", 0, true}}},
        {"last line without end", "ab\r\ncd", {{"ab", 4, false}, {"cd", -2, true}}},
        {"254 and CR LF fill one chunk", Xs(254) + "\r\n", {{Xs(254), 256, false}, {"", 0, true}}},
        {"255 and LF fill one chunk", Xs(255) + "\n", {{Xs(255), 256, false}, {"", 0, true}}},
        {"300 and CR LF",
         Xs(300) + "\r\n",
         {{Xs(256), -256, false}, {Xs(44), 46, false}, {"", 0, true}}},
        {"255 and CR LF: the LF after the chunk is taken with its CR",
         Xs(255) + "\r\n",
         {{Xs(255), 257, false}, {"", 0, true}}},
        {"255 and CR: a line end at the chunk's end",
         Xs(255) + "\rx",
         {{Xs(255), 256, false}, {"x", -1, true}}},
        {"255 and CR at the end of the file",
         Xs(255) + "\r",
         {{Xs(255), 256, false}, {"", 0, true}}},
        {"256 without LF", Xs(256), {{Xs(256), -256, false}, {"", 0, true}}},
        {"512 without LF",
         Xs(512),
         {{Xs(256), -256, false}, {Xs(256), -256, false}, {"", 0, true}}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // SetUp runs once for the whole test, so each row has to clear the files and state of the
        // row before it.
        StartCase();
        // Written in upper case with a slash and opened below in lower case with a backslash, so
        // every row also goes through the mapping of DOS paths to host names.
        WriteFile("SPOOL/M0001.OUT", c.bytes);
        SpoolFile spoolFile("spool\\m0001.out");
        // Even an empty file is not at its end before the first read.
        EXPECT_FALSE(AtSpoolEnd(spoolFile));
        long consumed = 0;
        for (std::size_t call = 0; call < c.pieces.size(); ++call) {
            SCOPED_TRACE("call " + std::to_string(call + 1));
            // No row expects 999, so a call that leaves the count unset fails.
            std::int16_t pieceLength = 999;
            const std::string piece = ReadSpoolLine(spoolFile, pieceLength);
            EXPECT_EQ(Visible(piece), Visible(c.pieces[call].text));
            EXPECT_EQ(pieceLength, c.pieces[call].pieceLength);
            EXPECT_EQ(AtSpoolEnd(spoolFile), c.pieces[call].atEnd);
            // The sign only marks a missing line end; the size is the bytes used either way.
            consumed += pieceLength > 0 ? pieceLength : -pieceLength;
        }
        // No byte is lost or counted twice: for 300 bytes and CR LF, 256 + 46 = 302.
        EXPECT_EQ(consumed, static_cast<long>(c.bytes.size()));
    }
}

// A Ctrl-Z followed by nothing but line ends, blanks, NUL and Ctrl-Z bytes
// is the DOS end mark: the file ends there, and neither it nor what follows
// reaches a piece. One with text after it is a byte of the piece.
TEST_F(SpoolReaderTest, DosEndMarkEndsTheFile) {
    // The mark and what follows it are left out of the counts, so no sum is checked here.
    // "abc\x1a" gives -3, as if the file ended after the c. In "abc\r\x1a\n" the CR alone ends the
    // line and gives 4; the LF lies behind the mark and is not joined to it. The literals are
    // split after \x1a because a hex escape would swallow a following b as another digit, and the
    // s suffix keeps the NUL inside the string.
    const ReaderCase kCases[] = {
        {"mark alone", "\x1a", {{"", 0, true}}},
        {"mark after the last line end", "abc\r\n\x1a", {{"abc", 5, false}, {"", 0, true}}},
        {"mark inside the last line", "abc\x1a", {{"abc", -3, true}}},
        {"mark after a CR", "abc\r\x1a\n", {{"abc", 4, false}, {"", 0, true}}},
        {"line ends, blanks, NUL and marks after it",
         "abc\r\n\x1a\r\n \t\0\x1a\x1a\n"s,
         {{"abc", 5, false}, {"", 0, true}}},
        {"text after it: a byte of the text",
         "a\x1a"
         "b\r\n",
         {{"a\x1a"
           "b",
           5, false},
          {"", 0, true}}},
        {"text after the first, the second is the mark",
         "a\x1a\r\nb\r\n\x1a\r\n",
         {{"a\x1a", 4, false}, {"b", 3, false}, {"", 0, true}}},
        {"several of text, then text",
         "\x1a\x1a"
         "x\x1a",
         {{"\x1a\x1a"
           "x",
           -3, true}}},
        {"mark in the second chunk",
         Xs(300) + "\x1a\r\n",
         {{Xs(256), -256, false}, {Xs(44), -44, true}}},
        {"mark right after a full chunk",
         Xs(256) + "\x1a",
         {{Xs(256), -256, false}, {"", 0, true}}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        StartCase();
        WriteFile("m.out", c.bytes);
        SpoolFile spoolFile("m.out");
        for (std::size_t call = 0; call < c.pieces.size(); ++call) {
            SCOPED_TRACE("call " + std::to_string(call + 1));
            std::int16_t pieceLength = 999;
            const std::string piece = ReadSpoolLine(spoolFile, pieceLength);
            EXPECT_EQ(Visible(piece), Visible(c.pieces[call].text));
            EXPECT_EQ(pieceLength, c.pieces[call].pieceLength);
            EXPECT_EQ(AtSpoolEnd(spoolFile), c.pieces[call].atEnd);
        }
        // One more call than the row lists: bytes behind the mark must not turn up later.
        std::int16_t pieceLength = 999;
        EXPECT_EQ(ReadSpoolLine(spoolFile, pieceLength), "");
        EXPECT_EQ(pieceLength, 0);
    }
}

TEST_F(SpoolReaderTest, ReadingOnAfterTheEndStaysEmpty) {
    WriteFile("m.out", "a\n");
    SpoolFile spoolFile("m.out");
    std::int16_t pieceLength = 0;
    // Leaves 2 in pieceLength, so the first call of the loop has to write the 0 itself.
    ReadSpoolLine(spoolFile, pieceLength);
    for (int call = 0; call < 3; ++call) {
        EXPECT_EQ(ReadSpoolLine(spoolFile, pieceLength), "");
        EXPECT_EQ(pieceLength, 0);
        EXPECT_TRUE(AtSpoolEnd(spoolFile));
    }
}

// Whatever the line ends, the counts of a whole read add up to the length.
TEST_F(SpoolReaderTest, CountsAddUpToTheFileLength) {
    std::string bytes;
    for (int line = 0; line < 400; ++line) {
        bytes += Xs(static_cast<std::size_t>(line * 37 % 700));
        const char* ends[] = {"\r\n", "\n", "\r", "\r\r\n", ""};
        bytes += ends[line % 5];
    }
    WriteFile("m.out", bytes);
    SpoolFile spoolFile("m.out");
    long consumed = 0;
    int calls = 0;
    // The bound on calls makes a reader that never reports the end fail the test instead of
    // hanging it.
    while (!AtSpoolEnd(spoolFile) && calls < 10000) {
        std::int16_t pieceLength = 0;
        ReadSpoolLine(spoolFile, pieceLength);
        consumed += pieceLength > 0 ? pieceLength : -pieceLength;
        ++calls;
    }
    EXPECT_EQ(consumed, static_cast<long>(bytes.size()));
}

}   // namespace
