// The error screen: the link's gathered bytes handed over, every open file
// closed, the bell, the fixed message of the error and a ten-second
// countdown that any key ends; then the run ends with the exit status of
// that error. Called where a fatal condition is
// found, and by main for anything unexpected (error 0).
#include "console/error_screen.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>

#include "console/console.h"
#include "console/run_log.h"
#include "console/status_line.h"
#include "platform/clock/clock.h"
#include "platform/files/files.h"
#include "platform/host/host.h"

namespace {

constexpr int kCountdownSeconds = 10;
constexpr int kCountdownColumn = 30;   // right behind kPressAnyKey
constexpr double kSecondsPerDay = 86400.0;
// The end row of a plain screen after a setting that cannot be right.
constexpr const char* kConfigurationEnd = "fix the configuration";

// Whole seconds since the start time. The time of day goes back to 0 at
// midnight: a difference below -1 second cannot come from rounding the start
// time (at most half a second), so the clock passed midnight (or was set
// back) and a day is added. The countdown then goes on as before, and a
// clock set back by more than ten seconds ends it at once.
std::int32_t ElapsedSeconds(double now, std::int32_t start) {
    double difference = now - static_cast<double>(start);
    if (difference < -1.0) difference += kSecondsPerDay;
    return static_cast<std::int32_t>(std::floor(difference));
}

// The start time rounded to the nearest second, a half to the even
// neighbour (the default rounding mode of the floating-point unit).
std::int32_t RoundedSeconds(double seconds) {
    return static_cast<std::int32_t>(std::nearbyint(seconds));
}

// Shows 10, 9, ... 0 from column 30 until a key is taken or ten seconds
// have passed. A value is written only when it changed, and each pass
// waits for a key for at most a tick, so the wait costs no CPU. When no key
// can come (standard input at its end, a quiet run) the first value is
// shown and the countdown ends, as if a key had been waiting: under cron
// the ten seconds would be lost on every failed run.
void RunCountdown() {
    Host& host = TheHost();
    const std::int32_t start = RoundedSeconds(host.clock->SecondsSinceMidnight());
    std::string shown;
    for (;;) {
        const std::int32_t elapsed = ElapsedSeconds(host.clock->SecondsSinceMidnight(), start);
        const std::string value = FormatConsoleNumber(kCountdownSeconds - elapsed);
        if (value != shown) {
            MoveToColumn(kCountdownColumn);
            ShowCursor();
            Print(value);
            FlushConsole();
            shown = value;
        }
        const bool keyTaken = host.keyboard->TakeKey() >= 0;
        if (keyTaken || elapsed >= kCountdownSeconds || host.keyboard->NoMoreKeys()) break;
        host.keyboard->WaitForKey(kTickMilliseconds);   // one tick at the most
    }
}

// A failure while the error screen itself runs (a file that will not
// close, a console that refuses) must not start the screen over.
bool errorScreenActive = false;

struct ErrorScreenGuard {
    ErrorScreenGuard() { errorScreenActive = true; }
    ~ErrorScreenGuard() { errorScreenActive = false; }
};

// The host ends the process; should it ever come back, nothing may go on.
[[noreturn]] void EndRun(int status) {
    TheHost().process->EndProcess(status);
    std::abort();
}

}   // namespace

void ShowFatalError(FatalError error) {
    const FatalErrorEntry& entry = FatalErrorEntryOf(error);
    const int status = entry.exitStatus;
    if (errorScreenActive) EndRun(status);
    ErrorScreenGuard guard;
    // The bytes the screen has counted as sent leave before the run ends,
    // unless the link itself is what failed: waiting on it again would
    // hold the error screen for another time-out.
    if (error != FatalError::kLinkError && TheHost().serial != nullptr) {
        TheHost().serial->HandOverPending();
    }
    try {
        CloseAllFiles();
    } catch (const std::exception&) {
        // A file that will not close does not keep the message from the screen.
    }
    try {
        // What the run was waiting on is over; the rows above say why.
        UpdateStatus([](RunStatus& record) { record = RunStatus{}; });
        PrintLine(std::string(1, kBell));
        PrintLine(entry.message);
        Print(kPressAnyKey);
        RunCountdown();
        ShowRunEnd(status, entry.message);
    } catch (const std::exception&) {
        // The run ends with this error's status all the same.
    }
    EndRun(status);
}

void OnUnexpectedError(const std::string& what) {
    try {
        if (CurrentColumn() > 1) PrintLine();
        PrintLine(Printable(what));
        NoteEndCause(what);
    } catch (const std::exception&) {
        // The error screen follows all the same.
    }
    ShowFatalError(FatalError::kProgramError);
}

void OnConfigurationError(const std::string& what) {
    try {
        CloseAllFiles();
        if (CurrentColumn() > 1) PrintLine();
        PrintLine(Printable(what));
        NoteEndCause(what);
        ShowRunEnd(exit_status::kConfiguration, kConfigurationEnd);
        FlushConsole();
    } catch (const std::exception&) {
        // The run ends with the configuration status all the same.
    }
    EndRun(exit_status::kConfiguration);
}
