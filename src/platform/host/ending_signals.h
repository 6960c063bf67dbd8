// Holding back the signals that end a run (SIGINT, SIGQUIT, SIGTERM, SIGHUP)
// across a step that must not be cut in two: a file changing hands (renamed
// into place, created or removed, and its entry among the leftovers a signal
// removes updated), or a batch of queue jobs and the group pointer that
// passes their articles. A signal that arrives meanwhile waits, and its
// handler ends the run once the step is done. Holders nest.
#pragma once

#include <csignal>

class EndingSignalsHeld {
public:
    EndingSignalsHeld();
    ~EndingSignalsHeld();
    EndingSignalsHeld(const EndingSignalsHeld&) = delete;
    EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

private:
    sigset_t previous_;
};
