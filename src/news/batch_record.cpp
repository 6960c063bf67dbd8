// The batch record: a text file of this program's own in the group
// directory, under a name no article, no 8.3 pattern and no temporary file
// of this program ever has. Its lines:
//   "spoolsend batch"
//   "<pointer before> <pointer after>"
//   "<article> <job number> <message digest, 16 hex digits>", one a job
#include "news/batch_record.h"

#include <charconv>
#include <cstdio>

#include "base/failure.h"
#include "base/text.h"
#include "news/queue_job.h"
#include "platform/files/files.h"
#include "spool/text_file.h"

namespace {

constexpr const char* kRecordFileName = ".spoolsend.batch";
constexpr const char* kRecordHeading = "spoolsend batch";
constexpr char kBlank = ' ';

std::string RecordPath(const std::string& groupDirectory) {
    return InDirectory(groupDirectory, kRecordFileName);
}

std::string Hex(std::uint64_t value) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

// The fields of a line, split at single blanks, each a whole number in the
// base given; false for anything else.
template <typename Number>
bool ReadField(const std::string& line, std::size_t& at, Number& value, int base = 10) {
    const std::size_t end = line.find(kBlank, at);
    const std::size_t stop = end == std::string::npos ? line.size() : end;
    const auto [last, error] = std::from_chars(line.data() + at, line.data() + stop, value, base);
    if (error != std::errc() || last != line.data() + stop || stop == at) return false;
    at = end == std::string::npos ? line.size() : end + 1;
    return true;
}

}   // namespace

void WriteBatchRecord(const std::string& groupDirectory, const BatchRecord& record) {
    TextFileWriter file(RecordPath(groupDirectory));
    file.WriteLine(kRecordHeading);
    file.WriteLine(std::to_string(record.pointerBefore) + kBlank +
                   std::to_string(record.pointerAfter));
    for (const BatchRecord::Job& job : record.jobs) {
        file.WriteLine(std::to_string(job.article) + kBlank + std::to_string(job.number) + kBlank +
                       Hex(job.messageDigest));
    }
    file.Commit(true);
    SyncDirectory(groupDirectory);
}

bool ReadBatchRecord(const std::string& groupDirectory, BatchRecord& record) {
    const std::string path = RecordPath(groupDirectory);
    DirectoryEntry entry;
    if (!FindRegularFile(path, entry)) return false;
    TextFileReader file(path);
    const auto unreadable = [&] { RaiseHostFailure("batch record cannot be read: " + path); };
    if (file.AtEnd() || file.ReadLine() != kRecordHeading || file.AtEnd()) unreadable();
    record = BatchRecord{};
    std::string line = file.ReadLine();
    std::size_t at = 0;
    if (!ReadField(line, at, record.pointerBefore) || !ReadField(line, at, record.pointerAfter) ||
        at != line.size()) {
        unreadable();
    }
    while (!file.AtEnd()) {
        line = file.ReadLine();
        at = 0;
        BatchRecord::Job job;
        if (!ReadField(line, at, job.article) || !ReadField(line, at, job.number) ||
            !ReadField(line, at, job.messageDigest, 16) || at != line.size()) {
            unreadable();
        }
        record.jobs.push_back(job);
    }
    return true;
}

void RemoveBatchRecord(const std::string& groupDirectory) {
    const std::string path = RecordPath(groupDirectory);
    DirectoryEntry entry;
    if (FindRegularFile(path, entry)) DeleteFile(path);
}

std::int32_t LastArticleInQueue(const BatchRecord& record) {
    for (std::size_t i = record.jobs.size(); i > 0; --i) {
        const BatchRecord::Job& job = record.jobs[i - 1];
        if (MessageInPlace(job.number, job.messageDigest)) {
            return i == record.jobs.size() ? record.pointerAfter : job.article;
        }
    }
    return record.pointerBefore;
}
