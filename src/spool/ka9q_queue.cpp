// Names in the KA9Q queue, built from the ka9q= root of the settings.
#include "spool/ka9q_queue.h"

#include <cstring>

#include "base/settings.h"
#include "base/text.h"
#include "platform/files/files.h"

namespace {

// Queue paths are built from settings.ka9q at each call and nothing is kept, so a changed root
// shows in the next name. The directory comes in two forms: without a trailing separator for
// syncing, and with one as the prefix that JobFileName puts before number and extension. The other
// functions work on names alone: they swap a job's extension or turn a name back into its number.
std::string QueueDirectoryItself() { return InDirectory(settings.ka9q, kQueueDirectoryName); }

}   // namespace

std::string QueueDirectory() { return InDirectory(QueueDirectoryItself(), ""); }

void SyncQueueDirectory() { SyncDirectory(QueueDirectoryItself()); }

std::string JobFileName(std::int32_t number, const char* extension) {
    return QueueDirectory() + FormatDecimal(number) + extension;
}

bool HasQueueExtension(const std::string& name, const char* extension) {
    const std::size_t length = std::strlen(extension);
    // This also keeps the subtraction below from wrapping around.
    if (name.size() <= length) return false;
    const std::size_t at = name.size() - length;
    for (std::size_t i = 0; i < length; ++i) {
        // Only the name is lowered, so the extension passed in must be lower case already.
        if (ToLowerAscii(name[at + i]) != extension[i]) return false;
    }
    return true;
}

// Only the last component is looked at, so periods in the directories above
// the job (c:\nos.2, /home/u/nos.d) do not matter.
std::string JobFileBeside(const std::string& jobPath, const char* extension) {
    const std::size_t lastSeparator = jobPath.find_last_of("\\/");
    const std::size_t nameStart = lastSeparator == std::string::npos ? 0 : lastSeparator + 1;
    // Starting at nameStart, "c:\nos.2\mqueue\12.txt" is cut after "12". With no "." in the name,
    // substr takes the whole path and the extension is simply appended.
    const std::size_t dot = jobPath.find('.', nameStart);
    return jobPath.substr(0, dot) + extension;
}

std::string EnvelopeFileName(const std::string& jobPath) {
    return JobFileBeside(jobPath, kEnvelopeExtension);
}

std::string LockFileName(const std::string& jobPath) {
    return JobFileBeside(jobPath, kLockExtension);
}

std::int32_t PlainJobNumber(const std::string& name) {
    constexpr std::size_t kExtensionLength = 4;   // ".wrk", ".txt", ".lck"
    if (!HasQueueExtension(name, kEnvelopeExtension) &&
        !HasQueueExtension(name, kMessageExtension) && !HasQueueExtension(name, kLockExtension)) {
        return -1;
    }
    const std::size_t digits = name.size() - kExtensionLength;
    if (name[0] == '0') return -1;
    std::int64_t number = 0;
    for (std::size_t i = 0; i < digits; ++i) {
        if (!IsDigit(name[i])) return -1;
        number = number * 10 + (name[i] - '0');
        // Checking after each digit keeps the value small: "100000000.wrk" is turned away at its
        // ninth digit, and no length of name can overflow.
        if (number > kHighestJobNumber) return -1;
    }
    return static_cast<std::int32_t>(number);
}
