// A child command as the link: COMMAND run by /bin/sh -c with one end of a
// socket pair as its standard input and output (a TLS client, a tunnel).
// Its standard error stays the program's own. The command runs in a process
// group of its own, and the end of the run signals that group, so every
// process of a pipeline ends, not just the shell that started them.
#include "platform/link/command_link.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "platform/clock/coarse_clock.h"
#include "platform/host/shell_command.h"

namespace {

// At the end, how long the command is given to end by itself once its input
// is closed, and its group again after SIGTERM: tries a pause apart.
constexpr int kEndTries = 200;
constexpr useconds_t kEndPauseMicroseconds = 5000;
// A run ended by a signal should end promptly: a command that a SIGTERM
// has not ended within this gets SIGKILL. A TLS client or a tunnel is gone
// within a few milliseconds of the SIGTERM.
constexpr long kSignalGraceMilliseconds = 500;

// The group of the command that is running, for a signal that ends the run.
volatile std::sig_atomic_t runningGroup = 0;

// True once the command's shell has ended; it is left unreaped, so its
// process ID, and with it the group's, cannot be given to another process.
bool LeaderEnded(pid_t leader) {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(leader), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
           info.si_pid == leader;
}

bool WaitForLeader(pid_t leader) {
    for (int i = 0; i < kEndTries; ++i) {
        if (LeaderEnded(leader)) return true;
        usleep(kEndPauseMicroseconds);
    }
    return LeaderEnded(leader);
}

// Once the shell is reaped, the group lives on as long as a member does;
// a group ID in use is never given to another process.
bool WaitForGroupToEnd(pid_t group) {
    for (int i = 0; i < kEndTries; ++i) {
        if (kill(-group, 0) != 0) return true;
        usleep(kEndPauseMicroseconds);
    }
    return kill(-group, 0) != 0;
}

[[noreturn]] void CannotStart(const std::string& command, int error) {
    ReportLinkLost("Cannot start command '" + command + "': " + std::strerror(error));
}

}   // namespace

LinkEnds OpenCommandLink(const std::string& command) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) CannotStart(command, errno);
    ShellStreams streams;
    streams.inputFd = pair[1];
    streams.outputFd = pair[1];
    pid_t child = -1;
    const int spawned = StartShellCommand(command, streams, child);
    close(pair[1]);
    if (spawned != 0) {
        close(pair[0]);
        CannotStart(command, spawned);
    }
    runningGroup = child;
    fcntl(pair[0], F_SETFL, fcntl(pair[0], F_GETFL) | O_NONBLOCK);
    LinkEnds ends;
    ends.kind = LinkEnds::Kind::kCommand;
    ends.readFd = ends.writeFd = pair[0];
    ends.child = child;
    ends.name = command;
    return ends;
}

// The command is given a moment to end on the end of its input, as a TLS
// client or a tunnel does; then its whole group is sent SIGTERM, which ends
// what the shell left behind (the other processes of a pipeline, or one
// started in the background), and a group that outlives that gets SIGKILL.
void EndCommandGroup(pid_t leader) {
    const bool endedByItself = WaitForLeader(leader);
    kill(-leader, SIGTERM);
    if (!endedByItself && !WaitForLeader(leader)) kill(-leader, SIGKILL);
    waitpid(leader, nullptr, 0);
    if (!WaitForGroupToEnd(leader)) kill(-leader, SIGKILL);
    runningGroup = 0;
}

// The same ending in short, for a run that a signal ends: SIGTERM, a grace
// for the group to go, SIGKILL for what is left. Only calls that are safe
// in a signal handler: kill, waitpid, clock_gettime and nanosleep. The shell
// is reaped once it has ended, so that a group without members shows as
// gone (kill answers ESRCH); until then its unreaped leader keeps the
// group's number from going to another process.
void EndCommandGroupAtSignal() {
    const pid_t group = runningGroup;
    if (group <= 0) return;
    kill(-group, SIGTERM);
    bool leaderReaped = false;
    const long deadline = MonotonicMilliseconds() + kSignalGraceMilliseconds;
    for (;;) {
        if (!leaderReaped) {
            const pid_t reaped = waitpid(group, nullptr, WNOHANG);
            // ECHILD: the normal ending had reaped it when the signal came.
            leaderReaped = reaped == group || (reaped < 0 && errno == ECHILD);
        }
        if (leaderReaped && kill(-group, 0) != 0) return;
        if (MonotonicMilliseconds() >= deadline) break;
        const struct timespec pause = {0, kEndPauseMicroseconds * 1000L};
        nanosleep(&pause, nullptr);
    }
    kill(-group, SIGKILL);
}

void SetGroupEndedAtSignal(pid_t group) { runningGroup = group; }
