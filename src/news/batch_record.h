// The record of a group's batch of queue jobs, kept in the group directory
// while the batch's jobs are put into the queue and until the group pointer
// has passed their articles. Written and synced before the first job is
// placed, it tells a later run what a run killed in between (SIGKILL, a
// power loss) had done, so that run neither loses an article nor queues one
// twice.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct BatchRecord {
    std::int32_t pointerBefore = 0;   // the group pointer while the batch is placed
    std::int32_t pointerAfter = 0;    // where it goes once the batch stands
    struct Job {
        std::int32_t article = 0;
        std::int32_t number = 0;   // its number in the queue
        std::uint64_t messageDigest = 0;
    };
    std::vector<Job> jobs;   // in the order they are placed
};

// Writes the record (replacing an older one) and makes it durable, its
// name included, before it returns.
void WriteBatchRecord(const std::string& groupDirectory, const BatchRecord& record);
// false when the group has no record; one that does not read as a record
// raises HostFailure naming it.
bool ReadBatchRecord(const std::string& groupDirectory, BatchRecord& record);
// Removes the record; none there is no failure.
void RemoveBatchRecord(const std::string& groupDirectory);

// The last article the group's jobs in the queue stand for, by a record
// whose batch did not finish: the jobs are placed in order and taken back
// the last first, so those in place are the first ones of the batch and
// the pointer goes to the article of the last one in place (past the
// batch's trailing empty articles when it is the batch's last job). A job
// counts as in place when its message file holds the batch's very bytes.
std::int32_t LastArticleInQueue(const BatchRecord& record);
