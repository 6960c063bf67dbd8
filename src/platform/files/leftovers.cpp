// The table of files to remove when an ending signal arrives. A slot is
// filled before it is marked used and marked free before it is reused, so
// the handler only ever reads whole paths.
#include "platform/files/leftovers.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <vector>

#include "base/text.h"
#include "platform/files/directory_listing.h"
#include "platform/files/host_path.h"
#include "platform/host/host_error.h"

namespace {

// A run holds a few such files at once: the temporary being written and one
// or two job locks. The temporaries of a batch of jobs that do not fit go
// to the numbered slots below.
constexpr int kLeftoverSlots = 16;

struct LeftoverSlot {
    volatile std::sig_atomic_t used = 0;
    char path[PATH_MAX] = {};
};

LeftoverSlot slots[kLeftoverSlots];

// The directories of numbered temporaries beyond the table: the gateway
// writes into the queue and nothing else in batches.
constexpr int kNumberedSlots = 4;

struct NumberedSlot {
    volatile std::sig_atomic_t used = 0;
    char prefix[PATH_MAX] = {};
    volatile unsigned long lowest = 0;
    volatile unsigned long highest = 0;
};

NumberedSlot numberedSlots[kNumberedSlots];

void RemoveNumberedTemporaries() {
    constexpr const char* kSuffix = ".tmp";
    char path[PATH_MAX + 32];
    for (NumberedSlot& slot : numberedSlots) {
        if (slot.used == 0) continue;
        const std::size_t length = std::strlen(slot.prefix);
        std::memcpy(path, slot.prefix, length);
        for (unsigned long number = slot.lowest; number <= slot.highest; ++number) {
            char* end = AppendDecimal(path + length, number);
            std::memcpy(end, kSuffix, std::strlen(kSuffix) + 1);
            unlink(path);
        }
        slot.used = 0;
    }
}

}   // namespace

int RememberLeftover(const std::string& hostPath) {
    if (hostPath.size() >= PATH_MAX) return -1;
    for (int i = 0; i < kLeftoverSlots; ++i) {
        if (slots[i].used != 0) continue;
        std::memcpy(slots[i].path, hostPath.c_str(), hostPath.size() + 1);
        slots[i].used = 1;
        return i;
    }
    return -1;
}

void ForgetLeftover(int slot) {
    if (slot >= 0 && slot < kLeftoverSlots) slots[slot].used = 0;
}

void RememberNumberedTemporary(const std::string& prefix, unsigned long number) {
    if (prefix.size() >= PATH_MAX) return;
    EndingSignalsHeld held;
    for (NumberedSlot& slot : numberedSlots) {
        if (slot.used != 0 && prefix == slot.prefix) {
            if (number < slot.lowest) slot.lowest = number;
            if (number > slot.highest) slot.highest = number;
            return;
        }
    }
    for (NumberedSlot& slot : numberedSlots) {
        if (slot.used != 0) continue;
        std::memcpy(slot.prefix, prefix.c_str(), prefix.size() + 1);
        slot.lowest = number;
        slot.highest = number;
        slot.used = 1;
        return;
    }
}

void RemoveLeftovers() {
    for (LeftoverSlot& slot : slots) {
        if (slot.used == 0) continue;
        unlink(slot.path);
        slot.used = 0;
    }
    RemoveNumberedTemporaries();
}

void DeleteStaleFiles(const std::string& systemDirectory,
                      const std::function<bool(const std::string& name)>& accept,
                      const std::function<bool(const std::string& hostPath)>& confirm) {
    DirectoryListing listing;
    if (!listing.Open(systemDirectory)) return;
    DirectoryEntry entry;
    std::vector<std::string> names;
    while (listing.NextName(entry, accept)) {
        if (entry.regular) names.push_back(entry.name);
    }
    listing.Close();
    const std::string hostDirectory = HostPath(systemDirectory);
    for (const std::string& name : names) {
        const std::string path = hostDirectory + "/" + name;
        if (!confirm(path)) continue;
        if (unlink(path.c_str()) != 0 && !NothingThere(errno))
            RaiseHostError("cannot delete", path);
    }
}
