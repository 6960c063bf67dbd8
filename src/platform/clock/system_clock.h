// The host's clocks: the tick count from the monotonic clock and the local
// time of day.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/clock/clock.h"

// The tick count leaves out the time the process spent stopped (Ctrl-Z,
// SIGSTOP): a wait's time-out counts only time in which the run could look
// at the link, so a run continued after a long stop does not give up on a
// reply that came, or comes, meanwhile.
std::unique_ptr<Clock> MakeSystemClock();
// Tells the clock that the process has been continued after a stop; called
// from the SIGCONT handler, and safe there.
void NoteContinued();

// The reckoning behind that, apart from the host's clock: raw ticks in, the
// number of continues seen so far with them, ticks without the stops out.
// The span from the last reading before a continue to the first one after
// it is taken out whole: the stop cannot be timed from inside, and the run
// reads the clock at least once a tick while it waits, so at most a tick of
// running time goes with it. The count never goes back.
class StoppedTimeLeftOut {
public:
    std::uint32_t Ticks(std::uint32_t rawTicks, unsigned continues);

private:
    bool started_ = false;
    unsigned continuesSeen_ = 0;
    std::uint32_t lastRaw_ = 0;
    std::uint32_t leftOut_ = 0;   // ticks stopped so far, modulo 2^32
};
