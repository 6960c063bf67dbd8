// The lines of the run for the system log, and the counts its last line
// gives as the run last noted them. Called by the run (start, items,
// counts, end), the gateway and the error screen (the cause, the end);
// writes through the host's SystemLog, so it fails in no way of its own.
#include "console/run_log.h"

#include "base/settings.h"
#include "console/console.h"
#include "platform/host/host.h"
#include "platform/link/link_target.h"

namespace {

// Server text is cut here before it is made printable: enough for any reply
// a person reads, and a hostile server cannot fill the log.
constexpr std::size_t kServerTextLimit = 200;

struct RunLogState {
    RunCounts counts;
    std::string endCause;
    bool ended = false;
    bool silenced = false;   // a listing: nothing at all
    bool startHeld = false;
    RunStartEntry heldStart;
    std::vector<std::string> heldWarnings;   // logged after the held start line
};

RunLogState state;

// Whether a line would be written: a line is built only then, since an
// item's line costs about as much as reading its header.
bool Logging() {
    SystemLog* log = TheHost().log;
    return log != nullptr && settings.syslog && !state.silenced && log->Reaches();
}

void Write(LogLevel level, const std::string& line) {
    if (Logging()) TheHost().log->Write(level, line);
}

const char* StatusWord(ItemStatus status) {
    switch (status) {
        case ItemStatus::kSent: return "sent";
        case ItemStatus::kRefused: return "refused";
        case ItemStatus::kDeferred: return "deferred";
        case ItemStatus::kNotSent: return "not sent";
        case ItemStatus::kSkipped: return "skipped";
    }
    return "";
}

std::string Joined(const std::vector<std::string>& recipients) {
    std::string text;
    for (const std::string& recipient : recipients) {
        if (!text.empty()) text += ',';
        text += Printable(recipient);
    }
    return text;
}

void WriteHeldStart() {
    if (!state.startHeld) return;
    state.startHeld = false;
    LogRunStart(state.heldStart);
    for (const std::string& warning : state.heldWarnings) LogWarning(warning);
    state.heldWarnings.clear();
}

}   // namespace

void LogRunStart(const RunStartEntry& entry) {
    const std::string link = entry.link.empty() ? kDefaultLinkValue : entry.link;
    std::string line = "start: dir=" + Printable(WorkingDirectory()) + ", link=" + Printable(link);
    if (!entry.tls.empty()) line += ", tls=" + entry.tls;
    if (!entry.tlsVersion.empty()) line += ", tls_version=" + Printable(entry.tlsVersion);
    if (!entry.authUser.empty()) line += ", auth_user=" + Printable(entry.authUser);
    Write(LogLevel::kInfo, line);
}

void HoldRunStart(const RunStartEntry& entry) {
    state.heldStart = entry;
    state.startHeld = true;
}

void LogHeldRunStart(const std::string& tlsVersion) {
    state.heldStart.tlsVersion = tlsVersion;
    WriteHeldStart();
}

void LogItem(const ItemLogEntry& entry) {
    WriteHeldStart();
    if (!Logging()) return;
    std::string line = Printable(entry.name) + ":";
    if (!entry.sender.empty()) line += " from=" + Printable(entry.sender) + ",";
    if (!entry.recipients.empty()) line += " to=" + Joined(entry.recipients) + ",";
    line += " size=" + std::to_string(entry.size) + ",";
    if (!entry.dsn.empty()) line += " dsn=" + Printable(entry.dsn) + ",";
    line += std::string(" status=") + StatusWord(entry.status);
    const std::string detail = entry.status == ItemStatus::kSkipped
                                   ? entry.detail
                                   : entry.detail.substr(0, kServerTextLimit);
    if (!detail.empty()) line += " (" + Printable(detail) + ")";
    Write(entry.status == ItemStatus::kSent ? LogLevel::kInfo : LogLevel::kWarning, line);
}

void LogItemNote(const std::string& name, const std::string& note) {
    WriteHeldStart();
    if (!Logging()) return;
    Write(LogLevel::kInfo, Printable(name) + ": " + Printable(note));
}

// Behind a held start line, as the run gave them.
void LogWarning(const std::string& line) {
    if (state.startHeld) {
        state.heldWarnings.push_back(line);
        return;
    }
    Write(LogLevel::kWarning, Printable(line));
}

void LogGatewayLine(const std::string& line) {
    WriteHeldStart();
    Write(LogLevel::kInfo, line);
}

void NoteRunCounts(const RunCounts& counts) { state.counts = counts; }

void NoteEndCause(const std::string& line) { state.endCause = line; }

void LogRunEnd(int status, const std::string& reason) {
    if (state.ended) return;
    WriteHeldStart();
    state.ended = true;
    const RunCounts& counts = state.counts;
    std::string line = "end: sent=" + std::to_string(counts.delivered) +
                       ", not sent=" + std::to_string(counts.notDelivered) +
                       ", deferred=" + std::to_string(counts.deferred) +
                       ", passed over=" + std::to_string(counts.passedOver) + ", exit " +
                       std::to_string(status);
    std::string because = reason;
    if (!state.endCause.empty()) because += (because.empty() ? "" : ": ") + state.endCause;
    if (!because.empty()) line += " (" + Printable(because) + ")";
    Write(status == 0 ? LogLevel::kInfo : LogLevel::kWarning, line);
}

void SilenceRunLog() { state.silenced = true; }

void ResetRunLog() { state = RunLogState{}; }
