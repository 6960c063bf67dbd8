// The host of the fuzz targets: the doubles of the unit tests
// (tests/support/doubles.h), set up so that a link plays back the fuzzer's
// bytes or answers like a willing server, every wait ends after a few polls
// and no key is ever typed. Each target runs in its own temporary directory
// (under /dev/shm when it exists), cleared before every input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "support/doubles.h"

// The terminal of the unit tests, which also stops the run where a real
// terminal would refuse what it is asked.
class FuzzTerminal : public FakeTerminal {
public:
    void SetColors(int foreground, int background) override;
    void SetScrollWindow(int lastRow) override;
};

// The doubles of one input, reachable by the target. The clock runs fast, 64 ticks per read: the default 1638-tick receive
// time-out ends after about 26 polls, QUIT's 50-tick echo after one. A
// second per read of the time of day ends the error countdown after about
// ten polls. The link "closes" once its bytes are used up; it is only asked
// after QUIT.
struct FuzzWorld {
    FuzzWorld();
    FakeSerialPort serial;
    FakeClock clock;
    FakeKeyboard keyboard;
    FuzzTerminal terminal;
    FakeProcess process;
};

// Puts settings, link state and console state back to their start values,
// installs fresh doubles, clears the working directory and returns the
// doubles. The first call creates the directory and changes into it.
FuzzWorld& ResetFuzzWorld();

// Writes bytes to a file below the working directory, parents created.
void WriteFuzzFile(const std::string& relativePath, const std::string& bytes);
std::string ReadFuzzFile(const std::string& relativePath);
bool FuzzFileExists(const std::string& relativePath);

// Runs body and turns every way the run can end into its exit status:
// -1 when body returned, the status of ProcessEnded, or the error-0 status
// after an UnexpectedError (shown through OnUnexpectedError, as main does).
// Any other exception is a fault of the code and aborts.
int RunGuarded(const std::function<void()>& body);

// Splits data at the byte sequence "\n--\n" into at most `parts` pieces; the
// missing pieces are empty. Seeds separate files this way. Returns how many
// pieces the input held.
std::size_t SplitInput(const std::uint8_t* data, std::size_t size, std::size_t parts,
                       std::string* out);

// Aborts with a message when condition is false (a finding).
void FuzzCheck(bool condition, const char* what, const std::string& detail = "");
