// Choosing job numbers in the KA9Q queue and writing the job files. Called
// by QueueArticle. A full number range and every file failure raise
// UnexpectedError, which ends the run with error 0.
#include "news/queue_job.h"

#include <bitset>

#include "base/failure.h"
#include "base/text.h"
#include "spool/text_file.h"
#include "platform/files.h"
#include "platform/locks.h"
#include "spool/find_file.h"
#include "spool/ka9q_queue.h"

namespace {

// What the number of a new job depends on: the highest number among the
// ".wrk" names, and every job file name present, in lower case.
struct QueueListing {
    std::int16_t highest = 0;
    std::string highestPath;   // the file that holds it; empty when none
    // The numbers taken by an entry of the queue named in plain decimal
    // ("12.wrk", "12.TXT"), of any type: the names FormatDecimal gives, the
    // only ones a new job's number can meet.
    std::bitset<kHighestJobNumber + 1> envelopes;
    std::bitset<kHighestJobNumber + 1> messages;
    std::bitset<kHighestJobNumber + 1> locks;   // a job another program is writing
};

constexpr std::size_t kExtensionLength = 4;   // ".wrk", ".txt", ".lck"
// A lock that stays taken while the queue is listed again and again: the
// gateway gives up on the job instead of waiting for ever.
constexpr int kLockAttempts = 100;
constexpr std::size_t kLongestJobNumber = 5;  // "32767"

// The number of a name that is a job number in plain decimal (no sign, no
// leading zero, at most 32767) followed by its extension; -1 otherwise.
int PlainJobNumber(const std::string& name) {
    const std::size_t digits = name.size() - kExtensionLength;
    if (digits == 0 || digits > kLongestJobNumber || name[0] == '0') return -1;
    int number = 0;
    for (std::size_t i = 0; i < digits; ++i) {
        if (name[i] < '0' || name[i] > '9') return -1;
        number = number * 10 + (name[i] - '0');
    }
    return number <= kHighestJobNumber ? number : -1;
}

// The queue's entries named like job files in one pass over the directory:
// the matches of "*.wrk", "*.txt" and "*.lck", by the directory search's 8.3
// rules, each with whether it is a regular file. An empty job file counts
// like any other, so no existing job is missed and its number is never
// given out again. The type comes from the directory, so an entry costs no
// stat call; in a queue of thousands of jobs that call was most of the
// listing's price.
template <typename OnName>
void ListQueue(OnName onName) {
    // The search refuses a pattern that does not fit its buffer; an empty
    // listing taken from that would give out the numbers of existing jobs.
    for (const char* pattern : {kEnvelopePattern, kMessagePattern, kLockPattern}) {
        RequireSearchable(QueueDirectory() + pattern, "queue directory", QueueDirectory());
    }
    DirectoryListing listing;
    if (!listing.Open(QueueDirectory())) return;   // no queue directory: no jobs
    // Only a name with one of the three extensions can match; the 8.3
    // rules then decide.
    const auto isJobFile = [](const std::string& name) {
        if (HasQueueExtension(name, kEnvelopeExtension)) return MatchesDosPattern(kEnvelopePattern, name);
        if (HasQueueExtension(name, kMessageExtension)) return MatchesDosPattern(kMessagePattern, name);
        if (HasQueueExtension(name, kLockExtension)) return MatchesDosPattern(kLockPattern, name);
        return false;
    };
    DirectoryEntry entry;
    while (listing.NextName(entry, isJobFile)) onName(entry.name, entry.regular);
}

// Listed afresh for every job: a job that another program put into the
// queue meanwhile counts as much as the ones this run wrote.
QueueListing ListJobFiles() {
    const std::string queue = QueueDirectory();
    QueueListing listing;
    ListQueue([&](const std::string& name, bool regular) {
        const bool envelope = HasQueueExtension(name, kEnvelopeExtension);
        const int plain = PlainJobNumber(name);
        // Whatever stands under a job's name takes its number: a ".txt"
        // without its ".wrk" still belongs to a job, a ".lck" to a job that
        // is being written, and a new job's files could not be renamed onto
        // a directory, or would replace a link.
        if (plain >= 0) {
            auto& taken = envelope ? listing.envelopes
                          : HasQueueExtension(name, kLockExtension) ? listing.locks
                                                                    : listing.messages;
            taken.set(static_cast<std::size_t>(plain));
        }
        // Only regular ".wrk" files are jobs, and give the highest number.
        if (!envelope || !regular) return;
        const double number = plain >= 0 ? plain : ParseNumber(name);
        if (!(number > listing.highest)) return;
        if (number >= kHighestJobNumber + 0.5) {
            RaiseUnexpected("queue job name past the last job number 32767: " + queue + name);
        }
        listing.highest = ToInteger(number);
        listing.highestPath = queue + name;
    });
    return listing;
}

// The entry under a name of that number, or "" when the number is free.
// Every name a job can have is a valid 8.3 name, so the listing holds it.
std::string ExistingJobFile(const QueueListing& listing, std::int16_t number) {
    const auto at = static_cast<std::size_t>(number);
    if (listing.envelopes.test(at)) return JobFileName(number, kEnvelopeExtension);
    if (listing.messages.test(at)) return JobFileName(number, kMessageExtension);
    if (listing.locks.test(at)) return JobFileName(number, kLockExtension);
    return "";
}

void WriteTextFile(const std::string& path, const std::vector<std::string>& lines) {
    TextFileWriter file(path);
    for (const std::string& line : lines) file.WriteLine(line);
    file.Commit(true);
}

}  // namespace

std::int16_t NextJobNumber() {
    const QueueListing listing = ListJobFiles();
    int number = listing.highest + kJobNumberStep;
    std::string reached = listing.highestPath;
    while (number <= kHighestJobNumber) {
        const std::string existing = ExistingJobFile(listing, static_cast<std::int16_t>(number));
        if (existing.empty()) break;
        reached = existing;
        number += kJobNumberStep;
    }
    if (number > kHighestJobNumber) {
        RaiseUnexpected("no queue job number left up to 32767 after " +
                        (reached.empty() ? QueueDirectory() : reached));
    }
    const auto jobNumber = static_cast<std::int16_t>(number);
    return jobNumber;
}

std::int16_t LockNewJob(LockFile& lock) {
    for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
        const std::int16_t number = NextJobNumber();
        // Taken meanwhile by a program that does not list before it locks:
        // the next listing shows the lock, and the number after it is tried.
        if (lock.Take(JobFileName(number, kLockExtension))) return number;
    }
    RaiseUnexpected("no queue job lock could be taken in " + QueueDirectory());
}

void WriteQueueJob(const QueueJob& job) {
    WriteTextFile(QueueDirectory() + kSequenceFileName, {FormatDecimal(job.jobNumber)});
    WriteTextFile(JobFileName(job.jobNumber, kEnvelopeExtension), job.envelope);
    try {
        WriteTextFile(JobFileName(job.jobNumber, kMessageExtension), job.message);
    } catch (const UnexpectedError&) {
        RemoveQueueJob(job.jobNumber);
        throw;
    }
}

// A removal that fails leaves the job to the spool loop, which passes over
// a ".txt" without its ".wrk"; the failure that led here is the one told.
void RemoveQueueJob(std::int16_t jobNumber) {
    for (const char* extension : {kMessageExtension, kEnvelopeExtension}) {
        const std::string path = JobFileName(jobNumber, extension);
        DirectoryEntry entry;
        try {
            if (FindRegularFile(path, entry)) DeleteFile(path);
        } catch (const UnexpectedError&) {
            // As above: the other file is still tried.
        }
    }
}
