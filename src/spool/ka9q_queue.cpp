// Names in the KA9Q queue, built from the ka9q= root of the settings.
#include "spool/ka9q_queue.h"

#include "base/settings.h"
#include "platform/files.h"

namespace {

std::string QueueDirectoryItself() { return settings.ka9q + "\\" + kQueueDirectoryName; }

}  // namespace

std::string QueueDirectory() { return QueueDirectoryItself() + "\\"; }

void SyncQueueDirectory() { SyncDirectory(QueueDirectoryItself()); }
