// The names of the KA9Q queue's files.
#include <gtest/gtest.h>

#include <string>

#include "spool/ka9q_queue.h"

namespace {

struct EnvelopeNameCase {
    const char* jobPath;
    const char* envelopePath;
};

// The extension is looked for only after the last separator, whichever of the two it is:
// "dir.x\\12" has its dot in the directory, so ".wrk" is appended, while
// "c:\\nos.2\\mqueue\\7.txt" keeps "nos.2" and changes only the end. An upper-case ".TXT" is
// replaced too, by a lower-case ".wrk".
const EnvelopeNameCase kEnvelopeNameCases[] = {
    {"nos\\mqueue\\12.txt", "nos\\mqueue\\12.wrk"},
    {".\\mqueue\\12.txt", ".\\mqueue\\12.wrk"},
    {"..\\nos\\mqueue\\12.TXT", "..\\nos\\mqueue\\12.wrk"},
    {"c:\\nos.2\\mqueue\\7.txt", "c:\\nos.2\\mqueue\\7.wrk"},
    {"/home/u/nos.d\\mqueue\\7.txt", "/home/u/nos.d\\mqueue\\7.wrk"},
    {"/home/u/nos.d/mqueue/7.txt", "/home/u/nos.d/mqueue/7.wrk"},
    {"12.txt", "12.wrk"},
    {"dir.x\\12", "dir.x\\12.wrk"},
};

TEST(EnvelopeFileName, FromTheJobFilesOwnName) {
    for (const auto& c : kEnvelopeNameCases) {
        SCOPED_TRACE(c.jobPath);
        EXPECT_EQ(EnvelopeFileName(c.jobPath), c.envelopePath);
    }
}

struct ExtensionCase {
    const char* name;
    const char* extension;
    bool has;
};

// The name must be longer than the extension, so ".wrk" by itself does not count, and the dot is
// part of the match, so "12wrk" fails.
const ExtensionCase kExtensionCases[] = {
    {"12.wrk", ".wrk", true}, {"12.WRK", ".wrk", true},  {"x.Txt", ".txt", true},
    {".wrk", ".wrk", false},  {"12.wrk", ".txt", false}, {"12wrk", ".wrk", false},
};

TEST(HasQueueExtension, EitherCaseWithANameBeforeIt) {
    for (const auto& c : kExtensionCases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.extension);
        EXPECT_EQ(HasQueueExtension(c.name, c.extension), c.has);
    }
}

}   // namespace
