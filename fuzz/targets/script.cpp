// ReplaySessionScript over an arbitrary script against arbitrary replies.
// The input is the script (its first line, the "HELO " line, is read before
// the replay as the delivery does), a line "--", and the server's bytes. The
// replay stops, sends only CR LF lines, never more lines than the script
// holds, and ends with the data link error once the replies run out or with
// a result a script can have: delivered, refused, deferred or failed, never
// delivered with a refused block.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/fatal_error.h"
#include "smtp/delivery_record.h"
#include "smtp/session_script.h"
#include "spool/spool_lines.h"
#include "spool/spool_reader.h"
#include "support/fuzz_host.h"
#include "support/smtp_model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string parts[2];
    SplitInput(data, size, 2, parts);
    FuzzWorld& world = ResetFuzzWorld();
    WriteFuzzFile("spool/M0001.OUT", parts[0]);
    world.serial.received = parts[1];
    DeliveryRecord record;
    record.result = -2;
    const int status = RunGuarded([&] {
        SpoolFile spoolFile("spool\\M0001.OUT");
        std::int16_t pieceLength = 0;
        ReadSpoolLine(spoolFile, pieceLength);
        if (pieceLength <= 0) SkipRestOfLine(spoolFile);
        record = ReplaySessionScript(spoolFile);
    });
    const std::int16_t result = record.result;
    const std::string& sent = world.serial.sent;
    FuzzCheck(status == -1 || status == exit_status::kLinkError,
              "the replay ended other than by returning or with the data link error", sent);
    if (status == -1) {
        FuzzCheck(result == delivery::kDelivered || result == delivery::kRefused ||
                      result == delivery::kDeferred || result == delivery::kFailed,
                  "a replay result no script has");
        FuzzCheck(record.refusedBlocks == 0 || result != delivery::kDelivered,
                  "delivered with refused blocks");
    }
    FuzzCheck(EveryLfAfterCr(sent), "an LF on the wire without its CR", sent);
    bool complete = false;
    const std::vector<std::string> lines = WireLines(sent, complete);
    FuzzCheck(complete, "bytes after the last CR LF", sent);
    // Each line the script holds goes out at most once, whole or (the last
    // one, which the file ends inside a data block) cut where the pieces
    // read before the end stop.
    const std::string text = ModelBeforeEndMark(parts[0]);
    const std::size_t scriptLines =
        1 + static_cast<std::size_t>(std::count_if(text.begin(), text.end(),
                                                   [](char c) { return c == '\r' || c == '\n'; }));
    FuzzCheck(lines.size() <= scriptLines, "more lines sent than the script holds", sent);
    return 0;
}
