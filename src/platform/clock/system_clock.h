// The host's clocks: the tick count from the monotonic clock and the local
// time of day.
#pragma once

#include <memory>

#include "platform/clock/clock.h"

std::unique_ptr<Clock> MakeSystemClock();
