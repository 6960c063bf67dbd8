// The status line's record, its text, and the redraws: a record that
// changed within the tick of the last redraw is held back and written at the
// next change, look or output in a later tick, or before any other output.
// Nothing is formed or written where the screen has no status line, so a
// plain screen costs a comparison per update.
#include "console/status_line.h"

#include <cstdint>
#include <string>

#include "console/printable.h"
#include "platform/host/host.h"

namespace {

struct StatusState {
    RunStatus record;
    RunStatus lastSeen;   // the record when it was last looked at
    std::string shownText;
    bool shownOnce = false;
    std::uint32_t shownTick = 0;
    bool pending = false;
};

StatusState state;

Terminal* StatusScreen() {
    Terminal* terminal = TheHost().terminal;
    return terminal != nullptr && terminal->HasStatusLine() ? terminal : nullptr;
}

std::string SecondsLeft(std::int32_t seconds) {
    return seconds < 0 ? "" : ", " + std::to_string(seconds) + " s left";
}

// "item 2 of 5: M0002.OUT, 1200 of 3456 bytes"
std::string ItemPart(const RunStatus& status) {
    if (status.item <= 0) return "";
    std::string text = "item " + std::to_string(status.item);
    // A file that came after the count has no place in it.
    if (status.items >= status.item) text += " of " + std::to_string(status.items);
    if (!status.itemName.empty()) text += ": " + Printable(status.itemName);
    if (status.itemSize >= 0) {
        text += ", ";
        if (status.bytesSent >= 0) text += std::to_string(status.bytesSent) + " of ";
        text += std::to_string(status.itemSize) + " bytes";
    }
    return text;
}

// The step the run waits on, the most immediate first: the connect, the
// handshake, the wait for a reply; else where the link goes.
std::string LinkPart(const RunStatus& status) {
    const std::string peer = Printable(status.peer);
    if (status.connecting) return "connecting to " + peer + SecondsLeft(status.connectSecondsLeft);
    if (status.tlsHandshake) return "TLS handshake" + (peer.empty() ? "" : " with " + peer);
    const char* awaited = status.greeting ? "waiting for the greeting" : "waiting for the reply";
    if (status.waiting) return awaited + SecondsLeft(status.waitSecondsLeft);
    if (status.greeting) return awaited;
    if (peer.empty()) return "";
    return "connected to " + peer + (status.tls ? " over TLS" : "");
}

void Draw(Terminal& screen, std::uint32_t now) {
    state.pending = false;
    std::string text = StatusText(state.record);
    if (state.shownOnce && text == state.shownText) return;
    screen.ShowStatusLine(text);
    // Out at once: a connect or a wait for the server writes nothing else
    // that would carry it, and the redraws are once a tick at most.
    screen.Flush();
    state.shownText = std::move(text);
    state.shownOnce = true;
    state.shownTick = now;
}

}   // namespace

std::string StatusText(const RunStatus& status) {
    const std::string item = ItemPart(status);
    const std::string link = LinkPart(status);
    if (item.empty() || link.empty()) return item + link;
    return item + " | " + link;
}

void UpdateStatus(const std::function<void(RunStatus&)>& change) {
    change(state.record);
    Terminal* screen = StatusScreen();
    if (screen == nullptr) return;
    if (state.record == state.lastSeen && !state.pending) return;
    state.lastSeen = state.record;
    const std::uint32_t now = TheHost().clock->ReadTickCount();
    if (state.shownOnce && now == state.shownTick) {
        state.pending = true;
        return;
    }
    Draw(*screen, now);
}

const RunStatus& CurrentStatus() { return state.record; }

bool StatusLineShown() { return StatusScreen() != nullptr; }

void ShowLinkProgress(LinkStep step, const std::string& peer, int secondsLeft) {
    UpdateStatus([&](RunStatus& status) {
        if (!peer.empty()) status.peer = peer;
        status.connecting = step == LinkStep::kConnecting;
        status.connectSecondsLeft = status.connecting ? secondsLeft : -1;
        if (step == LinkStep::kTlsHandshake) status.tlsHandshake = true;
        if (step == LinkStep::kTlsRunning) {
            status.tlsHandshake = false;
            status.tls = true;
        }
    });
}

void WritePendingStatus() {
    if (!state.pending) return;
    Terminal* screen = StatusScreen();
    if (screen == nullptr) return;
    Draw(*screen, TheHost().clock->ReadTickCount());
}

void RedrawStatusLine() {
    Terminal* screen = StatusScreen();
    if (screen == nullptr) return;
    state.shownOnce = false;
    state.lastSeen = state.record;
    Draw(*screen, TheHost().clock->ReadTickCount());
}

void ResetStatusLine() { state = StatusState{}; }
