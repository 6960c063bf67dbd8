// The real services wired into TheHost(), and the terminal restored on
// every way out: the end of the run (EndProcess), exit() from anywhere,
// std::terminate, and Ctrl-C, Ctrl-\, SIGTERM and SIGHUP, which remove the
// run's unfinished files and end the process with the conventional status
// 128 + signal number. A stop for job control restores it too; once the run
// goes on in the foreground, or the window changes size, the screen is set
// up again at the next look at the keys or wait for the link.
#include "platform/host/real_host.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <functional>
#include <iostream>
#include <memory>
#include <string>

#include "platform/clock/system_clock.h"
#include "platform/files/leftovers.h"
#include "platform/host/host.h"
#include "platform/link/command_link.h"
#include "platform/terminal/standard_input.h"
#include "platform/terminal/standard_output_terminal.h"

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

const int kStopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};

std::unique_ptr<Keyboard> keyboard;
// Before the terminal, which reads it: destroyed after it.
std::unique_ptr<Clock> systemClock;
std::unique_ptr<Terminal> terminal;
std::unique_ptr<SerialPort> linkService;
// Over linkService once TLS runs; made after it, so ended before it.
std::unique_ptr<SerialPort> tlsService;
std::unique_ptr<SystemLog> systemLog;
std::function<void()> rowRedraw;

// Set by the handlers, taken by TakeScreenBack: the run has been stopped
// (or continued after a stop it did not see), the window has a new size.
volatile std::sig_atomic_t screenLost = 0;
volatile std::sig_atomic_t sizeChanged = 0;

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

// Ending and stopping each hold off the other while the terminal is being
// restored.
void BlockTerminalSignals(sigset_t& mask) {
    sigemptyset(&mask);
    for (const EndingSignal& entry : kEndingSignals) sigaddset(&mask, entry.number);
    for (int signalNumber : kStopSignals) sigaddset(&mask, signalNumber);
}

// From the end of the run on, the handlers of the ending and stop signals
// never run: exit() destroys the terminal they write to, and one that came
// in the middle of that would call into a terminal half destroyed or
// already freed. A signal that comes now waits and goes with the process,
// whose status stays the one its exit line shows.
void HoldTerminalSignalsToTheEnd() {
    sigset_t mask;
    BlockTerminalSignals(mask);
    sigprocmask(SIG_BLOCK, &mask, nullptr);
}

// exit() from anywhere but EndProcess, which has ended the output already:
// no status is known, so a held screen is shown. Registered after the
// objects the handlers use were made, so it runs before any of them is
// destroyed.
void RestoreAtExit() {
    HoldTerminalSignalsToTheEnd();
    EndOutput(true);
}

extern "C" void OnEndingSignal(int signalNumber) {
    // Unfinished temporary files and the run's own job locks: left behind,
    // the locks would hold their jobs back until someone removed them.
    RemoveLeftovers();
    const int status = kSignalStatusBase + signalNumber;
    if (terminal) terminal->ShowExitStatus(status, EndReasonOf(signalNumber));
    RestoreTerminal(true);
    // The link command is in a group of its own, which the signal from the
    // terminal did not reach; nothing of it may outlive the run, even a
    // process that ignores SIGTERM.
    EndCommandGroupAtSignal();
    _exit(status);
}

void InstallStopHandler(int signalNumber);

// Restores the terminal, then stops as the signal's default action would:
// the default put back, the signal raised again and let through. The
// process stops inside sigprocmask and goes on from there on SIGCONT. In an
// orphaned process group the kernel does not stop it, and the run simply
// goes on with its screen set up again.
extern "C" void OnStopSignal(int signalNumber) {
    const int savedErrno = errno;
    if (terminal) terminal->Suspend();
    standard_input::SuspendMode();
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signalNumber, &fallback, nullptr);
    raise(signalNumber);
    sigset_t only;
    sigset_t before;
    sigemptyset(&only);
    sigaddset(&only, signalNumber);
    sigprocmask(SIG_UNBLOCK, &only, &before);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    InstallStopHandler(signalNumber);
    screenLost = 1;
    errno = savedErrno;
}

// The time stopped is left out of the tick count, so no wait for the link
// counts it against its time-out.
extern "C" void OnContinue(int) {
    NoteContinued();
    screenLost = 1;
}
extern "C" void OnWindowChange(int) { sizeChanged = 1; }

// From the main flow, before a look at the keys or a wait for the link.
// Key mode first, so the terminal can be asked where the cursor stands. A
// run sent on in the background keeps the flag until it owns the
// terminal again.
void TakeScreenBack() {
    if (!screenLost && !sizeChanged) return;
    screenLost = 0;
    sizeChanged = 0;
    standard_input::EnterKeyMode();
    if (!terminal->SetUpAgain(rowRedraw)) screenLost = 1;
}

void OnTerminate() {
    RestoreAtExit();
    std::abort();
}

void OpenRealLink(const std::string& linkSetting, int timeoutMs) {
    tlsService.reset();   // it speaks over the link being replaced
    linkService = MakeSerialPort(linkSetting, keyboard->PollDescriptor(), timeoutMs);
    TheHost().serial = linkService.get();
}

bool StartRealTls(const TlsOptions& options, TlsPeerInfo& info, std::string& failure) {
    if (!linkService) {
        failure = "No link to start TLS on";
        return false;
    }
    if (tlsService) {
        failure = "TLS runs on the link already";
        return false;
    }
    ReportLinkProgress(LinkStep::kTlsHandshake);
    tlsService = StartTls(*linkService, options, info, failure);
    if (!tlsService) return false;
    TheHost().serial = tlsService.get();
    ReportLinkProgress(LinkStep::kTlsRunning);
    return true;
}

class RealProcess : public ProcessControl {
public:
    [[noreturn]] void EndProcess(int status) override {
        HoldTerminalSignalsToTheEnd();
        // The run has shown its exit line with the reason; any other way
        // here still shows the status.
        if (terminal) terminal->ShowExitStatus(status, nullptr);
        EndOutput(status != 0);
        std::cout.flush();
        std::exit(status);
    }
};

RealProcess process;

void InstallStopHandler(int signalNumber) {
    struct sigaction action = {};
    action.sa_handler = OnStopSignal;
    action.sa_flags = SA_RESTART;
    BlockTerminalSignals(action.sa_mask);
    sigaction(signalNumber, &action, nullptr);
}

void InstallSignalHandlers() {
    struct sigaction action = {};
    action.sa_handler = OnEndingSignal;
    BlockTerminalSignals(action.sa_mask);
    for (const EndingSignal& entry : kEndingSignals) sigaction(entry.number, &action, nullptr);
    for (int signalNumber : kStopSignals) InstallStopHandler(signalNumber);
    struct sigaction flag = {};
    flag.sa_flags = SA_RESTART;
    sigemptyset(&flag.sa_mask);
    flag.sa_handler = OnContinue;
    sigaction(SIGCONT, &flag, nullptr);
    flag.sa_handler = OnWindowChange;
    sigaction(SIGWINCH, &flag, nullptr);
}

}   // namespace

void InstallRealHost(HostMode mode) {
    const bool quiet = mode == HostMode::kQuiet;
    // The keyboard first: its key mode is on before the terminal asks where
    // the cursor stands, so the answer is neither echoed nor held back.
    keyboard = MakeStandardInputKeyboard(!quiet);
    systemClock = MakeSystemClock();
    terminal = MakeStandardOutputTerminal(*systemClock, quiet);
    systemLog = MakeSystemLog();
    Host& host = TheHost();
    host.keyboard = keyboard.get();
    host.terminal = terminal.get();
    host.clock = systemClock.get();
    host.log = systemLog.get();
    host.process = &process;
    host.openLink = OpenRealLink;
    host.startTls = StartRealTls;
    standard_input::SetBeforeInput([](bool longWait) {
        TakeScreenBack();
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

void SetRowRedraw(std::function<void()> redraw) { rowRedraw = std::move(redraw); }
