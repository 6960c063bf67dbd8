// Choosing job numbers in the KA9Q queue and writing the job files. Called
// by QueueArticle. A full number range and every file failure raise
// UnexpectedError, which ends the run with error 0.
#include "news/queue_job.h"

#include <unordered_set>

#include "app/failure.h"
#include "app/settings.h"
#include "app/text.h"
#include "app/text_file.h"
#include "platform/files.h"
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

// The queue's job files in one pass over the directory: the matches of
// "*.wrk" and of "*.txt", by the directory search's 8.3 rules, regular
// files only. An empty job file counts like any other, so no existing job
// is missed and its number is never given out again. Names alone are
// wanted, so an entry costs no stat call; in a queue of thousands of jobs
// that call was most of the listing's price.
template <typename OnName>
void ListQueue(OnName onName) {
    // The search refuses a pattern that does not fit its buffer; an empty
    // listing taken from that would give out the numbers of existing jobs.
    for (const char* pattern : {kEnvelopePattern, kMessagePattern}) {
        if ((QueueDirectory() + pattern).size() >= kSearchBufferSize) {
            RaiseUnexpected("queue directory name too long to be searched: " + QueueDirectory());
        }
    }
    DirectoryListing listing;
    if (!listing.Open(QueueDirectory())) return;   // no queue directory: no jobs
    const auto isJobFile = [](const std::string& name) {
        return MatchesDosPattern(kEnvelopePattern, name) || MatchesDosPattern(kMessagePattern, name);
    };
    DirectoryEntry entry;
    while (listing.NextName(entry, isJobFile)) onName(entry.name);
}

// Listed afresh for every job: a job that another program put into the
// queue meanwhile counts as much as the ones this run wrote.
QueueListing ListJobFiles() {
    const std::string queue = QueueDirectory();
    QueueListing listing;
    ListQueue([&](const std::string& name) {
        listing.jobFiles.insert(ToLowerAscii(name));
        // A ".txt" without its ".wrk" still belongs to a job: never write
        // over it. Only the ".wrk" names give the highest number.
        if (!MatchesDosPattern(kEnvelopePattern, name)) return;
        const double number = ParseNumber(name);
        if (!(number > listing.highest)) return;
        if (number >= kHighestJobNumber + 0.5) {
            RaiseUnexpected("queue job name past the last job number 32767: " + queue + name);
        }
        listing.highest = ToInteger(number);
        listing.highestPath = queue + name;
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

void WriteQueueJob(const QueueJob& job) {
    const std::string base = QueueDirectory() + FormatDecimal(job.jobNumber);
    WriteTextFile(QueueDirectory() + kSequenceFileName, {FormatDecimal(job.jobNumber)});
    WriteTextFile(base + kEnvelopeExtension, job.envelope);
    WriteTextFile(base + kMessageExtension, job.message);
}
