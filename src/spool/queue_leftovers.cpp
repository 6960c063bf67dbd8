// What a killed run leaves in the KA9Q queue, cleared by the next run while
// it holds the run lock: its own unfinished temporary files and job locks,
// and envelope files whose message file is gone. File failures raise UnexpectedError.
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/locks.h"
#include "spool/ka9q_queue.h"

namespace {

// The ".wrk" names of the queue, as the host spells them.
std::vector<std::string> EnvelopeNames() {
    std::vector<std::string> names;
    DirectoryListing listing;
    if (!listing.Open(QueueDirectory())) return names;
    DirectoryEntry entry;
    const auto isEnvelope = [](const std::string& name) { return HasQueueExtension(name, kEnvelopeExtension); };
    while (listing.NextName(entry, isEnvelope)) {
        if (entry.regular) names.push_back(entry.name);
    }
    return names;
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

}  // namespace

void ClearQueueLeftovers() {
    RemoveStaleTemporaries(QueueDirectory());
    // A lock of a killed run would hold its job back for good.
    RemoveStaleLocks(QueueDirectory(), kLockExtension);
    for (const std::string& name : EnvelopeNames()) DeleteIfOrphan(QueueDirectory() + name);
}
