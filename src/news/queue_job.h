// The KA9Q queue job as the gateway writes it: "sequence.seq", the envelope
// file (number + ".wrk") and the message file (number + ".txt") in the
// queue directory under the KA9Q root (the names are in spool/ka9q_queue.h),
// and the choice of the job number.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/files/files.h"

// The new job's contents; its number is the batch's choice (AddQueueJob).
struct QueueJob {
    std::vector<std::string> envelope;   // mailto From, sender, recipients
    std::vector<std::string> message;    // header lines, empty line, body
};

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

// The numbers in use, from one listing of the queue: the numbers of the
// ".wrk", ".txt" and ".lck" regular files (empty ones included) and the
// number that "sequence.seq" holds, the last one a KA9Q station gave out.
QueueNumbers ListNumbersInUse();

// The number for a new job: 2 more than the highest number in use, 2 when
// there is none; a number under whose job names any entry stands is passed
// over for the next one 2 above. It is marked taken in numbers. A number
// that would pass kHighestJobNumber raises HostFailure naming the file
// that holds the highest number.
std::int32_t TakeJobNumber(QueueNumbers& numbers);

// A job written under temporary names, not yet synced or in place.
struct PendingJob {
    std::int32_t number = 0;             // where it goes; moved on when another writer took it
    std::vector<std::string> envelope;   // to write the ".wrk" again at another number
    std::uint64_t messageDigest = 0;     // of the ".txt" file's bytes (MessageDigest)
    std::unique_ptr<OutputFile> envelopeFile;
    std::unique_ptr<OutputFile> messageFile;
};

// The jobs of one group scan, made durable and put in place together: the
// queue is listed once when the batch starts, and the numbers taken since
// are kept in numbers. A job that another program writes meanwhile is safe
// all the same, since no file of the batch ever replaces a name.
struct QueueBatch {
    QueueNumbers numbers;
    std::vector<PendingJob> jobs;
    // Called when a job's number has moved on, before any of its files
    // stands under the new number (a record of the batch must follow).
    std::function<void(const QueueBatch&)> numberMoved;
};

// A digest of the message file's bytes, so that a later run can tell the
// batch's own message from another writer's file under the same number.
std::uint64_t MessageDigest(const std::vector<std::string>& messageLines);
// Whether job `number` has a ".txt" file whose bytes have the digest.
bool MessageInPlace(std::int32_t number, std::uint64_t digest);

QueueBatch StartQueueBatch();
// Takes the job's number and writes its two files under temporary names.
void AddQueueJob(QueueBatch& batch, const QueueJob& job);
// Syncs the batch's files with one sync of the file system, raises
// "sequence.seq" to the highest number of the batch (never lowers it), and
// puts each job in place without replacing anything, under its ".lck": the
// ".wrk" file first, then the ".txt" file, which the spool loop looks for.
// Where another program took the lock or a name meanwhile, the job goes to
// the next free number instead. Last, one sync of the queue directory makes
// the names durable. Returns the numbers the jobs got, in order. On a
// failure the batch's jobs already placed are removed, the last first,
// before it is raised: no half job stays, those still there are always the
// first ones of the batch, and the caller's pointer must not move.
std::vector<std::int32_t> PlaceQueueJobs(QueueBatch& batch);

// Removes the ".txt" file of a job this run wrote, then its ".wrk" file;
// a file that is not there is no failure.
void RemoveQueueJob(std::int32_t jobNumber);
// Removes the jobs of a batch (numbers in the batch's order), the last
// first, so that those still there at any moment are the first ones of the
// batch, as its record expects.
void RemoveBatchJobs(const std::vector<std::int32_t>& jobs);
