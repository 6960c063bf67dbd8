// ScanLocalNewsgroups: every new article of every local group named in the
// KA9Q news pointer file is queued as a mail job, then the group's pointer
// is moved past it. Called by the run before the greeting. A failure (a
// file that cannot be read or written, the end of the article numbers, a
// bad mailto file) ends the work on its group with a notice line, and the
// scan goes on with the next group; nothing else is shown.
#include "news/newsgroup_scan.h"

#include "base/failure.h"
#include "base/settings.h"
#include "base/text.h"
#include "console/console.h"
#include "console/run_log.h"
#include "news/batch_record.h"
#include "news/mailto.h"
#include "news/news_gateway.h"
#include "news/queue_article.h"
#include "news/queue_job.h"
#include "platform/files/files.h"
#include "platform/host/ending_signals.h"
#include "spool/find_file.h"
#include "spool/ka9q_queue.h"
#include "spool/text_file.h"

#include <optional>
#include <vector>

namespace {

constexpr const char* kNewsDirectoryName = "news";
constexpr const char* kNewsPointerFileName = "pointer";
constexpr const char* kLocalGroupPrefix = "local.";
constexpr const char* kGroupPointerFileName = "pointer";
constexpr char kBlank = ' ';
constexpr const char* kGroupStopped = "News gateway: group ";
constexpr const char* kGatewayStopped = "News gateway stopped: ";
constexpr const char* kArticlePassedOver = "News gateway: passing over ";
constexpr const char* kBadAddressLine = ": no valid address line";
// Article numbers and pointer values are signed 32-bit, as far as a news
// server's numbers go.
constexpr std::int32_t kHighestArticleNumber = 2147483647;

// The group's notice once its pointer stands at the last article number:
// nothing can follow it.
[[noreturn]] void RaiseLastArticleReached(const std::string& pointerPath) {
    RaiseHostFailure("news pointer at the last article number " +
                     FormatDecimal(kHighestArticleNumber) + ": " + pointerPath);
}

// Rewritten on every run, as one line in the plain decimal form.
void WriteGroupPointer(const std::string& pointerPath, std::int32_t lastHandled) {
    TextFileWriter pointer(pointerPath);
    pointer.WriteLine(FormatDecimal(lastHandled));
    pointer.Commit(true);
}

// The record of a batch that is done with, either way. One that cannot be
// removed misleads no later run, which removes it: once the pointer has
// passed the batch the record is spent, and after a failure none of its
// jobs is in the queue, so it moves the pointer nowhere.
void DropBatchRecord(const std::string& groupDirectory) {
    try {
        RemoveBatchRecord(groupDirectory);
    } catch (const HostFailure&) {}
}

// An article whose job is in the batch, for its line in the system log.
struct BatchedArticle {
    std::int32_t number = 0;
    std::string article;
    std::size_t recipientCount = 0;
};

// "local.test article 42: queued as job 12 for 3 recipients", once the
// pointer has passed the articles and their jobs stay; jobs holds the
// numbers the batch's jobs got, in the batch's order.
void LogQueuedArticles(const std::string& groupName, const std::vector<BatchedArticle>& articles,
                       const std::vector<std::int32_t>& jobs) {
    for (std::size_t i = 0; i < articles.size() && i < jobs.size(); ++i) {
        const std::size_t count = articles[i].recipientCount;
        LogGatewayLine(Printable(groupName) + " article " + articles[i].article +
                       ": queued as job " + FormatDecimal(jobs[i]) + " for " +
                       std::to_string(count) + (count == 1 ? " recipient" : " recipients"));
    }
}

// What stands in the group under an article number. Looked up by its name,
// not with the 8.3 search: from article 100000000 on the names have more
// than eight digits, which no 8.3 pattern matches. A FIFO or a device there
// is no article and is never opened: its kind is the reason it is passed
// over.
struct ArticleEntry {
    bool there = false;
    std::string notRegular;   // the kind of what stands there instead
};

ArticleEntry LookAtArticle(const std::string& groupDirectory, std::int64_t number) {
    ArticleEntry entry;
    if (number > kHighestArticleNumber) return entry;
    const std::string path = InDirectory(groupDirectory, FormatDecimal(number));
    DirectoryEntry found;
    entry.there = FindRegularFile(path, found);
    if (!entry.there) {
        entry.notRegular = NonRegularKind(path);
        entry.there = !entry.notRegular.empty();
    }
    return entry;
}

// The group's pointer and mailto file are looked for with the search, which
// sees regular files only. Something else under the name stops the group
// with the reason, as a file that cannot be read does, instead of passing
// the group over without a word.
void RequireNoOtherFile(const std::string& path) {
    const std::string kind = NonRegularKind(path);
    if (!kind.empty()) RaiseHostFailure("cannot open " + path + ": " + NotRegularReason(kind));
}

// Where the gateway starts in a group. A group without a pointer or a
// mailto file, or with an empty one, takes no part; one whose mailto file
// has no address line that parses gets that file's path in badMailto. A
// pointer that cannot be read or is out of range, and a batch record that
// cannot be read, raise HostFailure.
struct GroupStart {
    bool takesPart = false;
    std::string badMailto;
    // The first article to look for; one past the last article number when
    // the pointer stands there.
    std::int64_t first = 0;
    // The group directory holds a batch record: the pointer then must be
    // rewritten (with first - 1) and made durable before it goes.
    bool batchRecord = false;
};

GroupStart StartOfGroup(const std::string& groupDirectory) {
    GroupStart start;
    // A directory whose files cannot be looked at would show no pointer and
    // no mailto file, and the group would be passed over without a word. One
    // that is not there at all is a group without those files.
    RequireReadableDirectory(groupDirectory);
    const std::string pointerPath = InDirectory(groupDirectory, kGroupPointerFileName);
    // The pointer's is the longest name looked up in the group directory. A
    // name the search refuses would pass the group over without a word.
    RequireSearchable(pointerPath, "group pointer", pointerPath);
    std::string found;
    const std::int32_t pointerSize = FindFile(pointerPath, found);
    const std::string mailtoPath = InDirectory(groupDirectory, kMailtoFileName);
    const std::int32_t mailtoSize = FindFile(mailtoPath, found);
    if (pointerSize < 0) RequireNoOtherFile(pointerPath);
    if (mailtoSize < 0) RequireNoOtherFile(mailtoPath);
    if (pointerSize <= 0 || mailtoSize <= 0) return start;
    if (!MailtoAddressLineParses(groupDirectory)) {
        start.badMailto = mailtoPath;
        return start;
    }
    TextFileReader pointer(pointerPath);
    // A pointer of nothing but NUL bytes or a Ctrl-Z has a size and no line.
    if (pointer.AtEnd()) RaiseHostFailure("read past the end of " + pointerPath);
    const std::string pointerLine = pointer.ReadLine();
    start.takesPart = true;
    BatchRecord record;
    start.batchRecord = ReadBatchRecord(groupDirectory, record);
    // A pointer still where it stood while the batch was placed: the run
    // that placed it ended before the pointer passed its articles, and the
    // jobs of it that are in the queue count as queued. A pointer anywhere
    // else has been moved since, and the record is spent.
    if (start.batchRecord && ParseNumber(pointerLine) == record.pointerBefore) {
        start.first = std::int64_t{LastArticleInQueue(record)} + 1;
    } else {
        start.first = FirstNewArticle(pointerLine, pointerPath);
    }
    return start;
}

// "News gateway: passing over /news/club\2: a FIFO, not a regular file".
void NoteArticlePassedOver(const std::string& groupDirectory, const std::string& article,
                           const std::string& kind, GatewayOutcome& outcome) {
    PrintLine(Printable(kArticlePassedOver + InDirectory(groupDirectory, article) + ": " +
                        NotRegularReason(kind)));
    outcome.articlePassedOver = true;
}

// Adds the jobs of the group's new articles from first on to the batch and
// returns the first article not added. A failure is caught and told in
// failure: the articles before it keep their jobs, the failing one has none.
// Something other than a regular file under an article number is passed
// over with a notice, as an empty article is without one.
std::int64_t QueueNewArticles(const std::string& groupDirectory, std::int64_t first,
                              QueueBatch& batch, std::vector<BatchedArticle>& articles,
                              std::string& failure, GatewayOutcome& outcome) {
    std::int64_t next = first;   // one past the last article number at the end
    // Read at the first article, once for all of them: the same file for
    // every job of the group.
    std::optional<GroupMailto> mailto;
    try {
        for (ArticleEntry entry = LookAtArticle(groupDirectory, next); entry.there;
             entry = LookAtArticle(groupDirectory, ++next)) {
            const std::string article = FormatDecimal(next);
            if (!entry.notRegular.empty()) {
                NoteArticlePassedOver(groupDirectory, article, entry.notRegular, outcome);
                continue;
            }
            if (!mailto) mailto = ReadGroupMailto(groupDirectory);
            if (QueueArticle(*mailto, groupDirectory, article, batch)) {
                // The envelope: the mailto From, the sender, the recipients.
                articles.push_back({static_cast<std::int32_t>(next), article,
                                    batch.jobs.back().envelope.size() - 2});
            }
        }
    } catch (const HostFailure& error) {
        failure = error.what();
    }
    return next;
}

// What a later run needs to know of the batch should this one end before
// the pointer passes it: the pointer before and after, and each job's
// article, number and message.
BatchRecord RecordOfBatch(std::int32_t pointerBefore, std::int32_t pointerAfter,
                          const QueueBatch& batch, const std::vector<BatchedArticle>& articles) {
    BatchRecord record;
    record.pointerBefore = pointerBefore;
    record.pointerAfter = pointerAfter;
    for (std::size_t i = 0; i < batch.jobs.size() && i < articles.size(); ++i) {
        record.jobs.push_back(
            {articles[i].number, batch.jobs[i].number, batch.jobs[i].messageDigest});
    }
    return record;
}

// Puts the batch's jobs into the queue and moves the pointer past their
// articles, as one step: the ending signals wait until it is done or
// undone, and the batch record covers a kill or a power loss in between.
// A failure takes back the jobs placed and leaves the pointer.
void PlaceBatch(const LocalGroup& group, const std::string& pointerPath, std::int32_t before,
                std::int32_t after, QueueBatch& batch,
                const std::vector<BatchedArticle>& articles) {
    const std::string& groupDirectory = group.directory;
    EndingSignalsHeld held;
    const bool recorded = !batch.jobs.empty();
    if (recorded) {
        WriteBatchRecord(groupDirectory, RecordOfBatch(before, after, batch, articles));
        // A job moved to another number is recorded there before any of its
        // files stands under it.
        batch.numberMoved = [&](const QueueBatch& moved) {
            WriteBatchRecord(groupDirectory, RecordOfBatch(before, after, moved, articles));
        };
    }
    std::vector<std::int32_t> jobs;
    try {
        // Whole and durable under their names before the pointer passes the
        // articles; a failure here removes them and leaves the pointer.
        jobs = PlaceQueueJobs(batch);
        // After the last article number the pointer stays there.
        WriteGroupPointer(pointerPath, after);
    } catch (...) {
        // Whatever stopped the placing or the write, no job stays without
        // the pointer: a later run queues those articles again.
        RemoveBatchJobs(jobs);
        if (recorded) DropBatchRecord(groupDirectory);
        throw;
    }
    // The pointer has passed the articles, durably before the record goes:
    // from here on a failure must leave their jobs.
    SyncDirectory(groupDirectory);
    if (recorded) DropBatchRecord(groupDirectory);
    LogQueuedArticles(group.name, articles, jobs);
}

// Raises HostFailure for a failure of the group; a bad mailto file is
// noted in outcome instead. The pointer is always left at the last article
// whose job is in the queue, and no job of this run stays without it.
void ScanGroup(const LocalGroup& group, GatewayOutcome& outcome) {
    const std::string& groupDirectory = group.directory;
    const GroupStart start = StartOfGroup(groupDirectory);
    if (!start.badMailto.empty()) {
        if (outcome.badMailto.empty()) outcome.badMailto = start.badMailto;
        RaiseHostFailure(start.badMailto + kBadAddressLine);
    }
    if (!start.takesPart) return;
    // The pointer is rewritten here under the run lock of the queue, so the
    // temporaries of a killed run are this program's own leftovers.
    RemoveStaleTemporaries(groupDirectory);

    const std::string pointerPath = InDirectory(groupDirectory, kGroupPointerFileName);
    const std::int64_t first = start.first;
    // Rewritten first: a pointer that cannot be replaced would have every
    // run queue the same articles again, so it is found before any job.
    WriteGroupPointer(pointerPath, static_cast<std::int32_t>(first - 1));
    if (start.batchRecord) {
        // Durable where the record put it before the record goes.
        SyncDirectory(groupDirectory);
        RemoveBatchRecord(groupDirectory);
    }
    if (first > kHighestArticleNumber) RaiseLastArticleReached(pointerPath);
    // The queue is listed once for the whole group; the batch's jobs are
    // synced and put in place together, a few system calls for the group
    // instead of a listing and three syncs for every article.
    QueueBatch batch = StartQueueBatch();
    std::vector<BatchedArticle> articles;
    std::string failure;
    const std::int64_t next =
        QueueNewArticles(groupDirectory, first, batch, articles, failure, outcome);
    if (next > first) {
        PlaceBatch(group, pointerPath, static_cast<std::int32_t>(first - 1),
                   static_cast<std::int32_t>(next - 1), batch, articles);
    }
    if (!failure.empty()) RaiseHostFailure(failure);
    // The run that queues the last article number tells so, as every later
    // one does: no article of the group can be mailed after it.
    if (next > kHighestArticleNumber) RaiseLastArticleReached(pointerPath);
}

}   // namespace

bool LocalGroupDirectory(const std::string& line, std::string& groupDirectory) {
    const std::size_t blank = line.find(kBlank);
    if (!StartsWith(line, kLocalGroupPrefix) || blank == std::string::npos) return false;
    const std::string rest = TrimLeadingBlanks(line.substr(blank));
    // A name followed by blanks only gives no directory; an empty one would
    // put the group's files at the root of the file system.
    if (rest.empty()) return false;
    groupDirectory = rest.substr(0, rest.find(kBlank));
    return true;
}

std::int32_t FirstNewArticle(const std::string& pointerLine, const std::string& pointerPath) {
    const double next = ParseNumber(pointerLine) + 1;
    // Rounding must give a 32-bit number, and the pointer one below it must
    // fit too; past the last article number nothing can follow.
    if (!(next < kHighestArticleNumber + 0.5)) RaiseLastArticleReached(pointerPath);
    if (!(next > -static_cast<double>(kHighestArticleNumber) - 0.5)) {
        RaiseHostFailure("news pointer below the article numbers: " + pointerPath);
    }
    return ToLongInteger(next);
}

// The local groups, read whole before any group is worked on.
std::vector<LocalGroup> LocalGroups(const std::string& newsPointer) {
    TextFileReader groups(newsPointer);
    std::vector<LocalGroup> found;
    while (!groups.AtEnd()) {
        const std::string line = groups.ReadLine();
        std::string groupDirectory;
        if (LocalGroupDirectory(line, groupDirectory)) {
            found.push_back({line.substr(0, line.find(kBlank)), groupDirectory});
        }
    }
    return found;
}

namespace {

// The local groups of the news pointer file; none without a KA9Q root or a
// pointer file. A file that cannot be read raises HostFailure.
std::vector<LocalGroup> GatewayGroups() {
    if (settings.ka9q.empty()) return {};
    const std::string newsPointer =
        InDirectory(InDirectory(settings.ka9q, kNewsDirectoryName), kNewsPointerFileName);
    // A name the search refuses for its length would look like no pointer
    // file, and the groups would be passed over without a word.
    RequireSearchable(newsPointer, "news pointer", newsPointer);
    std::string found;
    const std::int32_t size = FindFile(newsPointer, found);
    if (size < 0) RequireNoOtherFile(newsPointer);
    if (size <= 0) return {};
    return LocalGroups(newsPointer);
}

}   // namespace

GatewayOutcome ScanLocalNewsgroups() {
    GatewayOutcome outcome;
    std::vector<LocalGroup> groups;
    try {
        groups = GatewayGroups();
    } catch (const HostFailure& error) {
        PrintLine(Printable(kGatewayStopped + std::string(error.what())));
        outcome.groupStopped = true;
        return outcome;
    }
    for (const LocalGroup& group : groups) {
        try {
            ScanGroup(group, outcome);
        } catch (const HostFailure& error) {
            PrintLine(Printable(kGroupStopped + group.directory + ": " + error.what()));
            outcome.groupStopped = true;
        }
    }
    return outcome;
}

GatewayView ViewLocalNewsgroups() {
    GatewayView view;
    std::vector<LocalGroup> groups;
    try {
        groups = GatewayGroups();
    } catch (const HostFailure& error) {
        view.stopped = error.what();
        return view;
    }
    for (const LocalGroup& group : groups) {
        GroupBacklog backlog{group.name, 0, ""};
        try {
            const GroupStart start = StartOfGroup(group.directory);
            if (!start.badMailto.empty()) backlog.stopped = start.badMailto + kBadAddressLine;
            if (!start.takesPart) {
                if (!backlog.stopped.empty()) view.groups.push_back(backlog);
                continue;
            }
            if (start.first > kHighestArticleNumber) {
                RaiseLastArticleReached(InDirectory(group.directory, kGroupPointerFileName));
            }
            // What the scan would pass over is not counted.
            for (std::int64_t next = start.first;; ++next) {
                const ArticleEntry entry = LookAtArticle(group.directory, next);
                if (!entry.there) break;
                if (entry.notRegular.empty()) ++backlog.newArticles;
            }
        } catch (const HostFailure& error) {
            backlog.stopped = error.what();
        }
        view.groups.push_back(backlog);
    }
    return view;
}
