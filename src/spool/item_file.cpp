// The looks at a spool item's file that decide whether it is sent now and
// deleted after.
#include "spool/item_file.h"

#include <cstdint>
#include <string>

namespace {

// A spool item is looked at before sending, and those stored facts feed every later check.
// BeingWritten and WhyUndeletable read them as they are, while ChangedSince takes fresh ones to
// compare.
constexpr std::int64_t kNsPerSecond = 1000000000;

}   // namespace

bool LookAtItemFile(const std::string& systemPath, ItemFile& file) {
    return InspectFile(systemPath, file.hostPath, file.facts);
}

bool BeingWritten(const ItemFile& file) {
    const std::int64_t settle = kSettleSeconds * kNsPerSecond;
    // A file changed 1.5 seconds ago has age 1500000000, inside the settle time of 2000000000; at
    // exactly 2 seconds it counts as settled.
    const std::int64_t age = WallClockNs() - file.facts.modifiedNs;
    return age > -settle && age < settle;
}

bool ChangedSince(const ItemFile& before, const std::string& systemPath) {
    FileFacts now;
    if (!InspectHostFile(before.hostPath, systemPath, now)) return false;
    return now.device != before.facts.device || now.inode != before.facts.inode ||
           now.size != before.facts.size || now.modifiedNs != before.facts.modifiedNs;
}

std::string WhyUndeletable(const ItemFile& file, const std::string& envelopePath) {
    if (!file.facts.undeletableBecause.empty()) return file.facts.undeletableBecause;
    ItemFile envelope;
    if (envelopePath.empty() || !LookAtItemFile(envelopePath, envelope)) return "";
    if (envelope.facts.undeletableBecause.empty()) return "";
    const std::string& host = envelope.hostPath;
    // Without a "/" rfind gives npos, and npos + 1 wraps to 0, so the whole name stays.
    return host.substr(host.rfind('/') + 1) + ": " + envelope.facts.undeletableBecause;
}
