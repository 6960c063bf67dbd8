// A spool item's file as the spool loop sees it before sending it and
// again before deleting it: whether a writer may still be at work on it,
// whether it changed while it was sent, and whether this run could delete
// it at all.
#pragma once

#include <cstdint>
#include <string>

#include "platform/files/file_inspection.h"

// A file modified less than this long ago may still be in the hands of
// the program writing it (a mail reader, a script).
constexpr std::int64_t kSettleSeconds = 2;

// Why an item is passed over or kept; built from the constant, so the
// notice never gives another figure than the one applied.
inline std::string BeingWrittenReason() {
    return "being written (changed less than " + std::to_string(kSettleSeconds) + " seconds ago)";
}
constexpr const char* kCannotDeleteReason = "this run could not delete it: ";
constexpr const char* kChangedWhileSentReason = "it changed while it was sent";

struct ItemFile {
    std::string hostPath;   // the file the facts are of
    FileFacts facts;
};

// false when nothing stands at the path (gone meanwhile).
bool LookAtItemFile(const std::string& systemPath, ItemFile& file);
// Modified less than kSettleSeconds before the wall clock's now. A time up
// to kSettleSeconds ahead of the clock counts too (a file server whose
// clock runs a little ahead); one further ahead is a wrong clock, not a
// writer, and would hold the item back for good.
bool BeingWritten(const ItemFile& file);
// The file at the path looked at is no longer the one it was: another
// file, or another size or modification time. A file gone meanwhile is
// not "changed": the delete after it tells.
bool ChangedSince(const ItemFile& before, const std::string& systemPath);
// Why this run could not delete the item's file, or the ".wrk" file at
// envelopePath (a queue job's; empty for a plain item) that goes with it,
// once it is sent; empty when it could. A missing ".wrk" file is left to
// the delivery to tell.
std::string WhyUndeletable(const ItemFile& file, const std::string& envelopePath);
