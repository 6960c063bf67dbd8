/*
 * Gives each test a host made of doubles and a temporary directory as its current one, and takes
 * both away afterwards. SetUp installs pointers to the fixture's members and ends with StartCase,
 * which tests with tables call again for each row. StartCase assigns fresh values into the same
 * objects, so the installed pointers stay valid. The file helpers work under the temporary
 * directory and date files by the inspection double's clock.
 */
#include "support/fake_host.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <fstream>
#include <sstream>

#include "base/secret.h"
#include "base/settings.h"
#include "console/console.h"
#include "console/run_log.h"
#include "link/link_driver.h"
#include "platform/files/files.h"
#include "platform/files/locks.h"

namespace {

// The running test's double; a host hook is a plain function.
FakeTlsStart* currentTls = nullptr;

// Works only between SetUp and TearDown, while currentTls is set. `info` is filled in on failure
// too; `failure` is left alone on success.
bool StartFakeTls(const TlsOptions& options, TlsPeerInfo& info, std::string& failure) {
    currentTls->calls.push_back(options);
    info = currentTls->info;
    if (!currentTls->succeeds) failure = currentTls->failure;
    return currentTls->succeeds;
}

}   // namespace

void HostTest::SetUp() {
    Host& host = TheHost();
    host.serial = &serial;
    host.clock = &clock;
    host.keyboard = &keyboard;
    host.terminal = &terminal;
    host.process = &process;
    host.placement = &placement;
    host.reading = &reading;
    host.inspection = &inspection;
    host.lookup = &lookup;
    host.openLink = [](const std::string&, int) {};   // `serial` is the link
    host.log = &systemLog;
    currentTls = &tls;
    host.startTls = StartFakeTls;
    host.secrets = &secrets;
    previousDir = std::filesystem::current_path();
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array.
    char pattern[] = "/tmp/spoolsend-test-XXXXXX";
    workDir = mkdtemp(pattern);
    std::filesystem::current_path(workDir);
    StartCase();
}

void HostTest::StartCase() {
    CloseAllFiles();
    serial = FakeSerialPort{};
    clock = FakeClock{};
    keyboard = FakeKeyboard{};
    terminal = FakeTerminal{};
    // placement and reading are reset field by field, unlike the doubles assigned whole, so a
    // field added to either needs its own line here or it carries over into the next case.
    placement.beforePlace = nullptr;
    placement.failingName.clear();
    placement.withoutRenameFlagOrLinks = false;
    placement.afterLockCreated = nullptr;
    reading.beforeRead = nullptr;
    reading.failingName.clear();
    inspection = FakeFileInspection{};
    lookup = FakeEntryLookup{};
    systemLog = FakeSystemLog{};
    tls = FakeTlsStart{};
    secrets = FakeSecretSources{};
    authSecret.Clear();
    settings = Settings{};
    linkState = LinkState{};
    ResetConsoleState();
    ResetRunLog();
    std::error_code ignored;
    // Only the entries go; the directory itself stays, as it is the current directory of the test.
    for (const auto& entry : std::filesystem::directory_iterator(workDir, ignored)) {
        std::filesystem::remove_all(entry.path(), ignored);
    }
}

void HostTest::TearDown() {
    CloseAllFiles();
    ReleaseRunLocks();
    // Leaves the directory before it is removed.
    std::filesystem::current_path(previousDir);
    std::error_code ignored;
    std::filesystem::remove_all(workDir, ignored);
    // Comes after the closing and the lock release, which thus still run with the doubles
    // installed, and drops the pointers before the fixture's members are destroyed.
    TheHost() = Host{};
    currentTls = nullptr;
}

void HostTest::WriteFile(const std::string& relativePath, const std::string& bytes) {
    const std::filesystem::path path = workDir / relativePath;
    std::filesystem::create_directories(path.parent_path());
    {
        // The inner block closes the stream before the time is set; a later flush would stamp the
        // file with the real time again.
        std::ofstream out(path, std::ios::binary);
        out << bytes;
    }
    SetModified(relativePath, -3600);
}

void HostTest::SetModified(const std::string& relativePath, double secondsFromNow) {
    // Only the offset passes through a double, which could not hold nanoseconds since 1970
    // exactly. From the starting clock, -3600 gives second 1699996400.
    const std::int64_t stamp = inspection.nowNs + static_cast<std::int64_t>(secondsFromNow * 1e9);
    const timespec times[2] = {{0, UTIME_OMIT}, {stamp / 1000000000, stamp % 1000000000}};
    ASSERT_EQ(utimensat(AT_FDCWD, (workDir / relativePath).c_str(), times, 0), 0) << relativePath;
}

// A missing file reads as an empty string; Exists tells the two apart.
std::string HostTest::ReadFile(const std::string& relativePath) const {
    std::ifstream in(workDir / relativePath, std::ios::binary);
    std::ostringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

bool HostTest::Exists(const std::string& relativePath) const {
    return std::filesystem::exists(workDir / relativePath);
}
