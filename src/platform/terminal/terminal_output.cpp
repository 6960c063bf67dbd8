// Writing to standard output for the terminal forms, and what they ask of
// it: the window's size. A write that the terminal holds up for long is
// given up rather than stall the run.
#include "platform/terminal/terminal_output.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "base/failure.h"

namespace {

constexpr int kUnknownRowsMinusOne = 24;
constexpr int kUnknownColumns = 80;
constexpr int kHighestColour = 15;
// How long a full terminal may hold up a write before the output is dropped.
constexpr int kWriteStallMs = 1000;

}   // namespace

void WriteAll(const char* bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t written = write(kStandardOutput, bytes, count);
        if (written > 0) {
            bytes += written;
            count -= static_cast<std::size_t>(written);
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else if (written < 0 && errno == EAGAIN) {
            struct pollfd entry = {kStandardOutput, POLLOUT, 0};
            if (poll(&entry, 1, kWriteStallMs) <= 0) return;
        } else {
            return;
        }
    }
}

int ScreenRowsFromWindowSize() {
    struct winsize size;
    if (ioctl(kStandardOutput, TIOCGWINSZ, &size) != 0 || size.ws_row == 0) {
        return kUnknownRowsMinusOne;
    }
    return size.ws_row - 1;
}

int ScreenColumnsFromWindowSize() {
    struct winsize size;
    if (ioctl(kStandardOutput, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) {
        return kUnknownColumns;
    }
    return size.ws_col;
}

void CheckColour(int colour) {
    if (colour < 0 || colour > kHighestColour) {
        RaiseUnexpected("colour number " + std::to_string(colour) + " not accepted (0 to 15)");
    }
}
