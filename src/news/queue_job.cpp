// Choosing job numbers in the KA9Q queue and writing the job files. Called
// by QueueArticle. A full number range and every file failure raise
// UnexpectedError, which ends the run with error 0.
#include "news/queue_job.h"

#include <optional>

#include "app/failure.h"
#include "app/settings.h"
#include "app/text.h"
#include "app/text_file.h"
#include "platform/files.h"
#include "spool/find_file.h"

namespace {

constexpr const char* kJobFilePattern = "*.wrk";
// Job numbers are signed 16-bit; new jobs are 2 apart.
constexpr std::int16_t kHighestJobNumber = 32767;
constexpr int kJobNumberStep = 2;

struct HighestJob {
    std::int16_t number = 0;
    std::string path;   // the file that holds it; empty when the queue has none
};

// Set while a JobNumberMemo exists and the queue has been listed.
bool memoActive = false;
std::optional<HighestJob> memo;

HighestJob ListHighestJob() {
    const std::string queue = QueueDirectory();
    HighestJob highest;
    std::string name;
    // An empty job file counts like any other: the listing goes on past it,
    // so no existing job is missed and its number never given out again.
    for (std::int32_t size = FindFile(queue + kJobFilePattern, name); size >= 0;
         size = FindFile("", name)) {
        const double number = ParseNumber(name);
        if (!(number > highest.number)) continue;
        if (number >= kHighestJobNumber + 0.5) {
            RaiseUnexpected("queue job number out of range: " + queue + name);
        }
        highest.number = ToInteger(number);
        highest.path = queue + name;
    }
    return highest;
}

// The job file of that number that exists, or "" when the number is free.
std::string ExistingJobFile(const std::string& queue, std::int16_t number) {
    const std::string base = queue + FormatDecimal(number);
    for (const char* extension : {kEnvelopeExtension, kMessageExtension}) {
        if (FileExists(base + extension)) return base + extension;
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
    HighestJob highest = memo ? *memo : ListHighestJob();
    const std::string queue = QueueDirectory();
    int number = highest.number + kJobNumberStep;
    std::string reached = highest.path;
    // A ".txt" without its ".wrk", or a ".wrk" that the 8.3 listing cannot
    // see, still belongs to a job: never write over it.
    while (number <= kHighestJobNumber) {
        const std::string existing = ExistingJobFile(queue, static_cast<std::int16_t>(number));
        if (existing.empty()) break;
        reached = existing;
        number += kJobNumberStep;
    }
    if (number > kHighestJobNumber) {
        RaiseUnexpected("no queue job number left after " +
                        (reached.empty() ? queue : reached));
    }
    const auto jobNumber = static_cast<std::int16_t>(number);
    if (memoActive) memo = HighestJob{jobNumber, queue + FormatDecimal(jobNumber) + kEnvelopeExtension};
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
