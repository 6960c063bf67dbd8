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
    std::int16_t jobNumber = 0;
    std::vector<std::string> envelope;   // mailto From, sender, recipients
    std::vector<std::string> message;    // header lines, empty line, body
};

// The number for a new job: 2 more than the highest number among the names
// of the ".wrk" files (empty ones included), 2 when there is none; a number
// whose ".wrk", ".txt" or ".lck" file exists is passed over for the next
// even one.
// A number that would pass 32767, or a job file name whose number does not
// fit 16 bits, raises UnexpectedError naming the file.
std::int16_t NextJobNumber();

// The number for a new job, with its ".lck" file taken in lock: the job is
// written under it, so that NOS neither sends a half-written job nor gives
// out its number. A lock that cannot be taken in many tries raises
// UnexpectedError.
std::int16_t LockNewJob(LockFile& lock);

// Writes the three files, each under a temporary name, made durable and then
// renamed into place; the ".txt" file, which the spool loop looks for, last.
// The caller syncs the queue directory before it relies on the names. When
// the ".txt" file cannot be written, the ".wrk" file already in place is
// removed before the failure is raised: no half job is left.
void WriteQueueJob(const QueueJob& job);

// Removes the ".txt" file of a job this run wrote, then its ".wrk" file;
// a file that is not there is no failure.
void RemoveQueueJob(std::int16_t jobNumber);
