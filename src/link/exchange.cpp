// Lines over the link driver: a line sent with its CR LF, one reply line
// received, a further line of the same reply. This is the one place where a
// failed link becomes fatal error 1, so callers never see a failed exchange;
// a time-out and a Ctrl-B get a line giving the reason first, as a link that
// cannot be opened does.
#include "link/exchange.h"

#include <algorithm>
#include <cstring>

#include "console/error_screen.h"
#include "link/link_driver.h"
#include "link/link_lost.h"
#include "platform/host/host.h"

namespace {

constexpr const char* kLineEnd = "\r\n";
constexpr std::size_t kLineEndLength = 2;

// A reply line comes from the link in pieces of up to this many bytes.
constexpr std::uint16_t kReceivePiece = 1024;
static_assert(kReplyLineLimit % kReceivePiece == 0, "a line is kept in whole pieces");

// Run-long buffers: every send copies into SendBuffer from its start, every
// piece received fills ReceiveBuffer from its start.
std::uint8_t SendBuffer[kSendBufferSize];
std::uint8_t ReceiveBuffer[kReceivePiece];

// " from 127.0.0.1:25" or nothing, when the service cannot name its link.
std::string FromLink(const char* preposition) {
    const std::string name = TheHost().serial->Name();
    return name.empty() ? "" : std::string(" ") + preposition + " " + name;
}

std::string WithinTimeout() { return " within " + std::to_string(LinkTimeoutSeconds()) + " s"; }

constexpr const char* kAbortedReason = "waiting aborted with Ctrl-B";

// A failed send is a Ctrl-B, a send that made no progress for the time-out,
// or a failure of the link that the service has reported already.
std::int16_t CheckedSend(std::size_t count) {
    const std::int16_t result = LinkSendBuffer(SendBuffer, static_cast<std::uint16_t>(count));
    if (result == -1) {
        if (TheHost().keyboard->PeekKey() == kCtrlB) OnLinkLost(kAbortedReason);
        OnLinkLost("no progress sending" + FromLink("to") + WithinTimeout());
    }
    if (result < 0) ShowFatalError(FatalError::kLinkError);
    return result;
}

// Sends text, and CR LF after it when withLineEnd. A text of up to 1022
// characters goes out in one block together with its CR LF. A longer one
// does not fit into SendBuffer with its line end: it is sent whole, block
// after block, the CR LF last, so nothing is cut and nothing from outside
// the text goes out.
std::int16_t SendText(const std::string& text, bool withLineEnd) {
    const std::size_t total = text.size() + (withLineEnd ? kLineEndLength : 0);
    if (total == 0) return 0;   // nothing to send, no call to the link
    if (total <= kSendBufferSize) {
        std::memcpy(SendBuffer, text.data(), text.size());
        if (withLineEnd) std::memcpy(SendBuffer + text.size(), kLineEnd, kLineEndLength);
        return CheckedSend(total);
    }
    std::int16_t result = 0;
    std::size_t sent = 0;
    while (sent < total) {
        const std::size_t count = std::min(kSendBufferSize, total - sent);
        const std::size_t fromText = sent < text.size() ? std::min(count, text.size() - sent) : 0;
        if (fromText > 0) std::memcpy(SendBuffer, text.data() + sent, fromText);
        for (std::size_t i = fromText; i < count; ++i) {
            SendBuffer[i] = static_cast<std::uint8_t>(kLineEnd[sent + i - text.size()]);
        }
        result = CheckedSend(count);
        sent += count;
    }
    return result;
}

}   // namespace

std::int16_t SendLine(const std::string& text) { return SendText(text, true); }

// pieceLength > 0: the piece ended a line of the spool file and gets its
// CR LF; otherwise the next piece continues the same line on the wire.
std::int16_t SendLinePiece(const std::string& text, std::int16_t pieceLength) {
    return SendText(text, pieceLength > 0);
}

namespace {

// A failed receive ends the run with its reason; bytes received before it
// reach no one.
void CheckReceived(std::int16_t count, const char* timedOutReason, std::string& line) {
    if (count >= 0) return;
    line.clear();
    if (count == kLinkTimedOut) OnLinkLost(timedOutReason + FromLink("from") + WithinTimeout());
    OnLinkLost(kAbortedReason);
}

// The pieces of one line up to its LF, all within the time-out that the
// reply's first line started. A full piece may be followed by the LF
// alone, so the piece after kReplyLineLimit bytes tells whether the line
// is longer: its bytes are dropped.
bool ReceiveLine(bool firstOfReply, std::string& line) {
    line.clear();
    std::int16_t count = firstOfReply ? LinkReceiveLine(ReceiveBuffer, kReceivePiece)
                                      : LinkReceiveMore(ReceiveBuffer, kReceivePiece);
    CheckReceived(count, firstOfReply ? "no reply" : "no complete reply", line);
    for (;;) {
        const auto length = static_cast<std::size_t>(count);
        if (line.size() == kReplyLineLimit) return length == 0;
        line.append(reinterpret_cast<const char*>(ReceiveBuffer), length);
        if (length < kReceivePiece) return true;   // the LF ended the piece
        count = LinkReceiveMore(ReceiveBuffer, kReceivePiece);
        CheckReceived(count, "no complete reply", line);
    }
}

}   // namespace

bool ReceiveReply(std::string& line) { return ReceiveLine(true, line); }

bool ReceiveFurtherReply(std::string& line) { return ReceiveLine(false, line); }

bool ReplyWaiting() { return LinkByteWaiting(); }
