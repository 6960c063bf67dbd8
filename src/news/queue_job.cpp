// Choosing job numbers in the KA9Q queue and writing the job files. Called
// by QueueArticle. A full number range and every file failure raise
// UnexpectedError, which ends the run with error 0.
#include "news/queue_job.h"

#include <optional>
#include <unordered_set>

#include "app/failure.h"
#include "app/settings.h"
#include "app/text.h"
#include "app/text_file.h"
#include "spool/find_file.h"

namespace {

constexpr const char* kEnvelopePattern = "*.wrk";
constexpr const char* kMessagePattern = "*.txt";
// Job numbers are signed 16-bit; new jobs are 2 apart.
constexpr std::int16_t kHighestJobNumber = 32767;
constexpr int kJobNumberStep = 2;

// What the number of a new job depends on: the highest number among the
// ".wrk" names, and every job file name present, in lower case.
struct QueueListing {
    std::int16_t highest = 0;
    std::string highestPath;   // the file that holds it; empty when none
    std::unordered_set<std::string> jobFiles;
};

// Set while a JobNumberMemo exists and the queue has been listed.
bool memoActive = false;
std::optional<QueueListing> memo;

// Every match of one pattern in the queue. An empty job file counts like any
// other: the listing goes on past it, so no existing job is missed and its
// number is never given out again.
template <typename OnName>
void ListQueue(const std::string& pattern, OnName onName) {
    // The search refuses a pattern that does not fit its buffer; an empty
    // listing taken from that would give out the numbers of existing jobs.
    if ((QueueDirectory() + pattern).size() >= kSearchBufferSize) {
        RaiseUnexpected("queue directory name too long to be searched: " + QueueDirectory());
    }
    std::string name;
    for (std::int32_t size = FindFile(QueueDirectory() + pattern, name); size >= 0;
         size = FindFile("", name)) {
        onName(name);
    }
}

QueueListing ListJobFiles() {
    const std::string queue = QueueDirectory();
    QueueListing listing;
    ListQueue(kEnvelopePattern, [&](const std::string& name) {
        listing.jobFiles.insert(ToLowerAscii(name));
        const double number = ParseNumber(name);
        if (!(number > listing.highest)) return;
        if (number >= kHighestJobNumber + 0.5) {
            RaiseUnexpected("queue job name past the last job number 32767: " + queue + name);
        }
        listing.highest = ToInteger(number);
        listing.highestPath = queue + name;
    });
    // A ".txt" without its ".wrk" still belongs to a job: never write over it.
    ListQueue(kMessagePattern, [&](const std::string& name) {
        listing.jobFiles.insert(ToLowerAscii(name));
    });
    return listing;
}

// The job file of that number that exists, or "" when the number is free.
// Every name a job can have is a valid 8.3 name, so the listing holds it.
std::string ExistingJobFile(const QueueListing& listing, std::int16_t number) {
    for (const char* extension : {kEnvelopeExtension, kMessageExtension}) {
        const std::string name = FormatDecimal(number) + extension;
        if (listing.jobFiles.count(name) != 0) return QueueDirectory() + name;
    }
    return "";
}

void WriteTextFile(const std::string& path, const std::vector<std::string>& lines) {
    TextFileWriter file(path);
    for (const std::string& line : lines) file.WriteLine(line);
    file.Commit(true);
}

}  // namespace

std::string QueueDirectory() { return settings.ka9q + kQueueSubdirectory + "\\"; }

std::int16_t NextJobNumber() {
    QueueListing listing = memo ? std::move(*memo) : ListJobFiles();
    memo.reset();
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
    if (memoActive) {
        // The job about to be written is the highest now; its files count
        // as present for the next number.
        const std::string base = FormatDecimal(jobNumber);
        listing.highest = jobNumber;
        listing.highestPath = QueueDirectory() + base + kEnvelopeExtension;
        listing.jobFiles.insert(base + kEnvelopeExtension);
        listing.jobFiles.insert(base + kMessageExtension);
        memo = std::move(listing);
    }
    return jobNumber;
}

void WriteQueueJob(const QueueJob& job) {
    const std::string base = QueueDirectory() + FormatDecimal(job.jobNumber);
    WriteTextFile(QueueDirectory() + kSequenceFileName, {FormatDecimal(job.jobNumber)});
    WriteTextFile(base + kEnvelopeExtension, job.envelope);
    WriteTextFile(base + kMessageExtension, job.message);
}

JobNumberMemo::JobNumberMemo() {
    memoActive = true;
    memo.reset();
}

JobNumberMemo::~JobNumberMemo() {
    memoActive = false;
    memo.reset();
}
