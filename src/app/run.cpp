// The run: start-up, the news gateway, greeting and HELO, the spool loop,
// QUIT. Fatal conditions end the process inside ShowFatalError; anything
// unexpected is raised to main, which shows error 0.
#include "app/run.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/auth_secret.h"
#include "app/config_check.h"
#include "app/config_file.h"
#include "app/config_keys.h"
#include "app/read_settings.h"
#include "app/session_settings.h"
#include "base/failure.h"
#include "base/fatal_error.h"
#include "base/text.h"
#include "console/console.h"
#include "console/error_screen.h"
#include "console/run_log.h"
#include "console/screen.h"
#include "console/status_line.h"
#include "link/exchange.h"
#include "link/link_driver.h"
#include "link/link_lost.h"
#include "news/news_gateway.h"
#include "platform/files/files.h"
#include "platform/files/locks.h"
#include "platform/host/host.h"
#include "smtp/deliver_message.h"
#include "smtp/delivery_record.h"
#include "smtp/delivery_session.h"
#include "smtp/open_session.h"
#include "smtp/quit_session.h"
#include "smtp/smtp_reply.h"
#include "smtp/smtp_texts.h"
#include "spool/find_file.h"
#include "spool/item_file.h"
#include "spool/ka9q_queue.h"
#include "spool/queue_leftovers.h"

namespace {

constexpr const char* kPlainSpoolDir = "spool\\";
constexpr const char* kPlainSpoolPattern = "m????.out";
constexpr const char* kSendingLabel = "Sending: ";
constexpr const char* kNotSentLine = "!! MAIL NOT SENT !! Edit or delete spool\\ manually";
constexpr const char* kDeferredLabel = "Deferred ";
constexpr const char* kDeferredReason = ": the server asks for a later try (";
// The reply on the deferred row is cut here; its whole text stands on the
// rows above.
constexpr std::size_t kDeferredReplyShown = 200;
// Before the enhanced status code of a refusal, where the server gives them.
constexpr const char* kStatusLabel = "; status ";
constexpr const char* kDeletingLabel = "Deleting:";
constexpr const char* kEmptyItemNotice = "Passing over empty spool file ";
constexpr const char* kNotDeletingLabel = "Not deleting ";
constexpr const char* kSentAgainText = "; the next run sends it again";
constexpr const char* kNotDeletedText = "; not deleted: ";
constexpr const char* kNoSpoolNotice = "No spool directory ";
constexpr const char* kNothingToSend = ": nothing to send";
constexpr const char* kNothingWaiting = "nothing waiting";
constexpr const char* kArticlesWaiting = "news articles not queued; ";
constexpr const char* kLockedJobNotice = "Passing over locked queue job ";
constexpr const char* kLockedByLabel = ", locked by ";
constexpr const char* kAnotherRunLine = "Another spoolsend run is working on ";
constexpr const char* kTryLaterText = " - try again later";
constexpr const char* kSpoolInUse = "spool in use, nothing done";
// The PC timer's 18.2 ticks a second as the single-precision constant the
// tick conversion has always used (about 18.2000008).
constexpr float kSockdelayTicksPerSecond = 18.2f;

void ApplyLinkSettings() {
    ReadComInt();
    if (settings.com_int > 0) SetLinkInterrupt(settings.com_int);
    ReadRemainingSettings();
    if (settings.sockdelay != 0) {
        const double ticks =
            static_cast<double>(settings.sockdelay) * static_cast<double>(kSockdelayTicksPerSecond);
        LinkSetTimeout(static_cast<std::uint16_t>(ToInteger(ticks)));
    }
}

// One run at a time: the spool directory, and in KA9Q mode the queue, are
// locked before the gateway writes and before the link opens. A run that
// finds one taken says so and ends without touching anything.
bool LockSpoolForRun() {
    std::string directories[] = {kPlainSpoolDir, ""};
    if (!settings.ka9q.empty()) directories[1] = QueueDirectory();
    for (const std::string& directory : directories) {
        if (directory.empty()) continue;
        if (LockDirectoryForRun(directory) == DirectoryLock::kHeldElsewhere) {
            PrintLine(kAnotherRunLine + directory + kTryLaterText);
            return false;
        }
    }
    return true;
}

// Under the run lock, once the queue is known to be changeable: what a
// killed run left there (a stale job lock would hold its job back for good;
// in the plain spool, the temporary file of a session script it was
// cutting).
void ClearLeftovers() {
    if (!settings.ka9q.empty()) {
        ClearQueueLeftovers();
        return;
    }
    RemoveStaleTemporaries(kPlainSpoolDir);
}

// The lock NOS takes on a job it writes or sends, taken for the delivery.
// A job locked by another program is passed over; one that went away
// before the lock was taken (sent by that program) is gone without a word.
// Whether the job is empty is told by its file under the lock: the listing
// may have caught a ".txt" that its writer had only just created.
enum class JobLock { kHeld, kLockedElsewhere, kGone };

JobLock LockQueueJob(const std::string& jobPath, LockFile& lock, bool& empty, std::string& notice) {
    std::string lockPath = LockFileName(jobPath);
    DirectoryEntry entry;
    if (!lock.Take(lockPath)) {
        // The lock as the host spells it ("18.LCK" in a tree from DOS), so
        // that the name shown is the file to look for.
        if (FindRegularFile(lockPath, entry)) {
            lockPath.replace(lockPath.find_last_of("\\/") + 1, std::string::npos, entry.name);
        }
        notice = kLockedJobNotice + Printable(jobPath) + kLockedByLabel + Printable(lockPath);
        return JobLock::kLockedElsewhere;
    }
    if (FindRegularFile(jobPath, entry)) {
        empty = entry.size == 0;
        return JobLock::kHeld;
    }
    lock.Release();
    return JobLock::kGone;
}

struct SpoolOutcome {
    // The delivery that failed and ended the loop; the run stops after its
    // reply.
    std::optional<DeliveryRecord> failed;
    // Every item seen but those gone before their lock, each counted once.
    // Not delivered: refused, passed over because it cannot be sent as it
    // is or could not be deleted, changed while it was sent, or the one the
    // session ended at; they make the status 69. Deferred: when no item is
    // refused, 75. Passed over: empty, locked by another program or still
    // being written, the status unchanged.
    RunCounts counts;
};

// "1 item not delivered, 2 delivered, 1 passed over": the counts that are
// not 0, the one that decided the status first.
std::string DescribeOutcome(const RunCounts& outcome) {
    struct Count {
        std::int32_t value;
        const char* what;
    };
    const Count counts[] = {{outcome.notDelivered, "not delivered"},
                            {outcome.deferred, "deferred"},
                            {outcome.delivered, "delivered"},
                            {outcome.passedOver, "passed over"}};
    std::string text;
    for (const Count& count : counts) {
        if (count.value == 0) continue;
        if (text.empty()) {
            text = std::to_string(count.value) + (count.value == 1 ? " item " : " items ");
        } else {
            text += ", " + std::to_string(count.value) + " ";
        }
        text += count.what;
    }
    return text.empty() ? kNothingWaiting : text;
}

// Before the link: in a spool where nothing can be deleted, the first item
// would be delivered and then end the run as "cannot delete", and every
// later run would deliver it again. A spool that is not there holds
// nothing to send.
void CheckSpoolDirectory() {
    if (!RequireChangeableSpool()) PrintLine(kNoSpoolNotice + SpoolDirectory() + kNothingToSend);
}

// What became of one item the search found.
enum class ItemFate {
    kGone,         // sent by another program before its lock was taken: no word, no count
    kPassedOver,   // empty, locked by another program, still being written: not offered
    kOffered,   // handed to the delivery (or found unsendable before it), whose record says the rest
};

struct ItemOutcome {
    ItemFate fate = ItemFate::kGone;
    std::int32_t size = 0;           // as the log gives it
    std::string passedOverBecause;   // for kPassedOver
    DeliveryRecord record;           // for kOffered
    // Delivered, but the file changed between the look before the sending
    // and the server's acceptance: what it holds now was not all sent.
    bool changedWhileSent = false;
};

// An item the search found, looked at before anything of it is shown:
// with pipelining the next item is looked at while the one before is still
// waiting for the reply to its ".", and its lines must come after that.
struct LookedItem {
    std::string name;
    std::int32_t size = 0;
    std::string path;
    std::string notice;   // not empty: the line shown first for the item
    bool offer = false;   // handed to the delivery; otherwise `decided` says the rest
    ItemOutcome decided;
    ItemFile file;
    bool looked = false;   // `file` holds what was found at the path
    PreparedItem prepared;
    bool isPrepared = false;
    LockFile jobLock;   // a queue job's, held until its files are deleted
};

// An item passed over before it is offered to the server, with its one
// notice line.
void PassOver(LookedItem& item, const std::string& reason) {
    item.notice = smtp_text::kPassingOver + Printable(item.path) + ": " + Printable(reason);
    item.decided = {ItemFate::kPassedOver, item.size, reason, {}, false};
}

// An item that cannot be sent as it is: counted as offered and passed over
// by the delivery, so that it makes the status 69, with its notice line.
void Unsendable(LookedItem& item, const std::string& notice, const std::string& reason) {
    item.notice = notice;
    item.decided = {ItemFate::kOffered, item.size, "", {}, false};
    item.decided.record.result = delivery::kPassedOver;
    item.decided.record.passedOverBecause = reason;
}

// One item from its found name up to the delivery: the job lock and the
// looks at its file, with nothing shown. It neither searches the directory
// nor deletes.
void LookAtItem(const std::string& spoolDir, LookedItem& item) {
    const std::string& name = item.name;
    item.decided = {ItemFate::kGone, item.size, "", {}, false};
    // Built into a path, the name would stand for another file, which must
    // not be locked, opened or deleted in its place. Until it is renamed the
    // item cannot be sent: passed over as one that cannot be sent as it is.
    if (!NameStandsForItself(name)) {
        Unsendable(
            item,
            smtp_text::kPassingOver + spoolDir + Printable(name) + ": " + smtp_text::kNameNotItself,
            smtp_text::kNameNotItself);
        return;
    }
    item.path = spoolDir + name;
    const std::string& path = item.path;
    // A queue job is locked first: one that NOS is writing is passed over
    // as locked, not as empty.
    bool empty = item.size == 0;
    const JobLock taken = settings.ka9q.empty()
                              ? JobLock::kHeld
                              : LockQueueJob(path, item.jobLock, empty, item.notice);
    if (taken == JobLock::kGone) return;
    if (taken == JobLock::kLockedElsewhere) {
        item.decided = {ItemFate::kPassedOver, item.size, smtp_text::kLockedJob, {}, false};
        return;
    }
    // A file that went away since the listing is left to the delivery to
    // tell.
    item.looked = LookAtItemFile(path, item.file);
    // A plain spool file has no lock: one that a mail program is still
    // writing would be sent as it stands and deleted, and the rest written
    // into the deleted file. A queue job is written under its lock, which
    // this run now holds.
    if (item.looked && settings.ka9q.empty() && BeingWritten(item.file)) {
        PassOver(item, BeingWrittenReason());
        return;
    }
    if (empty) {
        // An empty item is neither offered nor deleted; the scan goes on so
        // that it does not hold back every item after it.
        item.notice = kEmptyItemNotice + spoolDir + Printable(name);
        item.decided = {ItemFate::kPassedOver, 0, smtp_text::kEmptyItem, {}, false};
        return;
    }
    // Sent and then not deleted (another user's file in a directory with
    // the sticky bit), it would go out again on every run.
    const std::string envelopePath = settings.ka9q.empty() ? "" : EnvelopeFileName(path);
    const std::string undeletable = item.looked ? WhyUndeletable(item.file, envelopePath) : "";
    if (!undeletable.empty()) {
        const std::string reason = kCannotDeleteReason + undeletable;
        Unsendable(item, smtp_text::kPassingOver + Printable(path) + ": " + Printable(reason),
                   reason);
        return;
    }
    item.offer = true;
}

// The item the search found under name, looked at.
std::unique_ptr<LookedItem> LookAtFound(const std::string& spoolDir, const std::string& name,
                                        std::int32_t size) {
    auto item = std::make_unique<LookedItem>();
    item->name = name;
    item->size = size;
    LookAtItem(spoolDir, *item);
    return item;
}

// Read up to its body for the delivery, once.
PreparedItem& PreparedFor(LookedItem& item) {
    if (!item.isPrepared) PrepareItem(item.path, item.prepared);
    item.isPrepared = true;
    return item.prepared;
}

// The item's lines on the screen and its delivery.
ItemOutcome HandleItem(LookedItem& item, DeliverySession& session, const NextItemHook& next) {
    if (!item.notice.empty()) PrintLine(item.notice);
    if (!item.offer) return item.decided;
    // A host file name is text from outside: "m" ESC "[2J.out" matches the
    // pattern, and its ESC must not reach the terminal.
    Print(kSendingLabel);
    PrintLine(Printable(item.name));
    ItemOutcome outcome = {ItemFate::kOffered, item.size, "",
                           DeliverItem(item.path, PreparedFor(item), session, next), false};
    // A writer that was still at work (or came back) while the item went out:
    // the server has what stood so far, the file more. It stays.
    outcome.changedWhileSent = item.looked && outcome.record.result == delivery::kDelivered &&
                               settings.keepBuf == 0 && ChangedSince(item.file, item.path);
    return outcome;
}

// The enhanced status code of the reply that decided, where the server
// said it gives them; empty otherwise.
std::string ShownStatus(const DeliveryRecord& record, const DeliverySession& session) {
    return session.enhancedStatusCodes ? record.enhancedStatus : "";
}

// The item's line in the system log: why it was passed over, or what the
// delivery offered and the last reply it showed. An item that was gone
// has none.
void LogOutcome(const std::string& name, const ItemOutcome& item, const DeliverySession& session) {
    const DeliveryRecord& record = item.record;
    if (item.fate == ItemFate::kGone) return;
    if (item.fate == ItemFate::kPassedOver) {
        LogItem({name, "", {}, item.size, ItemStatus::kSkipped, item.passedOverBecause, ""});
    } else if (record.result == delivery::kPassedOver) {
        LogItem({name, "", {}, item.size, ItemStatus::kNotSent, record.passedOverBecause, ""});
    } else {
        ItemStatus status = ItemStatus::kNotSent;   // the session ended at it
        if (record.result == delivery::kDelivered) status = ItemStatus::kSent;
        if (record.result == delivery::kRefused) status = ItemStatus::kRefused;
        if (record.result == delivery::kDeferred) status = ItemStatus::kDeferred;
        std::string detail = LastReplyLine(record);
        if (item.changedWhileSent) detail += kNotDeletedText + std::string(kChangedWhileSentReason);
        LogItem({name, record.sender, record.recipients, item.size, status, detail,
                 ShownStatus(record, session)});
        if (!record.scriptCut.empty()) LogItemNote(name, record.scriptCut);
    }
}

// Each item in exactly one count, so that the counts add up to the items
// seen, whichever way the run ends; the log is told them at once.
void CountOutcome(const ItemOutcome& item, SpoolOutcome& outcome) {
    RunCounts& counts = outcome.counts;
    if (item.fate == ItemFate::kPassedOver) ++counts.passedOver;
    if (item.fate == ItemFate::kOffered) {
        const std::int16_t result = item.record.result;
        if (result == delivery::kFailed) outcome.failed = item.record;
        if (result == delivery::kDelivered && !item.changedWhileSent) {
            ++counts.delivered;
        } else if (result == delivery::kDeferred) {
            ++counts.deferred;
        } else {
            ++counts.notDelivered;
        }
    }
    NoteRunCounts(counts);
}

// A delivered item's files are deleted (unless $keepbuf keeps them, or the
// file changed while it was sent); a deferred one gets a row that says the
// server asked for a later try, with its reply; any other offered item that
// was not delivered gets the not-sent line, but for one passed over, whose
// notice line said why already.
void FinishOffered(const std::string& spoolDir, const std::string& name, const ItemOutcome& item,
                   const DeliverySession& session) {
    const DeliveryRecord& record = item.record;
    if (record.result == delivery::kDelivered) {
        if (settings.keepBuf != 0) return;
        if (item.changedWhileSent) {
            PrintLine(kNotDeletingLabel + spoolDir + Printable(name) + ": " +
                      kChangedWhileSentReason + kSentAgainText);
            return;
        }
        PrintTab(kDeletingLabel);
        PrintLine(Printable(name));
        // Exactly the files that were opened and sent: another spelling of
        // the name may be a different item nobody has sent.
        DeleteOpenedFile(record.sent.item, spoolDir + name);
        if (!settings.ka9q.empty()) {
            DeleteOpenedFile(record.sent.envelope, spoolDir + EnvelopeFileName(name));
        }
        return;
    }
    if (record.result == delivery::kPassedOver) return;
    const std::string status = ShownStatus(record, session);
    const std::string statusText = status.empty() ? "" : kStatusLabel + status;
    if (record.result == delivery::kDeferred) {
        PrintLine(kDeferredLabel + spoolDir + Printable(name) + kDeferredReason +
                  Printable(LastReplyLine(record).substr(0, kDeferredReplyShown)) + ")" +
                  statusText);
        return;
    }
    Print(std::string(1, kBell) + kNotSentLine);
    PrintLine(Printable(name) + statusText);
}

// How many items the loop will find, for the status line's "item 2 of 5":
// a search of its own, made before the loop's starts, since a search begun
// inside the loop would abandon the loop's. Only where the status line is
// shown; a log needs no count.
std::int32_t CountSpoolItems(const std::string& pattern) {
    if (!StatusLineShown()) return 0;
    std::int32_t count = 0;
    std::string name;
    for (std::int32_t size = FindFile(pattern, name); size >= 0; size = FindFile("", name)) ++count;
    return count;
}

// The status line's item part: the item in hand, or none.
void ShowItemInHand(std::int32_t item, std::int32_t items, const std::string& name,
                    std::int32_t size) {
    UpdateStatus([&](RunStatus& status) {
        status.item = item;
        status.items = items;
        status.itemName = name;
        status.itemSize = item > 0 ? size : -1;
        status.bytesSent = -1;
    });
}

// One pass of the directory search, item by item; this loop alone counts,
// logs and deletes. It relies on two rules. The next name is found before
// the current item's files are deleted, so that the delete cannot disturb
// the listing the search walks. Nothing inside the handling of an item
// starts a new search (the delivery and the job lock read files by their
// names), because a search with a pattern abandons the one in progress and
// the loop would lose its place. With pipelining the delivery asks for the
// next item just before its "." (the search goes on by one name then, as
// it would after the delivery), and that item is the next one handled.
SpoolOutcome RunSpoolLoop(DeliverySession& session) {
    const std::string spoolDir = SpoolDirectory();
    const std::string spoolPattern = SpoolPattern();
    // Taken as an empty spool, a pattern the search refuses would end the
    // run with success and every job still waiting.
    RequireSearchable(spoolDir + spoolPattern, "spool directory", spoolDir);
    SpoolOutcome outcome;
    std::string name;
    // A cut script is a new entry under its old name: a listing in progress
    // may meet it again (a FAT file system puts the entry in a free slot
    // further on), and it waits for the next run.
    std::set<std::string> cutScripts;
    const std::int32_t items = CountSpoolItems(spoolDir + spoolPattern);
    std::int32_t itemNumber = 0;
    std::int32_t size = FindFile(spoolDir + spoolPattern, name);
    const auto nextName = [&] {
        do {
            size = FindFile("", name);
        } while (size >= 0 && cutScripts.count(name) != 0);
    };
    std::unique_ptr<LookedItem> current;
    while (!outcome.failed) {
        if (!current) {
            if (size < 0) break;
            current = LookAtFound(spoolDir, name, size);
        }
        std::unique_ptr<LookedItem> ahead;
        bool searched = false;
        const NextItemHook next = [&]() -> PreparedItem* {
            if (searched) return nullptr;
            searched = true;
            nextName();
            if (size < 0) return nullptr;
            ahead = LookAtFound(spoolDir, name, size);
            return ahead->offer ? &PreparedFor(*ahead) : nullptr;
        };
        // Should the run end inside this item (the link lost), the log
        // counts it as not delivered: it stays for the next run.
        RunCounts endedHere = outcome.counts;
        ++endedHere.notDelivered;
        NoteRunCounts(endedHere);
        ShowItemInHand(++itemNumber, items, current->name, current->size);
        const ItemOutcome item = HandleItem(*current, session, next);
        if (!item.record.scriptCut.empty()) cutScripts.insert(current->name);
        CountOutcome(item, outcome);
        LogOutcome(current->name, item, session);
        if (!searched) nextName();
        if (item.fate == ItemFate::kOffered) FinishOffered(spoolDir, current->name, item, session);
        current = std::move(ahead);
    }
    ShowItemInHand(0, 0, "", -1);
    return outcome;
}

}   // namespace

bool RequireChangeableSpool() {
    const std::string spoolDir = SpoolDirectory();
    std::string fault;
    const DirectoryAccess access = ProbeDirectory(spoolDir, fault);
    if (access == DirectoryAccess::kUnchangeable)
        RaiseUnexpected("spool directory " + spoolDir + " cannot be changed: " + fault);
    return access == DirectoryAccess::kChangeable;
}

RunStartEntry RunStartOf(const Settings& run) {
    RunStartEntry entry;
    entry.link = run.link;
    if (run.tls != Settings::TlsMode::kOff) entry.tls = TlsModeName(run.tls);
    entry.authUser = run.authUser;
    return entry;
}

// A connect is bounded like every other wait for the server, and so is the
// last hand-over of gathered bytes at a fatal error.
void OpenLinkService() { TheHost().openLink(settings.link, LinkTimeoutMilliseconds()); }

std::string SpoolDirectory() { return settings.ka9q.empty() ? kPlainSpoolDir : QueueDirectory(); }

std::string SpoolPattern() { return settings.ka9q.empty() ? kPlainSpoolPattern : kMessagePattern; }

std::vector<std::string> ReadSettings(const std::string& commandTail) {
    ReadVersionFile();
    ReadCommandLine(commandTail);
    // The run's first look at the configuration file: one that cannot be
    // read ends the run here with error 0.
    SetupScreen(GetConfigValue(config_key::kColor), GetConfigValue(config_key::kStatusLine));
    // Before the keys are read, so that a misspelt key stands above the
    // configuration error it may have caused.
    std::vector<std::string> warnings = WarnAboutKeyLines();
    ApplyLinkSettings();
    return warnings;
}

int RunSpoolsend(const std::string& commandTail) {
    SetLinkLostHandler(OnLinkLost);
    SetLinkProgressHandler(ShowLinkProgress);
    const std::vector<std::string> warnings = ReadSettings(commandTail);
    // The spool's own faults are told first: a directory that cannot be
    // read cannot be locked either, and "cannot open" would hide why.
    CheckSpoolDirectory();
    // Over TLS the start line waits for the handshake's version.
    if (settings.tls == Settings::TlsMode::kOff) {
        LogRunStart(RunStartOf(settings));
    } else {
        HoldRunStart(RunStartOf(settings));
    }
    // Only now: "$syslog=off" is known once every key is read.
    for (const std::string& warning : warnings) LogWarning(warning);
    if (!LockSpoolForRun()) {
        ShowRunEnd(exit_status::kAnotherRun, kSpoolInUse);
        return exit_status::kAnotherRun;
    }
    // Under the lock, so that a run that would wait for another runs no
    // secret command; before the link, so that a secret that cannot be had
    // ends the run with nothing opened or changed.
    ReadAuthSecret();
    ClearLeftovers();
    OpenLinkService();

    // A group the gateway could not finish holds back nothing but its own
    // articles: the delivery follows all the same.
    const GatewayOutcome gateway = ScanLocalNewsgroups();

    DeliverySession session = DeliverySessionOf(
        OpenSession([](const TlsPeerInfo& tls) { LogHeldRunStart(tls.version); }));

    const SpoolOutcome outcome = RunSpoolLoop(session);
    if (outcome.failed) ShowFatalError(ServerResponseError(outcome.failed->reply));

    QuitSession();
    if (!gateway.badMailto.empty()) {
        if (CurrentColumn() > 1) PrintLine();   // after the server's last words
        PrintLine(Printable(gateway.badMailto));
        ShowFatalError(FatalError::kMailtoSyntax);
    }
    // Articles the gateway could not queue wait in the news spool, as
    // items not delivered wait in the mail spool.
    const bool articlesNotQueued = gateway.groupStopped || gateway.articlePassedOver;
    const bool notDelivered = outcome.counts.notDelivered > 0 || articlesNotQueued;
    // A refusal needs someone to look at the item, a deferral only a later
    // run: 75 when every item not delivered was deferred.
    int status = exit_status::kOk;
    if (notDelivered) {
        status = exit_status::kItemRefused;
    } else if (outcome.counts.deferred > 0) {
        status = exit_status::kItemsDeferred;
    }
    const std::string described = DescribeOutcome(outcome.counts);
    ShowRunEnd(status, articlesNotQueued ? kArticlesWaiting + described : described);
    return status;
}
