// Choosing job numbers in the KA9Q queue and writing the job files. Called
// by QueueArticle. A full number range and every file failure raise
// HostFailure, which stops the group being worked on.
#include "news/queue_job.h"

#include <algorithm>
#include <memory>
#include <unordered_set>

#include "base/failure.h"
#include "base/text.h"
#include "platform/files/files.h"
#include "platform/files/locks.h"
#include "spool/dos_pattern.h"
#include "spool/find_file.h"
#include "spool/ka9q_queue.h"
#include "spool/text_file.h"

namespace {

const char* const kJobExtensions[] = {kEnvelopeExtension, kMessageExtension, kLockExtension};
const char* const kJobPatterns[] = {kEnvelopePattern, kMessagePattern, kLockPattern};

std::string SequencePath() { return QueueDirectory() + kSequenceFileName; }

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
            if (HasQueueExtension(name, kJobExtensions[i]))
                return MatchesDosPattern(kJobPatterns[i], name);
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

[[noreturn]] void RaiseNoNumberLeft(const std::string& reached) {
    RaiseHostFailure("no queue job number left up to " + FormatDecimal(kHighestJobNumber) +
                     " after " + (reached.empty() ? QueueDirectory() : reached));
}

bool IsTaken(const QueueNumbers& numbers, std::int64_t number) {
    return numbers.taken.count(static_cast<std::int32_t>(number)) != 0;
}

// The first number from `from` on, 2 apart, under whose names nothing is
// known to stand; raises when it would pass the last job number.
std::int32_t FreeNumberFrom(const QueueNumbers& numbers, std::int64_t from, std::string reached) {
    std::int64_t number = from;
    while (number <= kHighestJobNumber && IsTaken(numbers, number)) {
        reached = JobFileName(static_cast<std::int32_t>(number), kEnvelopeExtension);
        number += kJobNumberStep;
    }
    if (number > kHighestJobNumber) RaiseNoNumberLeft(reached);
    return static_cast<std::int32_t>(number);
}

// name: kShownFree for a job's file under a number the batch's listing
// showed free in every spelling, which spares the look for each spelling
// (the lock and the placement without replacing meet any later writer);
// kAnySpelling for "sequence.seq", which replaces the file that stands in
// whatever spelling.
std::unique_ptr<OutputFile> FinishedTextFile(const std::string& path,
                                             const std::vector<std::string>& lines, bool durable,
                                             NewName name) {
    auto file = std::make_unique<OutputFile>(path, name);
    for (const std::string& line : lines) file->Write(line + "\r\n");
    file->Finish(durable);
    return file;
}

// Raises "sequence.seq" to number; a higher number there (another writer's)
// stays. The file is ready before the value there is looked at, so that
// look and the rename lie as close together as they can.
void RaiseSequence(std::int32_t number) {
    if (SequenceValue() >= number) return;
    std::unique_ptr<OutputFile> sequence =
        FinishedTextFile(SequencePath(), {FormatDecimal(number)}, true, NewName::kAnySpelling);
    if (SequenceValue() >= number) return;
    sequence->Replace();
}

}   // namespace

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

std::int32_t TakeJobNumber(QueueNumbers& numbers) {
    // The highest number in use rounds like every number the system reads.
    if (numbers.highest >= kHighestJobNumber) RaiseNoNumberLeft(numbers.highestPath);
    const std::int64_t highest =
        numbers.highest < 0 ? 0 : static_cast<std::int64_t>(numbers.highest + 0.5);
    const std::int32_t number =
        FreeNumberFrom(numbers, highest + kJobNumberStep, numbers.highestPath);
    numbers.taken.insert(number);
    numbers.Offer(number, JobFileName(number, kEnvelopeExtension));
    return number;
}

QueueBatch StartQueueBatch() {
    QueueBatch batch;
    batch.numbers = ListNumbersInUse();
    return batch;
}

namespace {

// FNV-1a, 64 bits: a few operations a byte, for messages already in hand.
constexpr std::uint64_t kDigestStart = 14695981039346656037ull;
constexpr std::uint64_t kDigestPrime = 1099511628211ull;

void AddToDigest(std::uint64_t& digest, const char* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        digest ^= static_cast<unsigned char>(bytes[i]);
        digest *= kDigestPrime;
    }
}

}   // namespace

std::uint64_t MessageDigest(const std::vector<std::string>& messageLines) {
    std::uint64_t digest = kDigestStart;
    for (const std::string& line : messageLines) {
        AddToDigest(digest, line.data(), line.size());
        AddToDigest(digest, "\r\n", 2);
    }
    return digest;
}

bool MessageInPlace(std::int32_t number, std::uint64_t digest) {
    const std::string path = JobFileName(number, kMessageExtension);
    DirectoryEntry entry;
    if (!FindRegularFile(path, entry)) return false;
    InputFile file(path);
    std::uint64_t found = kDigestStart;
    char buffer[8192];
    for (std::size_t got; (got = file.Read(buffer, sizeof buffer)) > 0;) {
        AddToDigest(found, buffer, got);
    }
    return found == digest;
}

void AddQueueJob(QueueBatch& batch, const QueueJob& job) {
    PendingJob pending;
    pending.number = TakeJobNumber(batch.numbers);
    pending.envelope = job.envelope;
    pending.messageDigest = MessageDigest(job.message);
    // Synced together with the other jobs of the batch, in PlaceQueueJobs.
    // The number is one the listing showed free (TakeJobNumber).
    pending.envelopeFile = FinishedTextFile(JobFileName(pending.number, kEnvelopeExtension),
                                            job.envelope, false, NewName::kShownFree);
    pending.messageFile = FinishedTextFile(JobFileName(pending.number, kMessageExtension),
                                           job.message, false, NewName::kShownFree);
    batch.jobs.push_back(std::move(pending));
}

namespace {

// Puts one job's files in place under its lock: the lock first, then the
// ".wrk" file, then the ".txt" file, which makes the job visible to the
// spool loop; the lock goes once both stand. A number whose lock or names
// another program holds is passed over for the next free one, which the
// sequence file is raised to. Returns the number the job got.
std::int32_t PlacePendingJob(QueueBatch& batch, PendingJob& job, std::int32_t& sequence) {
    std::int32_t at = job.number;
    for (;;) {
        // Every number tried is one the listing showed free, in each of
        // its names and spellings (FreeNumberFrom).
        LockFile lock;
        if (lock.Take(JobFileName(at, kLockExtension), NewName::kShownFree)) {
            if (at > sequence) {
                // Raised first, so a station that reads it for its next
                // number passes over this one.
                RaiseSequence(at);
                sequence = at;
            }
            if (job.envelopeFile->PlaceWithoutReplacing(JobFileName(at, kEnvelopeExtension))) {
                bool placed = false;
                try {
                    placed =
                        job.messageFile->PlaceWithoutReplacing(JobFileName(at, kMessageExtension));
                } catch (...) {
                    // No envelope stays without its message.
                    RemoveQueueJob(at);
                    throw;
                }
                if (placed) return at;
                // The message name was taken after the envelope was placed:
                // the envelope must not stay beside another writer's message.
                DeleteFile(JobFileName(at, kEnvelopeExtension));
                job.envelopeFile = FinishedTextFile(JobFileName(at, kEnvelopeExtension),
                                                    job.envelope, true, NewName::kShownFree);
            }
        }
        batch.numbers.taken.insert(at);
        at = FreeNumberFrom(batch.numbers, std::int64_t{at} + kJobNumberStep,
                            JobFileName(at, kEnvelopeExtension));
        batch.numbers.taken.insert(at);
        job.number = at;
        if (batch.numberMoved) batch.numberMoved(batch);
    }
}

}   // namespace

std::vector<std::int32_t> PlaceQueueJobs(QueueBatch& batch) {
    std::vector<std::int32_t> placed;
    if (batch.jobs.empty()) return placed;
    try {
        // One sync makes the data of every temporary file of the batch
        // durable before any of them gets a job's name.
        SyncFileSystemOf(QueueDirectory());
        // What another writer left there, held within the job numbers.
        const double value = SequenceValue();
        std::int32_t sequence = value >= kHighestJobNumber ? kHighestJobNumber
                                : value > 0                ? static_cast<std::int32_t>(value + 0.5)
                                                           : 0;
        std::int32_t highest = 0;
        for (const PendingJob& job : batch.jobs) highest = std::max(highest, job.number);
        if (highest > sequence) {
            RaiseSequence(highest);
            sequence = highest;
        }
        for (PendingJob& job : batch.jobs) placed.push_back(PlacePendingJob(batch, job, sequence));
        // And one sync of the directory makes every name durable.
        SyncQueueDirectory();
    } catch (...) {
        RemoveBatchJobs(placed);
        batch.jobs.clear();
        throw;
    }
    batch.jobs.clear();
    return placed;
}

// A removal that fails leaves the job to the spool loop, which passes over
// a ".txt" without its ".wrk"; the failure that led here is the one told.
void RemoveQueueJob(std::int32_t jobNumber) {
    for (const char* extension : {kMessageExtension, kEnvelopeExtension}) {
        const std::string path = JobFileName(jobNumber, extension);
        DirectoryEntry entry;
        try {
            if (FindRegularFile(path, entry)) DeleteFile(path);
        } catch (const HostFailure&) {
            // As above: the other file is still tried.
        }
    }
}

void RemoveBatchJobs(const std::vector<std::int32_t>& jobs) {
    for (auto job = jobs.rbegin(); job != jobs.rend(); ++job) RemoveQueueJob(*job);
}
