// The ending signals held back by the signal mask of the process, which
// the run never changes otherwise; the mask as it was comes back at the end
// of the holder, and a signal that waited is handled then.
#include "platform/host/ending_signals.h"

namespace {

// The signals whose handler ends the run and removes the leftovers.
const int kHeldSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};

}   // namespace

EndingSignalsHeld::EndingSignalsHeld() {
    sigset_t ending;
    sigemptyset(&ending);
    for (int signalNumber : kHeldSignals) sigaddset(&ending, signalNumber);
    sigprocmask(SIG_BLOCK, &ending, &previous_);
}

EndingSignalsHeld::~EndingSignalsHeld() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
