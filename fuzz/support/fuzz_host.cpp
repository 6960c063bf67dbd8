/*
 * Gives each fuzz input a fresh process state and turns the end of a run into a status or an
 * abort. ResetFuzzWorld comes first: it creates the working directory the first time, empties it
 * each time and points TheHost() at new doubles. The file helpers resolve their names against that
 * directory, so they need the reset before them. RunGuarded then runs the target's body and maps
 * its exceptions to exit statuses; a broken expectation goes through FuzzCheck, which aborts.
 */
#include "support/fuzz_host.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <typeinfo>

#include "base/failure.h"
#include "base/fatal_error.h"
#include "base/settings.h"
#include "console/console.h"
#include "console/error_screen.h"
#include "link/link_driver.h"
#include "platform/files/files.h"
#include "platform/files/locks.h"

namespace fs = std::filesystem;

namespace {

// Empty until the first ResetFuzzWorld, which takes that as the sign to create the directory.
std::string workDirectory;

// Steps out to the root first, so that the process is not standing in the directory it deletes.
void RemoveWorkDirectory() {
    if (workDirectory.empty()) return;
    std::error_code ignored;
    fs::current_path("/", ignored);
    fs::remove_all(workDirectory, ignored);
}

void EnterWorkDirectory() {
    const char* base = fs::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
    // The name has the same length and the same kind of characters in
    // every process (the process id in ten digits): code that looks at a
    // path takes the same branches in every run, so a run with a fixed
    // seed repeats exactly.
    char name[64];
    std::snprintf(name, sizeof name, "%s/spoolsend-fuzz-%010ld", base, static_cast<long>(getpid()));
    workDirectory = name;
    std::error_code ignored;
    fs::remove_all(workDirectory, ignored);   // left by an earlier process of this id
    // create_directory also returns false when the path already exists, so a leftover that could
    // not be removed stops the process here instead of mixing old files into a run.
    if (!fs::create_directory(workDirectory, ignored)) {
        std::fprintf(stderr, "cannot create %s\n", name);
        std::abort();
    }
    fs::current_path(workDirectory);
    // abort does not run exit handlers: after a finding the directory stays, with the files of the
    // input that caused it.
    std::atexit(RemoveWorkDirectory);
}

void ClearWorkDirectory() {
    // A run may leave a directory without permissions behind (a fault
    // test); put them back so it can be removed.
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(workDirectory, ignored)) {
        fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(entry.path(), ignored);
    }
}

}   // namespace

FuzzWorld::FuzzWorld() {
    serial.closed = true;
    clock.ticksPerRead = 64;
    clock.seconds = 1000.0;
    clock.secondsPerRead = 1.0;
}

void FuzzTerminal::SetColors(int foreground, int background) {
    if (foreground < 0 || foreground > 15 || background < 0 || background > 15) {
        RaiseUnexpected("colour number out of range");
    }
    FakeTerminal::SetColors(foreground, background);
}

void FuzzTerminal::SetScrollWindow(int lastRow) {
    if (lastRow < 0) RaiseUnexpected("scrolling window out of range");
    FakeTerminal::SetScrollWindow(lastRow);
}

// The returned reference is good until the next call, which deletes the object behind it, so a
// target must not keep it across inputs.
FuzzWorld& ResetFuzzWorld() {
    static FuzzWorld* world = nullptr;
    if (workDirectory.empty()) EnterWorkDirectory();
    // Open files and run locks belong to the previous input; they are let go before its files are
    // deleted and its doubles destroyed.
    CloseAllFiles();
    ReleaseRunLocks();
    ClearWorkDirectory();
    delete world;
    world = new FuzzWorld;
    // From the second call on, these pointers lead to deleted doubles until each is set anew, so
    // nothing may use the host in between.
    Host& host = TheHost();
    host.serial = &world->serial;
    host.clock = &world->clock;
    host.keyboard = &world->keyboard;
    host.terminal = &world->terminal;
    host.process = &world->process;
    host.openLink = [](const std::string&, int) {};   // `serial` is the link
    settings = Settings{};
    linkState = LinkState{};
    ResetConsoleState();
    return *world;
}

// Overwrites an existing file. The path must be relative: the / operator of fs::path drops its
// left side when the right one is absolute.
void WriteFuzzFile(const std::string& relativePath, const std::string& bytes) {
    const fs::path path = fs::path(workDirectory) / relativePath;
    std::error_code ignored;
    fs::create_directories(path.parent_path(), ignored);
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A missing file reads as an empty string; FuzzFileExists tells it from an empty file.
std::string ReadFuzzFile(const std::string& relativePath) {
    std::ifstream in(fs::path(workDirectory) / relativePath, std::ios::binary);
    std::ostringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

bool FuzzFileExists(const std::string& relativePath) {
    std::error_code ignored;
    return fs::exists(fs::path(workDirectory) / relativePath, ignored);
}

int RunGuarded(const std::function<void()>& body) {
    try {
        body();
        return -1;
    } catch (const ProcessEnded& ended) {
        return ended.status;
    } catch (const ConfigurationError& error) {
        // This call should end by throwing ProcessEnded. The handlers of the outer try do not
        // cover what one of them throws, hence a try of its own.
        try {
            OnConfigurationError(error.what());
        } catch (const ProcessEnded& ended) {
            FuzzCheck(ended.status == exit_status::kConfiguration,
                      "a setting that cannot be right must end with the configuration status");
            return ended.status;
        }
        FuzzCheck(false, "OnConfigurationError returned");
    } catch (const UnexpectedError& error) {
        try {
            OnUnexpectedError(error.what());
        } catch (const ProcessEnded& ended) {
            FuzzCheck(ended.status == exit_status::kProgramError,
                      "an unexpected failure must end with fatal error 0");
            return ended.status;
        }
        FuzzCheck(false, "OnUnexpectedError returned");
    } catch (const std::exception& error) {
        FuzzCheck(false, "an exception other than UnexpectedError escaped",
                  std::string(typeid(error).name()) + ": " + error.what());
    }
    // Reached only behind a FuzzCheck(false), which aborts.
    return -1;
}

// `out` must have room for `parts` strings. The last one takes the whole rest, separators
// included. "a\n--\nb" with three parts gives "a", "b" and "", and returns 2.
std::size_t SplitInput(const std::uint8_t* data, std::size_t size, std::size_t parts,
                       std::string* out) {
    static const std::string kSeparator = "\n--\n";
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::size_t start = 0;
    std::size_t found = 0;
    for (std::size_t i = 0; i < parts; ++i) {
        out[i].clear();
        // start is one past the size once the input is used up. A start equal to the size still
        // counts as an empty piece: "a\n--\n" holds two pieces, and an empty input holds one.
        if (start > input.size()) continue;
        ++found;
        const std::size_t end =
            (i + 1 == parts) ? std::string::npos : input.find(kSeparator, start);
        if (end == std::string::npos) {
            out[i] = input.substr(start);
            start = input.size() + 1;
        } else {
            out[i] = input.substr(start, end - start);
            start = end + kSeparator.size();
        }
    }
    return found;
}

void FuzzCheck(bool condition, const char* what, const std::string& detail) {
    if (condition) return;
    std::fprintf(stderr, "FINDING: %s\n%s\n", what, Visible(detail).c_str());
    std::abort();
}
