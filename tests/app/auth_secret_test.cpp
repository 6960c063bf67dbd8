// The AUTH secret: the first line of a private file of the user's own, or
// of a command's output, its line end stripped; every other source is a
// configuration error that names the key and never holds the secret or the
// command's output.
#include <gtest/gtest.h>

#include <string>

#include "app/auth_secret.h"
#include "base/failure.h"
#include "base/secret.h"
#include "base/settings.h"
#include "support/fake_host.h"

namespace {

using File = FakeSecretSources::File;
using Command = FakeSecretSources::Command;
using Kind = NamedFile::Kind;
using Ending = CommandOutput::Ending;

// These tests run ReadAuthSecret against the fake host's files and commands and compare either the
// secret kept or the full error text. Each table row goes through the same steps: StartCase, one
// fake source put in place, then Read, which sets the source, makes the call and turns both
// outcomes into one string. The settings, authSecret and the fake's records are shared, so
// StartCase has to come before a row's source is set up. The records then show which file or
// command was used.
constexpr const char* kInConfig = "Configuration error in wattcp.cfg: $auth_secret= ";
// One byte more than the 16384 that the error messages give as the limit, and without a line end.
const std::string kLong(16385, 'x');

// A row fills either file or command and leaves the other as {}. Exactly one of secret and message
// is set, and a null secret is what marks a row as an expected error.
struct SecretCase {
    const char* name;
    File file;             // as "pw", read by "file:pw"
    Command command;       // as "helper", run by "cmd:helper"
    const char* secret;    // what is kept; nullptr: a configuration error
    const char* message;   // its text after the key
};

class AuthSecretTest : public HostTest {
protected:
    // The secret, or the error's text; the error must not hold `hidden`.
    std::string Read(const std::string& source, const std::string& hidden) {
        settings.authSecretSource = source;
        // Only ConfigurationError is turned into text; any other exception leaves Read and fails
        // the test.
        try {
            ReadAuthSecret();
        } catch (const ConfigurationError& error) {
            const std::string what = error.what();
            // An empty string is found at position 0 of every text, so without this guard a caller
            // with nothing to hide would fail the check.
            if (!hidden.empty()) {
                EXPECT_EQ(what.find(hidden), std::string::npos) << what;
            }
            // A refused source must leave no secret behind, not even a part of one.
            EXPECT_TRUE(authSecret.Empty());
            // The prefix keeps an error from being mistaken for a secret that happens to have the
            // same text.
            return "error: " + what;
        }
        return authSecret.Reveal();
    }
};

TEST_F(AuthSecretTest, FileMustBeTheUsersOwnPrivateRegularFile) {
    // The mode rows cover reading (0640), writing (0602) and running (0610): a single bit for
    // group or others is enough for a refusal. The row with the NUL byte gives its length, 8,
    // because a string built from the bare literal would end at the NUL, after "s3".
    const SecretCase kCases[] = {
        {"own and 0600",
         {Kind::kRegular, true, 0600, "s3cret\r\nsecond\r\n", ""},
         {},
         "s3cret",
         nullptr},
        {"own and 0400, LF end",
         {Kind::kRegular, true, 0400, "s3cret\n", ""},
         {},
         "s3cret",
         nullptr},
        {"CR alone ends the line",
         {Kind::kRegular, true, 0600, "s3cret\rmore", ""},
         {},
         "s3cret",
         nullptr},
        {"no line end", {Kind::kRegular, true, 0600, "s3cret", ""}, {}, "s3cret", nullptr},
        {"blanks are kept",
         {Kind::kRegular, true, 0600, " pass word \n", ""},
         {},
         " pass word ",
         nullptr},
        {"group-readable",
         {Kind::kRegular, true, 0640, "s3cret\n", ""},
         {},
         nullptr,
         "file pw is open to group or others (mode 0640); chmod 600 it"},
        {"writable by others",
         {Kind::kRegular, true, 0602, "s3cret\n", ""},
         {},
         nullptr,
         "file pw is open to group or others (mode 0602); chmod 600 it"},
        {"group may only run it",
         {Kind::kRegular, true, 0610, "s3cret\n", ""},
         {},
         nullptr,
         "file pw is open to group or others (mode 0610); chmod 600 it"},
        {"another user's",
         {Kind::kRegular, false, 0600, "s3cret\n", ""},
         {},
         nullptr,
         "file pw belongs to another user; it must be your own"},
        {"a FIFO",
         {Kind::kNotRegular, true, 0600, "", "a FIFO"},
         {},
         nullptr,
         "file pw is a FIFO, not a regular file"},
        {"cannot be read",
         {Kind::kUnreadable, true, 0600, "", "Permission denied"},
         {},
         nullptr,
         "file pw cannot be read: Permission denied"},
        {"empty",
         {Kind::kRegular, true, 0600, "", ""},
         {},
         nullptr,
         "file pw gives an empty first line"},
        {"empty first line",
         {Kind::kRegular, true, 0600, "\r\ns3cret\r\n", ""},
         {},
         nullptr,
         "file pw gives an empty first line"},
        {"a NUL in it",
         {Kind::kRegular, true, 0600, std::string("s3\0cret\n", 8), ""},
         {},
         nullptr,
         "file pw holds a NUL byte in its first line"},
        {"first line too long",
         {Kind::kRegular, true, 0600, kLong, ""},
         {},
         nullptr,
         "file pw has a first line longer than 16384 bytes"},
    };
    for (const auto& c : kCases) {
        // Names the row in a failure's output; EXPECT checks go on after a failure, so one run can
        // report several rows.
        SCOPED_TRACE(c.name);
        StartCase();
        secrets.files["pw"] = c.file;
        // The message is made a std::string first, since two character pointers cannot be joined
        // with +.
        const std::string expected = c.secret != nullptr
                                         ? std::string(c.secret)
                                         : "error: " + (kInConfig + std::string(c.message));
        // "s3" is just the start of the secret in the rows, so an error that quotes only a piece
        // of it fails too, as it would for the part before the NUL.
        EXPECT_EQ(Read("file:pw", c.secret == nullptr ? "s3" : ""), expected);
        // The file is looked up once, under the bare name without "file:", in refused rows as
        // well.
        EXPECT_EQ(secrets.filesRead, std::vector<std::string>{"pw"});
    }
    // After a fresh start no file "pw" is set up, so this is the missing file. The source also
    // shows that the prefix may be in upper case and that a blank after the colon is not part of
    // the name.
    StartCase();
    EXPECT_EQ(Read("FILE: pw", ""), std::string("error: ") + kInConfig +
                                        "file pw cannot be read: No such file or directory");
}

TEST_F(AuthSecretTest, CommandGivesTheFirstLineOfItsOutput) {
    // The failing, signalled and timed out rows all carry output that would pass as a secret,
    // which shows that the way the command ended decides before its text does.
    const SecretCase kCases[] = {
        {"first line", {}, {Ending::kExited, 0, "tok3n\nsecond line\n"}, "tok3n", nullptr},
        {"CR LF stripped", {}, {Ending::kExited, 0, "tok3n\r\n"}, "tok3n", nullptr},
        {"failing",
         {},
         {Ending::kExited, 1, "tok3n partial\n"},
         nullptr,
         "command ended with exit status 1"},
        {"signalled",
         {},
         {Ending::kSignalled, 9, "tok3n\n"},
         nullptr,
         "command was ended by signal 9"},
        {"too slow",
         {},
         {Ending::kTimedOut, 0, "tok3n"},
         nullptr,
         "command did not finish within 60 seconds"},
        {"no output", {}, {Ending::kExited, 0, ""}, nullptr, "command gave no output"},
        {"empty first line",
         {},
         {Ending::kExited, 0, "\ntok3n\n"},
         nullptr,
         "command gives an empty first line"},
        {"first line too long",
         {},
         {Ending::kExited, 0, kLong},
         nullptr,
         "command has a first line longer than 16384 bytes"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        StartCase();
        // The key is the whole text after "cmd:", arguments included, so a command that was split
        // or trimmed on the way would not be found.
        secrets.commands["helper --token"] = c.command;
        const std::string expected = c.secret != nullptr
                                         ? std::string(c.secret)
                                         : "error: " + (kInConfig + std::string(c.message));
        // For a refused row the output's token must not turn up in the error.
        EXPECT_EQ(Read("cmd:helper --token", c.secret == nullptr ? "tok3n" : ""), expected);
        EXPECT_EQ(secrets.commandsRun, std::vector<std::string>{"helper --token"});
        // In milliseconds, the same limit as the 60 seconds in the message of the "too slow" row.
        EXPECT_EQ(secrets.lastTimeoutMs, 60000);
    }
    // The command's text is not told either: it may hold the secret.
    StartCase();
    // No such command is set up, so it cannot start; the hidden text here stands in the command
    // line itself, not in any output.
    EXPECT_EQ(
        Read("cmd:echo hunter2", "hunter2"),
        std::string("error: ") + kInConfig + "command cannot start: No such file or directory");
}

TEST_F(AuthSecretTest, NothingIsReadWithoutASource) {
    std::string leftOver = "left over";
    // A secret from before is put in place first, so that the empty result below proves it was
    // replaced and not merely never set.
    authSecret = Secret(leftOver);
    EXPECT_EQ(leftOver, "");   // the holder took it and wiped the copy
    EXPECT_EQ(Read("", ""), "");
    // An empty source must not fall through to a file or command with an empty name.
    EXPECT_TRUE(secrets.filesRead.empty());
    EXPECT_TRUE(secrets.commandsRun.empty());
}

}   // namespace
