// The KA9Q queue job as the gateway writes it: "sequence.seq", the envelope
// file (number + ".wrk") and the message file (number + ".txt") in the
// queue directory under the KA9Q root (the names are in spool/ka9q_queue.h),
// and the choice of the job number.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class LockFile;

struct QueueJob {
    std::int32_t jobNumber = 0;
    std::vector<std::string> envelope;   // mailto From, sender, recipients
    std::vector<std::string> message;    // header lines, empty line, body
};

// The number for a new job: 2 more than the highest number in use, 2 when
// there is none. In use are the numbers of the ".wrk", ".txt" and ".lck"
// regular files of the queue (empty ones included) and the number that
// "sequence.seq" holds, the last one a KA9Q station gave out; a number under
// whose job names any entry stands is passed over for the next one 2 above.
// A number that would pass kHighestJobNumber raises UnexpectedError naming
// the file that holds the highest number.
std::int32_t NextJobNumber();

// The number for a new job, with its ".lck" file taken in lock: the job is
// written under it, so that NOS neither sends a half-written job nor gives
// out its number. A lock that cannot be taken in many tries raises
// UnexpectedError.
std::int32_t LockNewJob(LockFile& lock);

// Writes the job's two files, each under a temporary name and made durable,
// and puts them in place at job.jobNumber without replacing anything: the
// ".wrk" file first, then the ".txt" file, which the spool loop looks for.
// Where another writer took one of the names meanwhile, the job goes to the
// next number 2 above instead, with lock moved to that number. "sequence.seq" is raised to the number, never
// lowered. Returns the number the job got. The caller syncs the queue
// directory before it relies on the names. A job whose files cannot be
// put in place is removed before the failure is raised: no half job stays.
std::int32_t WriteQueueJob(const QueueJob& job, LockFile& lock);

// Removes the ".txt" file of a job this run wrote, then its ".wrk" file;
// a file that is not there is no failure.
void RemoveQueueJob(std::int32_t jobNumber);
