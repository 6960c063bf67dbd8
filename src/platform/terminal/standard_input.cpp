// Standard input read with poll() and read(), never switched to O_NONBLOCK:
// the descriptor is often shared with standard output and the shell, which
// would then see non-blocking writes too.
#include "platform/terminal/standard_input.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace standard_input {
namespace {

constexpr int kInput = 0;
constexpr int kOutput = 1;
// More than any person types ahead; a pipe with more waits for its turn.
constexpr std::size_t kQueueLimit = 4096;
constexpr std::size_t kReadBlock = 512;

std::deque<unsigned char> queue;
bool ended = false;
std::function<void(bool)> beforeInput;

// Saved mode, read by the signal handlers. Once restored at the end, key
// mode is not entered again. It is saved once: a shell that puts back the
// mode of a stopped job when it continues it would otherwise have key mode
// saved as the mode to restore.
struct termios savedMode;
bool modeSaved = false;
volatile std::sig_atomic_t keyMode = 0;
volatile std::sig_atomic_t modeRestored = 0;

bool InputIsTerminal() {
    static const bool terminal = isatty(kInput) != 0;
    return terminal;
}

// Reading a terminal whose foreground the process is not in would stop it
// (SIGTTIN), and the keys belong to the shell then.
bool InBackground() { return InputIsTerminal() && tcgetpgrp(kInput) != getpgrp(); }

// Polls the input once; true when a read will not block.
bool Readable(int timeoutMs) {
    struct pollfd entry = {kInput, POLLIN, 0};
    const int ready = poll(&entry, 1, timeoutMs);
    if (ready < 0) return false;   // EINTR: the caller comes back
    if (ready == 0) return false;
    if (entry.revents & POLLNVAL) {
        ended = true;
        return false;
    }
    return (entry.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

// Reads one block; false when nothing more is to be had now.
bool ReadBlock() {
    unsigned char block[kReadBlock];
    const ssize_t count = read(kInput, block, sizeof block);
    if (count > 0) {
        queue.insert(queue.end(), block, block + count);
        return true;
    }
    if (count == 0 || (errno != EINTR && errno != EAGAIN)) ended = true;
    return false;
}

void SleepMilliseconds(int ms) {
    if (ms > 0) poll(nullptr, 0, ms);
}

// A look that may not wait, at a terminal in key mode where every key is
// readable at once: one question to the terminal tells that nothing was
// typed. The link driver looks before every byte it polls, and the three
// system calls of a full look (foreground check, poll) made each received
// byte cost more than the byte itself.
bool NothingTyped(int timeoutMs) {
    if (timeoutMs != 0 || !keyMode || ended) return false;
    int waiting = 0;
    return ioctl(kInput, FIONREAD, &waiting) == 0 && waiting == 0;
}

}   // namespace

std::deque<unsigned char>& Queue() { return queue; }

void Fill(int timeoutMs) {
    if (NothingTyped(timeoutMs)) return;
    if (ended || InBackground()) {
        SleepMilliseconds(timeoutMs);
        return;
    }
    // A run started in the background and brought to the foreground gets
    // its key mode now.
    if (InputIsTerminal() && !keyMode) EnterKeyMode();
    int wait = timeoutMs;
    while (!ended && queue.size() < kQueueLimit && Readable(wait)) {
        if (!ReadBlock()) break;
        wait = 0;
    }
}

bool Ended() { return ended && queue.empty(); }

int PollDescriptor() {
    Fill(0);
    if (ended) return -1;
    struct stat info;
    if (fstat(kInput, &info) != 0) return -1;
    const bool waitsForInput = S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode) ||
                               (S_ISCHR(info.st_mode) && isatty(kInput));
    return waitsForInput ? kInput : -1;
}

bool EnterKeyMode() {
    if (keyMode) return true;
    if (modeRestored || !InputIsTerminal() || InBackground()) return false;
    if (!modeSaved && tcgetattr(kInput, &savedMode) != 0) return false;
    modeSaved = true;
    struct termios mode = savedMode;
    mode.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    if (tcsetattr(kInput, TCSANOW, &mode) != 0) return false;
    keyMode = 1;
    return true;
}

bool InKeyMode() { return keyMode != 0; }

void RestoreMode() {
    modeRestored = 1;
    SuspendMode();
}

void SuspendMode() {
    if (!keyMode) return;
    // A run stopped and sent on in the background (Ctrl-Z, bg) would be
    // stopped again by SIGTTOU at its very end when it changes the mode; with
    // the signal blocked the change is made, and the shell gets the terminal
    // back as it lent it. Both calls may be made from a signal handler.
    sigset_t terminalOutput;
    sigset_t before;
    sigemptyset(&terminalOutput);
    sigaddset(&terminalOutput, SIGTTOU);
    sigprocmask(SIG_BLOCK, &terminalOutput, &before);
    tcsetattr(kInput, TCSANOW, &savedMode);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    keyMode = 0;
}

bool AnswersOnInput() {
    if (!keyMode || !isatty(kOutput)) return false;
    struct stat input;
    struct stat output;
    if (fstat(kInput, &input) != 0 || fstat(kOutput, &output) != 0) return false;
    return input.st_rdev == output.st_rdev;
}

void SetBeforeInput(std::function<void(bool longWait)> flush) { beforeInput = std::move(flush); }

void BeforeInput(bool longWait) {
    if (beforeInput) beforeInput(longWait);
}

}   // namespace standard_input
