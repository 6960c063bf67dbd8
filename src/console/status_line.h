// The status line: on a terminal with "statusline on", the bottom row that
// the scrolling window leaves out tells what the run is waiting on - the
// link's state and the time left of the current wait - and how far it has
// come: the item in hand, its name, and the bytes sent of its size. The run,
// the link and the delivery each set their part of one record through
// UpdateStatus; the row is written only when its text changes, at most once
// a tick, and the last text always reaches the screen. A plain screen (a
// log, a pipe) shows none of it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/link/serial_port.h"

struct RunStatus {
    // The link, as the platform reports it (ShowLinkProgress).
    std::string peer;                       // what the link reaches, "127.0.0.1:25"
    bool connecting = false;                // a connect (or the name's lookup) under way
    std::int32_t connectSecondsLeft = -1;   // of the connect's wait; -1: no limit
    bool tlsHandshake = false;
    bool tls = false;   // TLS runs on the link
    // Set by the session while the server's greeting is awaited.
    bool greeting = false;
    // Set by the link driver once a wait for a reply has lasted a second:
    // shorter waits are no wait a person sees.
    bool waiting = false;
    std::int32_t waitSecondsLeft = -1;   // -1: no time-out
    // Set by the spool loop: the item in hand (0: none), of how many (0: not
    // counted), its name and size; the bytes of it sent so far (the running
    // count, -1 before its data).
    std::int32_t item = 0;
    std::int32_t items = 0;
    std::string itemName;
    std::int64_t itemSize = -1;
    std::int64_t bytesSent = -1;

    bool operator==(const RunStatus&) const = default;
};

// Applies change to the status record and shows the result on the status
// line, under the redraw rules above. Cheap when nothing changed.
void UpdateStatus(const std::function<void(RunStatus&)>& change);
// The record as it stands (tests, and a caller that reads before it sets).
const RunStatus& CurrentStatus();
// The status line's text for a record; "" when it tells nothing.
std::string StatusText(const RunStatus& status);
// True where the screen shows a status line: a caller may skip work that
// only the status line needs (counting the spool).
bool StatusLineShown();

// The platform's link reports, installed as its link-progress handler.
void ShowLinkProgress(LinkStep step, const std::string& peer, int secondsLeft);

// For the console itself: a redraw held back by the once-a-tick rule is
// written now (before other output, at a flush); RedrawStatusLine writes the
// row anew whatever stood there (after the terminal was set up again).
void WritePendingStatus();
void RedrawStatusLine();
// Forgets the record and what the row shows (tests).
void ResetStatusLine();
