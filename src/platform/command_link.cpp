// A child command as the link: COMMAND run by /bin/sh -c with one end of a
// socket pair as its standard input and output (a TLS client, a tunnel).
// Its standard error stays the program's own.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/stream_port.h"

extern char** environ;

namespace {

constexpr const char* kShell = "/bin/sh";

[[noreturn]] void CannotStart(const std::string& command, int error) {
    ReportLinkLost("Cannot start command '" + command + "': " + std::strerror(error));
}

}  // namespace

LinkEnds OpenCommandLink(const std::string& command) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) CannotStart(command, errno);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pair[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pair[1], STDOUT_FILENO);
    // The program ignores SIGPIPE; the command gets the default back.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    sigset_t noneBlocked;
    sigemptyset(&noneBlocked);
    posix_spawnattr_setsigmask(&attributes, &noneBlocked);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    std::string shellName = "sh";
    std::string option = "-c";
    std::string commandText = command;
    char* argv[] = {shellName.data(), option.data(), commandText.data(), nullptr};
    pid_t child = -1;
    const int spawned = posix_spawn(&child, kShell, &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(pair[1]);
    if (spawned != 0) {
        close(pair[0]);
        CannotStart(command, spawned);
    }
    fcntl(pair[0], F_SETFL, fcntl(pair[0], F_GETFL) | O_NONBLOCK);
    LinkEnds ends;
    ends.kind = LinkEnds::Kind::kCommand;
    ends.readFd = ends.writeFd = pair[0];
    ends.child = child;
    ends.name = command;
    return ends;
}
