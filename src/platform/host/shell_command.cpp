// The one way the program starts a command: /bin/sh -c in a group of its
// own, with the standard input and output the caller asks for.
#include "platform/host/shell_command.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr const char* kShell = "/bin/sh";
constexpr const char* kNoInput = "/dev/null";

}   // namespace

int StartShellCommand(const std::string& command, const ShellStreams& streams, pid_t& child) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (streams.inputFd < 0)
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, kNoInput, O_RDONLY, 0);
    else
        posix_spawn_file_actions_adddup2(&actions, streams.inputFd, STDIN_FILENO);
    // The duplicate loses close-on-exec, so a pipe end made with O_CLOEXEC still reaches the shell
    // as descriptor 1.
    posix_spawn_file_actions_adddup2(&actions, streams.outputFd, STDOUT_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    // Exec resets caught signals to their default but leaves ignored ones ignored, so SIGPIPE has
    // to be named.
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // The signal mask survives exec: a SIGTERM blocked in the caller would stay blocked in the
    // command.
    sigset_t noneBlocked;
    sigemptyset(&noneBlocked);
    posix_spawnattr_setsigmask(&attributes, &noneBlocked);
    // 0 makes the group ID equal the child's process ID, so kill(-child, ...) reaches the whole
    // group.
    posix_spawnattr_setpgroup(&attributes, 0);
    // Each attribute set above takes effect only through its flag here.
    posix_spawnattr_setflags(
        &attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
    // argv needs writable characters, hence these copies.
    std::string shellName = "sh";
    std::string option = "-c";
    std::string commandText = command;
    char* argv[] = {shellName.data(), option.data(), commandText.data(), nullptr};
    child = -1;
    const int error = posix_spawn(&child, kShell, &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // After a failed spawn the value in child is unspecified.
    if (error != 0) child = -1;
    return error;
}
