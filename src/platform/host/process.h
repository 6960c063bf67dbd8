// How the run ends. The real form restores the terminal and exits; the test
// double throws, so a test can catch the ending and its status.
#pragma once

struct ProcessControl {
    virtual ~ProcessControl() = default;
    [[noreturn]] virtual void EndProcess(int status) = 0;
};
