// ReplaySessionScript over an arbitrary script against arbitrary replies.
// The input is the script (its first line, the "HELO " line, is read before
// the replay as the delivery does), a line "--", and the server's bytes. The
// replay stops, sends only CR LF lines of at most 256 bytes, never more lines
// than the script holds, and ends with a result of -1 or more or with the
// data link error once the replies run out.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/fatal_error.h"
#include "smtp/session_script.h"
#include "spool/spool_reader.h"
#include "support/fuzz_host.h"
#include "support/smtp_model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string parts[2];
    SplitInput(data, size, 2, parts);
    FuzzWorld& world = ResetFuzzWorld();
    WriteFuzzFile("spool/M0001.OUT", parts[0]);
    world.serial.received = parts[1];
    std::int16_t result = -2;
    const int status = RunGuarded([&] {
        SpoolFile spoolFile("spool\\M0001.OUT");
        std::int16_t pieceLength = 0;
        ReadSpoolLine(spoolFile, pieceLength);
        result = ReplaySessionScript(spoolFile).result;
    });
    const std::string& sent = world.serial.sent;
    FuzzCheck(status == -1 || status == exit_status::kLinkError,
              "the replay ended other than by returning or with the data link error", sent);
    if (status == -1) FuzzCheck(result >= -1, "replay result below -1");
    FuzzCheck(EveryLfAfterCr(sent), "an LF on the wire without its CR", sent);
    bool complete = false;
    const std::vector<std::string> lines = WireLines(sent, complete);
    FuzzCheck(complete, "bytes after the last CR LF", sent);
    const std::size_t pieces = ModelPieces(parts[0]).size();
    FuzzCheck(lines.size() <= pieces, "more lines sent than the script holds", sent);
    for (const std::string& line : lines) {
        FuzzCheck(line.size() <= 256, "a script line longer than a piece", line);
    }
    return 0;
}
