// The host's own secret sources against real files and commands: what a
// file is and whose, read through the descriptor that was judged (a FIFO
// refused without waiting for a writer), and a command's output, status,
// signal and time limit.
#include "platform/host/secret_sources.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/host/host.h"

namespace {

class HostSecretSourcesTest : public ::testing::Test {
protected:
    std::filesystem::path dir;
    void SetUp() override {
        TheHost() = Host{};   // the host's own sources
        char pattern[] = "/tmp/spoolsend-secret-XXXXXX";
        dir = mkdtemp(pattern);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string Write(const std::string& name, const std::string& bytes, mode_t mode) {
        const std::string path = (dir / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        chmod(path.c_str(), mode);
        return path;
    }
};

TEST_F(HostSecretSourcesTest, FileIsJudgedByWhatWasOpened) {
    const std::string own = Write("own", "s3cret\nmore\n", 0640);
    NamedFile file = TheSecretSources().ReadNamedFile(own, 8);
    EXPECT_EQ(file.kind, NamedFile::Kind::kRegular);
    EXPECT_TRUE(file.ownedByUser);
    EXPECT_EQ(file.permissions, 0640U);
    EXPECT_EQ(file.head.Reveal(), "s3cret\nm");
    EXPECT_TRUE(file.longer);

    file = TheSecretSources().ReadNamedFile(own, 64);
    EXPECT_EQ(file.head.Reveal(), "s3cret\nmore\n");
    EXPECT_FALSE(file.longer);

    const std::string fifo = (dir / "fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    file = TheSecretSources().ReadNamedFile(fifo, 64);   // returns: no writer is awaited
    EXPECT_EQ(file.kind, NamedFile::Kind::kNotRegular);
    EXPECT_EQ(file.fault, "a FIFO");
    EXPECT_TRUE(file.head.Empty());

    file = TheSecretSources().ReadNamedFile((dir / "missing").string(), 64);
    EXPECT_EQ(file.kind, NamedFile::Kind::kMissing);
    EXPECT_EQ(file.fault, "No such file or directory");

    file = TheSecretSources().ReadNamedFile(dir.string(), 64);
    EXPECT_EQ(file.kind, NamedFile::Kind::kNotRegular);
    EXPECT_EQ(file.fault, "a directory");
}

TEST_F(HostSecretSourcesTest, AnotherUsersFileIsToldAsSuch) {
    const std::string other = Write("other", "s3cret\n", 0600);
    // Only root can give a file away; as anyone else a file of root's is
    // another user's.
    const std::string path = geteuid() == 0 ? other : "/etc/passwd";
    if (geteuid() == 0) {
        ASSERT_EQ(chown(other.c_str(), 65534, 65534), 0);
    }
    EXPECT_FALSE(TheSecretSources().ReadNamedFile(path, 64).ownedByUser);
}

TEST_F(HostSecretSourcesTest, CommandOutputStatusSignalAndTimeLimit) {
    CommandOutput output =
        TheSecretSources().RunCommand("printf 'tok3n\\nmore'; read x; echo \"$x\"", 5000, 64);
    EXPECT_EQ(output.ending, CommandOutput::Ending::kExited);
    EXPECT_EQ(output.status, 0);
    // Standard input is /dev/null: the read ends at once, with nothing.
    EXPECT_EQ(output.head.Reveal(), "tok3n\nmore\n");

    output = TheSecretSources().RunCommand("echo partial; exit 3", 5000, 64);
    EXPECT_EQ(output.ending, CommandOutput::Ending::kExited);
    EXPECT_EQ(output.status, 3);

    output = TheSecretSources().RunCommand("kill -9 $$", 5000, 64);
    EXPECT_EQ(output.ending, CommandOutput::Ending::kSignalled);
    EXPECT_EQ(output.status, 9);

    output = TheSecretSources().RunCommand("yes token", 5000, 10);
    EXPECT_EQ(output.head.Reveal(), "token\ntoke");
    EXPECT_TRUE(output.longer);

    // A pipeline that hangs: the whole group is ended at the limit.
    const auto started = std::chrono::steady_clock::now();
    output = TheSecretSources().RunCommand("echo early; sleep 30 | cat", 200, 64);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(output.ending, CommandOutput::Ending::kTimedOut);
    EXPECT_LT(took, std::chrono::seconds(5));
}

}   // namespace
