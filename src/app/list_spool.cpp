// The listing of --list: the spool searched as the run searches it, each
// item read with the delivery's own PrepareItem, but nothing sent, deleted,
// locked or written, and the news gateway only asked how many articles
// wait. It opens with where and how a run would send; the AUTH secret is
// not read. Called by main instead of the run; unexpected failures go to
// main.
#include "app/list_spool.h"

#include <cstdint>
#include <string>
#include <vector>

#include "app/auth_secret.h"
#include "app/run.h"
#include "app/session_settings.h"
#include "base/settings.h"
#include "console/console.h"
#include "console/run_log.h"
#include "news/news_gateway.h"
#include "platform/files/files.h"
#include "platform/files/locks.h"
#include "platform/link/link_target.h"
#include "smtp/ehlo.h"
#include "smtp/prepare_item.h"
#include "smtp/session_script.h"
#include "smtp/smtp_texts.h"
#include "spool/find_file.h"
#include "spool/item_file.h"
#include "spool/ka9q_queue.h"

namespace {

constexpr const char* kColumnGap = "  ";
constexpr const char* kEnvelopeIndent = "    ";
constexpr const char* kPassedOverLabel = "    passed over: ";
constexpr const char* kLeftOutLabel = "    left out: ";
constexpr const char* kStaleLockNote = "    stale lock, the next run clears it";
constexpr const char* kGatewayLabel = "News gateway: ";
constexpr const char* kGatewayStopsLabel = "News gateway stops at ";
// The head's labels, padded to one column.
constexpr const char* kLinkLabel = "link            ";
constexpr const char* kHeloLabel = "HELO domain     ";
constexpr const char* kSenderLabel = "default sender  ";
constexpr const char* kTlsLabel = "TLS             ";
constexpr const char* kAuthUserLabel = "AUTH user       ";
constexpr const char* kNoneShown = "none";

const char* KindName(ItemKind kind) {
    switch (kind) {
        case ItemKind::kMessage: return "message";
        case ItemKind::kSessionScript: return "session script";
        case ItemKind::kQueueJob: return "KA9Q job";
    }
    return "";
}

std::string Counted(std::int64_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// A queue job's lock file, only looked at: the listing takes no lock. One
// that a killed run of this program left (IsStaleLockFile) goes before the
// next run's search, which sends the job. Any other is another program's,
// and the run would pass the job over.
enum class JobLockSeen { kNone, kHeld, kStale };

JobLockSeen QueueJobLock(const std::string& jobPath) {
    DirectoryEntry entry;
    const std::string lockPath = LockFileName(jobPath);
    if (!FindRegularFile(lockPath, entry)) return JobLockSeen::kNone;
    return IsStaleLockFile(lockPath) ? JobLockSeen::kStale : JobLockSeen::kHeld;
}

// The envelope exactly as the run would send it: the commands the header
// scan or the job's ".wrk" file gave, or those in a session script.
std::vector<std::string> EnvelopeOf(PreparedItem& item) {
    if (item.kind == ItemKind::kSessionScript) return ScriptEnvelope(*item.spoolFile);
    std::vector<std::string> envelope = {item.message.senderCommand};
    envelope.insert(envelope.end(), item.message.recipientCommands.begin(),
                    item.message.recipientCommands.end());
    return envelope;
}

// One item: its name, size and kind, then the envelope or why a run would
// pass it over. Returns true for an item passed over.
bool ListItem(const std::string& spoolDir, const std::string& name, std::int32_t size) {
    const std::string path = spoolDir + name;
    PreparedItem item;
    if (!settings.ka9q.empty()) item.kind = ItemKind::kQueueJob;
    // In the run's order: a name that would stand for another file, a
    // job's lock, a plain file still being written, an empty file, and one
    // the run could not delete once sent.
    const bool standsForItself = NameStandsForItself(name);
    const JobLockSeen lock =
        settings.ka9q.empty() || !standsForItself ? JobLockSeen::kNone : QueueJobLock(path);
    ItemFile file;
    const bool looked = standsForItself && LookAtItemFile(path, file);
    const std::string envelopePath = settings.ka9q.empty() ? "" : EnvelopeFileName(path);
    if (!standsForItself) {
        item.passOverReason = smtp_text::kNameNotItself;
    } else if (lock == JobLockSeen::kHeld) {
        item.passOverReason = smtp_text::kLockedJob;
    } else if (looked && settings.ka9q.empty() && BeingWritten(file)) {
        item.passOverReason = BeingWrittenReason();
    } else if (size == 0) {
        item.passOverReason = smtp_text::kEmptyItem;
    } else {
        // Asked once: for a queue job it looks at the ".wrk" file as well.
        const std::string undeletable = looked ? WhyUndeletable(file, envelopePath) : "";
        if (undeletable.empty()) {
            PrepareItem(path, item);
        } else {
            item.passOverReason = kCannotDeleteReason + undeletable;
        }
    }
    PrintLine(Printable(name) + kColumnGap + Counted(size, "byte", "bytes") + kColumnGap +
              KindName(item.kind));
    if (lock == JobLockSeen::kStale) PrintLine(kStaleLockNote);
    if (item.message.ccLeftOut > 0) {
        PrintLine(kLeftOutLabel + smtp_text::CcAddresses(item.message.ccLeftOut) + " (" +
                  smtp_text::kCcLeftOutWhy + ")");
    }
    if (!item.passOverReason.empty()) {
        PrintLine(kPassedOverLabel + Printable(item.passOverReason));
        return true;
    }
    for (const std::string& command : EnvelopeOf(item))
        PrintLine(kEnvelopeIndent + Printable(command));
    return false;
}

// "News gateway: local.test, 3 new articles"; a group the gateway would
// stop at names the reason instead.
void ListGateway() {
    const GatewayView view = ViewLocalNewsgroups();
    if (!view.stopped.empty()) PrintLine(Printable(kGatewayStopsLabel + view.stopped));
    for (const GroupBacklog& group : view.groups) {
        if (!group.stopped.empty()) {
            PrintLine(Printable(kGatewayStopsLabel + group.name + ": " + group.stopped));
            continue;
        }
        PrintLine(kGatewayLabel + Printable(group.name) + ", " +
                  Counted(group.newArticles, "new article", "new articles"));
    }
}

// Where and how a run would send: the link, the HELO domain, the default
// sender, TLS and the AUTH user, then an empty row. The secret is never
// shown, nor even the file or command it comes from (a command line may
// hold it).
void ListHead() {
    PrintLine(kLinkLabel + Printable(settings.link.empty() ? kDefaultLinkValue : settings.link));
    // EHLO needs a domain where HELO may be switched off: the one it sends.
    const std::string domain = settings.ehlo ? EhloDomain() : settings.heloDomain;
    std::string helo = domain.empty() ? kNoneShown : Printable(domain);
    if (settings.ehlo) helo += " (sent with EHLO)";
    PrintLine(kHeloLabel + helo);
    PrintLine(kSenderLabel + Printable(settings.userAddress));
    std::string tls = TlsModeName(settings.tls);
    if (settings.tls != Settings::TlsMode::kOff) {
        tls += ", name " + Printable(settings.tlsName);
        if (!settings.tlsPin.empty()) {
            tls += ", pin " + settings.tlsPin;
        } else {
            tls += ", trust " + (settings.tlsCa.empty() ? "system" : Printable(settings.tlsCa));
        }
    }
    PrintLine(kTlsLabel + tls);
    std::string user = kNoneShown;
    if (!settings.authUser.empty()) {
        user = Printable(settings.authUser) + " (" + AuthMechanismName(settings.auth) +
               (AuthSecretFromFile(settings.authSecretSource) ? ", secret from a file)"
                                                              : ", secret from a command)");
    }
    PrintLine(kAuthUserLabel + user);
    PrintLine();
}

}   // namespace

int ListSpool(const std::string& commandTail) {
    // A listing is no run: not even a configuration error reaches the log.
    SilenceRunLog();
    ReadSettings(commandTail);
    ListHead();
    const std::string spoolDir = SpoolDirectory();
    const std::string spoolPattern = SpoolPattern();
    RequireSearchable(spoolDir + spoolPattern, "spool directory", spoolDir);
    // A spool the run could not change ends the listing as it ends the run.
    RequireChangeableSpool();
    std::int32_t items = 0;
    std::int32_t passedOver = 0;
    std::int64_t totalSize = 0;
    // Each item is read whole before the search moves on, as in the run: no
    // other search starts meanwhile.
    std::string name;
    for (std::int32_t size = FindFile(spoolDir + spoolPattern, name); size >= 0;
         size = FindFile("", name)) {
        if (ListItem(spoolDir, name, size)) ++passedOver;
        ++items;
        totalSize += size;
    }
    std::string total =
        Counted(items, "item", "items") + ", " + Counted(totalSize, "byte", "bytes");
    if (passedOver > 0) total += ", " + std::to_string(passedOver) + " passed over";
    PrintLine(total);
    ListGateway();
    FlushConsole();
    return 0;
}
