// The real services wired into TheHost(), and the terminal restored on
// every way out: the end of the run (EndProcess), exit() from anywhere,
// std::terminate, and Ctrl-C, Ctrl-\, SIGTERM and SIGHUP, which end the
// process with the conventional status 128 + signal number.
#include "platform/real_host.h"

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>

#include "platform/host.h"
#include "platform/standard_input.h"
#include "platform/stream_port.h"

namespace {

constexpr int kSignalStatusBase = 128;

struct EndingSignal {
    int number;
    const char* endReason;   // for the plain screen's exit line
};

const EndingSignal kEndingSignals[] = {
    {SIGINT, "ended by SIGINT"},
    {SIGQUIT, "ended by SIGQUIT"},
    {SIGTERM, "ended by SIGTERM"},
    {SIGHUP, "ended by SIGHUP"},
};

const char* EndReasonOf(int signalNumber) {
    for (const EndingSignal& entry : kEndingSignals) {
        if (entry.number == signalNumber) return entry.endReason;
    }
    return nullptr;
}

std::unique_ptr<Keyboard> keyboard;
std::unique_ptr<Terminal> terminal;
std::unique_ptr<Clock> systemClock;

// Colours, scrolling region, cursor and input mode as they were, and a
// held screen written out when the run failed. Only calls that are safe in
// a signal handler.
void RestoreTerminal(bool failed) {
    if (terminal) {
        terminal->Restore();
        terminal->EndHeldOutput(failed);
    }
    standard_input::RestoreMode();
}

void EndOutput(bool failed) {
    if (terminal) terminal->Flush();
    RestoreTerminal(failed);
}

// exit() from anywhere but EndProcess, which has ended the output already:
// no status is known, so a held screen is shown.
void RestoreAtExit() { EndOutput(true); }

extern "C" void OnEndingSignal(int signalNumber) {
    const int status = kSignalStatusBase + signalNumber;
    if (terminal) terminal->ShowExitStatus(status, EndReasonOf(signalNumber));
    RestoreTerminal(true);
    // The link command is in a group of its own, which the signal from the
    // terminal did not reach.
    SignalCommandGroup(SIGTERM);
    _exit(status);
}

void OnTerminate() {
    RestoreAtExit();
    std::abort();
}

class RealProcess : public ProcessControl {
public:
    [[noreturn]] void EndProcess(int status) override {
        // The run has shown its exit line with the reason; any other way
        // here still shows the status.
        if (terminal) terminal->ShowExitStatus(status, nullptr);
        EndOutput(status != 0);
        std::cout.flush();
        std::exit(status);
    }
};

RealProcess process;

void InstallSignalHandlers() {
    struct sigaction action = {};
    action.sa_handler = OnEndingSignal;
    sigemptyset(&action.sa_mask);
    for (const EndingSignal& entry : kEndingSignals) sigaddset(&action.sa_mask, entry.number);
    for (const EndingSignal& entry : kEndingSignals) sigaction(entry.number, &action, nullptr);
}

}  // namespace

void InstallRealHost(HostMode mode) {
    const bool quiet = mode == HostMode::kQuiet;
    // The keyboard first: its key mode is on before the terminal asks where
    // the cursor stands, so the answer is neither echoed nor held back.
    keyboard = MakeStandardInputKeyboard(!quiet);
    terminal = MakeStandardOutputTerminal(quiet);
    systemClock = MakeSystemClock();
    Host& host = TheHost();
    host.keyboard = keyboard.get();
    host.terminal = terminal.get();
    host.clock = systemClock.get();
    host.process = &process;
    standard_input::SetBeforeInput([](bool longWait) {
        if (longWait) {
            terminal->Flush();
        } else {
            terminal->FlushIfDue();
        }
    });
    InstallSignalHandlers();
    std::atexit(RestoreAtExit);
    std::set_terminate(OnTerminate);
}
