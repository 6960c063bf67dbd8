// PrepareItem: a spool item read up to its body before anything is sent,
// so that an item that cannot be sent as it is is found with nothing on the
// wire, and the listing shows what a run would send. Called by the delivery
// and by the listing; a file that cannot be opened or read becomes a
// reason here, never a failure. A fault of the program goes on to main.
#include "smtp/prepare_item.h"

#include <cstdint>
#include <string>

#include "base/failure.h"
#include "base/settings.h"
#include "base/text.h"
#include "smtp/header_scan.h"
#include "smtp/queue_job_envelope.h"
#include "smtp/smtp_texts.h"
#include "spool/spool_lines.h"

namespace {

// A queue job: the envelope from its ".wrk" file, read and closed before
// the text is opened.
void PrepareQueueJob(const std::string& path, PreparedItem& item) {
    item.kind = ItemKind::kQueueJob;
    if (!ReadQueueJobEnvelope(path, item.message)) {
        item.passOverReason = item.message.unsendable;
        return;
    }
    item.spoolFile.emplace(path);
}

// A plain spool file: its first line is a marker line, never sent; one
// that begins with "HELO " makes the file a session script, otherwise the
// header gives the envelope.
void PrepareSpoolFile(const std::string& path, PreparedItem& item) {
    item.spoolFile.emplace(path);
    std::int16_t pieceLength = 0;
    const bool script =
        StartsWith(ReadSpoolLine(*item.spoolFile, pieceLength), smtp_text::kScriptMarker);
    // The whole first line is passed over, however long it is: the rest of
    // a long one is no command of a script nor a line of a header.
    if (pieceLength <= 0) SkipRestOfLine(*item.spoolFile);
    if (script) {
        item.kind = ItemKind::kSessionScript;
        return;
    }
    if (!ScanMessageHeaders(*item.spoolFile, item.message))
        item.passOverReason = item.message.unsendable;
}

}   // namespace

void PrepareItem(const std::string& path, PreparedItem& item) {
    try {
        if (!settings.ka9q.empty()) {
            PrepareQueueJob(path, item);
        } else {
            PrepareSpoolFile(path, item);
        }
    } catch (const HostFailure& error) {
        item.passOverReason = error.what();
    }
    // An item passed over holds no file open.
    if (!item.passOverReason.empty()) item.spoolFile.reset();
}
