// The layout of a KA9Q NOS mail queue: the "mqueue" directory under the
// KA9Q root, the job files named by the job number (number + ".txt" holds
// the message, number + ".wrk" the envelope, number + ".lck" the lock that
// the program working on the job holds) and "sequence.seq", which holds the
// number of the job written last, in decimal. The spool loop, the envelope reader and
// the news gateway all take the queue's names from here.
#pragma once

#include <cstdint>
#include <string>

constexpr const char* kQueueDirectoryName = "mqueue";
constexpr const char* kSequenceFileName = "sequence.seq";
// Extensions in lower case, as jobs are written; a name is matched in
// either case. Each pattern finds the files of its extension.
constexpr const char* kMessageExtension = ".txt";
constexpr const char* kMessagePattern = "*.txt";
constexpr const char* kEnvelopeExtension = ".wrk";
constexpr const char* kEnvelopePattern = "*.wrk";
// NOS creates it with O_EXCL before it writes or sends the job and removes
// it afterwards; so does this program.
constexpr const char* kLockExtension = ".lck";
constexpr const char* kLockPattern = "*.lck";

// Job numbers go up to the highest of eight digits, as KA9Q NOS numbers
// them: "99999999.wrk" still fits an 8.3 name. New jobs are 2 apart.
constexpr std::int32_t kHighestJobNumber = 99999999;
constexpr int kJobNumberStep = 2;

// The queue directory of the configured KA9Q root, with a trailing "\":
// the prefix of every queue file's name.
std::string QueueDirectory();

// Makes the names of the files put into the queue durable.
void SyncQueueDirectory();

// The queue file of job `number` with the extension (".wrk").
std::string JobFileName(std::int32_t number, const char* extension);

// The number of a job file name in plain decimal (no sign, no leading zero)
// followed by one of the extensions (either case), as JobFileName writes
// them; -1 for every other name, and for one past kHighestJobNumber.
std::int32_t PlainJobNumber(const std::string& name);

// Whether a file name ends in one of the extensions above, letters in
// either case, with at least one character before it.
bool HasQueueExtension(const std::string& name, const char* extension);

// The file of the same job with another extension: the job file's own name
// up to its first "." and the extension, in the same directory (periods
// above it do not count).
std::string JobFileBeside(const std::string& jobPath, const char* extension);
// The ".wrk" file of a queue job.
std::string EnvelopeFileName(const std::string& jobPath);
// The ".lck" file of a queue job.
std::string LockFileName(const std::string& jobPath);
