// The lines of the run for the system log, and the counts its last line
// gives. Called by the run (start, items, end), the gateway and the error
// screen (end); writes through the host's SystemLog, so it fails in no way
// of its own.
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
    std::int32_t sent = 0;
    std::int32_t deferred = 0;
    std::int32_t skipped = 0;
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
        case ItemStatus::kDeferred: return "deferred";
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
    switch (entry.status) {
        case ItemStatus::kSent: ++state.sent; break;
        case ItemStatus::kDeferred: ++state.deferred; break;
        case ItemStatus::kSkipped: ++state.skipped; break;
    }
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

void LogRunEnd(int status, const std::string& reason) {
    if (state.ended) return;
    WriteHeldStart();
    state.ended = true;
    std::string line =
        "end: sent=" + std::to_string(state.sent) + ", not sent=" + std::to_string(state.deferred) +
        ", passed over=" + std::to_string(state.skipped) + ", exit " + std::to_string(status);
    if (!reason.empty()) line += " (" + Printable(reason) + ")";
    Write(status == 0 ? LogLevel::kInfo : LogLevel::kWarning, line);
}

void SilenceRunLog() { state.silenced = true; }

void ResetRunLog() { state = RunLogState{}; }
