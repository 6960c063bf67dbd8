// What a killed run leaves in the KA9Q queue, cleared by the next run while
// it holds the run lock: its own unfinished temporary files and job locks,
// the empty names a killed placement took under them, and envelope files
// whose message file is gone. File failures raise HostFailure.
#include "spool/queue_leftovers.h"

#include <set>
#include <string>
#include <vector>

#include "base/text.h"
#include "platform/files/files.h"
#include "platform/files/locks.h"
#include "spool/ka9q_queue.h"

namespace {

// A job's name up to its first ".", in lower case: "12.TXT" and "12.wrk"
// belong to one job.
std::string JobBase(const std::string& name) {
    return ToLowerAscii(name.substr(0, name.find('.')));
}

// The ".wrk" names of the queue, as the host spells it, that have neither a
// ".txt" nor a ".lck" beside them: one listing, so that a queue of
// thousands of whole jobs costs no file operation per job.
std::vector<std::string> LoneEnvelopeNames() {
    std::vector<std::string> envelopes;
    std::set<std::string> accompanied;
    DirectoryListing listing;
    if (!listing.Open(QueueDirectory())) return envelopes;
    DirectoryEntry entry;
    const auto isJobFile = [](const std::string& name) {
        return HasQueueExtension(name, kEnvelopeExtension) ||
               HasQueueExtension(name, kMessageExtension) ||
               HasQueueExtension(name, kLockExtension);
    };
    while (listing.NextName(entry, isJobFile)) {
        // Built into a path, such a name would stand for another file.
        if (!NameStandsForItself(entry.name)) continue;
        if (HasQueueExtension(entry.name, kEnvelopeExtension)) {
            if (entry.regular) envelopes.push_back(entry.name);
        } else if (entry.regular || HasQueueExtension(entry.name, kLockExtension)) {
            // Any entry takes a lock's name; only a file is a message.
            accompanied.insert(JobBase(entry.name));
        }
    }
    listing.Close();
    std::vector<std::string> lone;
    for (const std::string& name : envelopes) {
        if (accompanied.count(JobBase(name)) == 0) lone.push_back(name);
    }
    return lone;
}

// The job's own lock is taken first: a program that writes the job (its
// ".txt" first, as NOS does, or its ".wrk" first, as the gateway does)
// holds it, and once it is released the job is whole. Only then does a
// missing ".txt" mean the job's message was deleted already.
void DeleteIfOrphan(const std::string& envelopePath) {
    LockFile lock;
    if (!lock.Take(LockFileName(envelopePath))) return;
    DirectoryEntry entry;
    if (FindRegularFile(JobFileBeside(envelopePath, kMessageExtension), entry)) return;
    DeleteFile(envelopePath);
}

// Under a stale lock of this program: on a file system without renames
// that refuse to replace and without hard links, the gateway takes a job's
// name with an empty file of its own and renames the finished file over it
// (PlaceFileWithoutReplacing). An empty ".txt" or ".wrk" beside the lock is
// that name taken by a run killed in between; it holds nothing to mail and
// goes, the ".txt" first, so the job is never seen without its message. An
// envelope left alone so goes with the lone ones below.
void DeleteEmptyReservations(const std::string& lockName) {
    for (const char* extension : {kMessageExtension, kEnvelopeExtension}) {
        const std::string path = JobFileBeside(QueueDirectory() + lockName, extension);
        DirectoryEntry entry;
        if (FindRegularFile(path, entry) && entry.size == 0) DeleteFile(path);
    }
}

}   // namespace

void ClearQueueLeftovers() {
    RemoveStaleTemporaries(QueueDirectory());
    // A lock of a killed run would hold its job back for good.
    RemoveStaleLocks(QueueDirectory(), kLockExtension, DeleteEmptyReservations);
    for (const std::string& name : LoneEnvelopeNames()) DeleteIfOrphan(QueueDirectory() + name);
}
