// Names in the KA9Q queue, built from the ka9q= root of the settings.
#include "spool/ka9q_queue.h"

#include <cstring>

#include "base/settings.h"
#include "base/text.h"
#include "platform/files.h"

namespace {

std::string QueueDirectoryItself() { return settings.ka9q + "\\" + kQueueDirectoryName; }

}  // namespace

std::string QueueDirectory() { return QueueDirectoryItself() + "\\"; }

void SyncQueueDirectory() { SyncDirectory(QueueDirectoryItself()); }

std::string JobFileName(std::int16_t number, const char* extension) {
    return QueueDirectory() + FormatDecimal(number) + extension;
}

bool HasQueueExtension(const std::string& name, const char* extension) {
    const std::size_t length = std::strlen(extension);
    if (name.size() <= length) return false;
    const std::size_t at = name.size() - length;
    for (std::size_t i = 0; i < length; ++i) {
        if (ToLowerAscii(name[at + i]) != extension[i]) return false;
    }
    return true;
}

// Only the last component is looked at, so periods in the directories above
// the job (c:\nos.2, /home/u/nos.d) do not matter.
std::string JobFileBeside(const std::string& jobPath, const char* extension) {
    const std::size_t lastSeparator = jobPath.find_last_of("\\/");
    const std::size_t nameStart = lastSeparator == std::string::npos ? 0 : lastSeparator + 1;
    const std::size_t dot = jobPath.find('.', nameStart);
    return jobPath.substr(0, dot) + extension;
}

std::string EnvelopeFileName(const std::string& jobPath) {
    return JobFileBeside(jobPath, kEnvelopeExtension);
}

std::string LockFileName(const std::string& jobPath) { return JobFileBeside(jobPath, kLockExtension); }
