// A fixture that installs the host doubles (doubles.h) and puts every
// run-wide record back to its start values, so each test starts clean.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/doubles.h"

// Installs the doubles, resets settings, link state and console state, and
// gives each test its own temporary working directory (removed afterwards).
// A row of a table calls StartCase() first, so it starts as a test does.
class HostTest : public ::testing::Test {
protected:
    FakeSerialPort serial;
    FakeClock clock;
    FakeKeyboard keyboard;
    FakeTerminal terminal;
    FakeProcess process;
    FakeFilePlacement placement;
    FakeFileReading reading;
    FakeFileInspection inspection;
    FakeEntryLookup lookup;
    FakeSystemLog systemLog;
    FakeTlsStart tls;   // behind TheHost().startTls
    FakeSecretSources secrets;
    std::filesystem::path workDir;
    std::filesystem::path previousDir;

    void SetUp() override;
    void TearDown() override;
    // Puts the doubles, settings, link state, console state and the
    // working directory back as a test starts with them: one row of a
    // table leaves nothing behind for the next. A fixture with state of its
    // own, or with start values of its own, adds them in an override.
    virtual void StartCase();

    // Writes a file below the working directory (parents created), modified
    // an hour before the inspection's clock: no writer is still at work.
    void WriteFile(const std::string& relativePath, const std::string& bytes);
    // Sets a file's modification time, seconds from the inspection's clock.
    void SetModified(const std::string& relativePath, double secondsFromNow);
    std::string ReadFile(const std::string& relativePath) const;
    bool Exists(const std::string& relativePath) const;
    // Runs f and returns the exit status it ended the process with; fails
    // the test when f returns normally.
    template <typename F>
    int ExpectEnd(F&& f) {
        try {
            f();
        } catch (const ProcessEnded& ended) {
            return ended.status;
        }
        ADD_FAILURE() << "the run did not end";
        return -1;
    }
};
