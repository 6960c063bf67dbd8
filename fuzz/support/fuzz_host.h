// Host doubles for the fuzz targets: a scripted link that plays back the
// fuzzer's bytes or answers like a willing server, a clock that runs fast so
// every wait ends after a few polls, an empty key queue, a terminal that
// forgets what it is shown, and an ending that throws. Each target runs in
// its own temporary directory (under /dev/shm when it exists), cleared
// before every input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/host.h"

// Thrown by FuzzProcess::EndProcess: the target catches the end of the run.
struct FuzzEnded {
    int status;
};

class FuzzSerialPort : public SerialPort {
public:
    std::string received;          // bytes the "server" has sent
    std::size_t readPosition = 0;  // next byte of received for the program
    std::string sent;              // every byte the program handed over
    bool expectClose = false;
    // Called for every byte handed over; a willing server answers here.
    std::function<void(FuzzSerialPort&)> onSend;

    std::uint8_t SendByte(std::uint8_t byte) override;
    std::uint8_t ReceiveByte(std::uint8_t& byte) override;
    std::uint16_t GetStatus() override;
    void ExpectClose() override { expectClose = true; }
    // The peer "closes" once its bytes are used up; ports only report it.
    bool Closed() override { return expectClose && readPosition >= received.size(); }
};

// 64 ticks per read: the default 1638-tick receive time-out ends after
// about 26 polls, QUIT's 50-tick echo after one. A second per read of the
// time of day ends the error countdown after about ten polls.
class FuzzClock : public Clock {
public:
    std::uint32_t ticks = 0;
    double seconds = 1000.0;
    std::uint32_t ReadTickCount() override {
        const std::uint32_t now = ticks;
        ticks += 64;
        return now;
    }
    double SecondsSinceMidnight() override {
        const double now = seconds;
        seconds += 1.0;
        return now;
    }
};

class FuzzKeyboard : public Keyboard {
public:
    int PeekKey() override { return -1; }
    int TakeKey() override { return -1; }
    void WaitForKey(int) override {}
    int PollDescriptor() override { return -1; }
    void Restore() override {}
    bool NoMoreKeys() override { return false; }
};

// Keeps nothing; checks what a real terminal would refuse.
class FuzzTerminal : public Terminal {
public:
    void Write(const std::string&) override {}
    void EndLine() override {}
    void MoveToColumn(int, const std::string&) override {}
    void MoveTo(int, int) override {}
    void ShowCursor(bool) override {}
    int CursorRow() override { return 1; }
    int ScreenRowsMinusOne() override { return 24; }
    void SetColors(int foreground, int background) override;
    void SetScrollWindow(int lastRow) override;
    void Flush() override {}
    void Restore() override {}
};

class FuzzProcess : public ProcessControl {
public:
    [[noreturn]] void EndProcess(int status) override { throw FuzzEnded{status}; }
};

// The doubles of one input, reachable by the target.
struct FuzzWorld {
    FuzzSerialPort serial;
    FuzzClock clock;
    FuzzKeyboard keyboard;
    FuzzTerminal terminal;
    FuzzProcess process;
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
// -1 when body returned, the status of FuzzEnded, or the error-0 status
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

// Bytes made readable for a finding's message: CR, LF, NUL escaped.
std::string VisibleBytes(const std::string& bytes);
