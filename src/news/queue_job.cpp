// Choosing job numbers in the KA9Q queue and writing the job files. Called
// by QueueArticle. A full number range and every file failure raise
// UnexpectedError, which ends the run with error 0.
#include "news/queue_job.h"

#include <memory>
#include <unordered_set>

#include "base/failure.h"
#include "base/text.h"
#include "spool/text_file.h"
#include "platform/files.h"
#include "platform/locks.h"
#include "spool/find_file.h"
#include "spool/ka9q_queue.h"

namespace {

const char* const kJobExtensions[] = {kEnvelopeExtension, kMessageExtension, kLockExtension};
const char* const kJobPatterns[] = {kEnvelopePattern, kMessagePattern, kLockPattern};

std::string SequencePath() { return QueueDirectory() + kSequenceFileName; }

// What the number of a new job depends on: the highest number in use and
// the numbers whose names are taken.
struct QueueNumbers {
    double highest = 0;
    std::string highestPath;   // the file that holds it; empty when none
    // The numbers taken by an entry of the queue named in plain decimal
    // ("12.wrk", "12.TXT", "12.lck"), of any type: the names JobFileName
    // gives, the only ones a new job's files can meet.
    std::unordered_set<std::int32_t> taken;

    void Offer(double number, const std::string& path) {
        if (number > highest) {
            highest = number;
            highestPath = path;
        }
    }
};

// The queue's entries named like job files in one pass over the directory:
// the matches of the three patterns, by the directory search's 8.3 rules,
// each with whether it is a regular file. An empty job file counts like any
// other, so no existing job is missed and its number is never given out
// again. The type comes from the directory, so an entry costs no stat call;
// in a queue of thousands of jobs that call was most of the listing's price.
template <typename OnName>
void ListQueue(OnName onName) {
    // The search refuses a pattern that does not fit its buffer; an empty
    // listing taken from that would give out the numbers of existing jobs.
    for (const char* pattern : kJobPatterns) {
        RequireSearchable(QueueDirectory() + pattern, "queue directory", QueueDirectory());
    }
    DirectoryListing listing;
    if (!listing.Open(QueueDirectory())) return;   // no queue directory: no jobs
    // Only a name with one of the extensions can match; the 8.3 rules then
    // decide.
    const auto isJobFile = [](const std::string& name) {
        for (std::size_t i = 0; i < std::size(kJobExtensions); ++i) {
            if (HasQueueExtension(name, kJobExtensions[i])) return MatchesDosPattern(kJobPatterns[i], name);
        }
        return false;
    };
    DirectoryEntry entry;
    while (listing.NextName(entry, isJobFile)) onName(entry.name, entry.regular);
}

// The number in "sequence.seq": decimal, with or without a line end; 0 when
// the file is missing or holds no number.
double SequenceValue() {
    DirectoryEntry entry;
    if (!FindRegularFile(SequencePath(), entry) || entry.size == 0) return 0;
    TextFileReader sequence(SequencePath());
    return sequence.AtEnd() ? 0 : ParseNumber(sequence.ReadLine());
}

// Listed afresh for every job: a job that another program put into the
// queue meanwhile counts as much as the ones this run wrote.
QueueNumbers ListNumbersInUse() {
    const std::string queue = QueueDirectory();
    QueueNumbers numbers;
    ListQueue([&](const std::string& name, bool regular) {
        const std::int32_t plain = PlainJobNumber(name);
        // Whatever stands under a job's name takes its number: a new job's
        // files could not be put onto a directory, and must not replace a
        // link or another writer's file.
        if (plain >= 0) numbers.taken.insert(plain);
        // Only regular files are job files and give the highest number.
        if (regular) numbers.Offer(plain >= 0 ? plain : ParseNumber(name), queue + name);
    });
    numbers.Offer(SequenceValue(), SequencePath());
    return numbers;
}

bool IsTaken(const QueueNumbers& numbers, std::int64_t number) {
    return numbers.taken.count(static_cast<std::int32_t>(number)) != 0;
}

[[noreturn]] void RaiseNoNumberLeft(const std::string& reached) {
    RaiseUnexpected("no queue job number left up to " + FormatDecimal(kHighestJobNumber) + " after " +
                    (reached.empty() ? QueueDirectory() : reached));
}

std::unique_ptr<OutputFile> FinishedTextFile(const std::string& path, const std::vector<std::string>& lines,
                                             bool durable) {
    auto file = std::make_unique<OutputFile>(path);
    for (const std::string& line : lines) file->Write(line + "\r\n");
    file->Finish(durable);
    return file;
}

// Raises "sequence.seq" to number; a higher number there (another writer's)
// stays. The file is ready before the value there is looked at, so that
// look and the rename lie as close together as they can.
void RaiseSequence(std::int32_t number) {
    if (SequenceValue() >= number) return;
    std::unique_ptr<OutputFile> sequence = FinishedTextFile(SequencePath(), {FormatDecimal(number)}, true);
    if (SequenceValue() >= number) return;
    sequence->Replace();
}

// A lock that stays taken while the queue is listed again and again: the
// gateway gives up on the job instead of waiting for ever.
constexpr int kLockAttempts = 100;

}  // namespace

std::int32_t NextJobNumber() {
    const QueueNumbers numbers = ListNumbersInUse();
    // The highest number in use rounds like every number the system reads.
    std::int64_t number = numbers.highest < 0 ? 0 : static_cast<std::int64_t>(numbers.highest + 0.5);
    if (numbers.highest >= kHighestJobNumber) RaiseNoNumberLeft(numbers.highestPath);
    number += kJobNumberStep;
    std::string reached = numbers.highestPath;
    while (number <= kHighestJobNumber && IsTaken(numbers, number)) {
        reached = JobFileName(static_cast<std::int32_t>(number), kEnvelopeExtension);
        number += kJobNumberStep;
    }
    if (number > kHighestJobNumber) RaiseNoNumberLeft(reached);
    return static_cast<std::int32_t>(number);
}

std::int32_t LockNewJob(LockFile& lock) {
    for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
        const std::int32_t number = NextJobNumber();
        // Taken meanwhile by a program that does not list before it locks:
        // the next listing shows the lock, and the number after it is tried.
        if (lock.Take(JobFileName(number, kLockExtension))) return number;
    }
    RaiseUnexpected("no queue job lock could be taken in " + QueueDirectory());
}

std::int32_t WriteQueueJob(const QueueJob& job, LockFile& lock) {
    std::unique_ptr<OutputFile> envelope = FinishedTextFile(
        JobFileName(job.jobNumber, kEnvelopeExtension), job.envelope, true);
    std::unique_ptr<OutputFile> message = FinishedTextFile(
        JobFileName(job.jobNumber, kMessageExtension), job.message, true);
    std::int64_t number = job.jobNumber;
    for (;; number += kJobNumberStep) {
        if (number > kHighestJobNumber) {
            RaiseNoNumberLeft(JobFileName(static_cast<std::int32_t>(number - kJobNumberStep), kEnvelopeExtension));
        }
        const auto at = static_cast<std::int32_t>(number);
        // The job moves under the lock of its new number; a number that
        // another program holds locked is passed over.
        if (at != job.jobNumber && !lock.Take(JobFileName(at, kLockExtension))) continue;
        // Raised first, so a station that reads it for its next number
        // passes over this one.
        RaiseSequence(at);
        if (!envelope->PlaceWithoutReplacing(JobFileName(at, kEnvelopeExtension))) continue;
        bool placed = false;
        try {
            placed = message->PlaceWithoutReplacing(JobFileName(at, kMessageExtension));
        } catch (const UnexpectedError&) {
            // No envelope stays without its message.
            RemoveQueueJob(at);
            throw;
        }
        if (placed) return at;
        // The message name was taken after the envelope was placed: the
        // envelope must not stay beside another writer's message.
        DeleteFile(JobFileName(at, kEnvelopeExtension));
        envelope = FinishedTextFile(JobFileName(at, kEnvelopeExtension), job.envelope, true);
    }
}

// A removal that fails leaves the job to the spool loop, which passes over
// a ".txt" without its ".wrk"; the failure that led here is the one told.
void RemoveQueueJob(std::int32_t jobNumber) {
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
