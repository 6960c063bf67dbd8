// ReadSpoolLine: spool messages read in binary mode, one piece of at most
// 256 bytes per call, with the bytes it took from the file and whether it
// ended a line. The open file carries all the state. A read error of the
// host raises UnexpectedError in the file layer.
#include "spool/spool_reader.h"

#include <cstring>

namespace {

constexpr char kLineFeed = '\n';
constexpr char kCarriageReturn = '\r';

}  // namespace

std::string ReadSpoolLine(SpoolFile& spoolFile, std::int16_t& pieceLength) {
    char chunk[kSpoolChunkSize];
    std::memset(chunk, ' ', sizeof chunk);
    const std::int64_t start = spoolFile.file.Position();
    const std::size_t got = spoolFile.file.Read(chunk, sizeof chunk);
    // A short read sets the end indication and leaves NULs behind the bytes
    // read; a full one clears it.
    spoolFile.endIndication = got < sizeof chunk;
    std::memset(chunk + got, '\0', sizeof chunk - got);

    const void* lineFeed = std::memchr(chunk, kLineFeed, got);
    if (lineFeed == nullptr) {
        pieceLength = static_cast<std::int16_t>(-static_cast<int>(got));
        return std::string(chunk, got);
    }
    const std::size_t taken = static_cast<const char*>(lineFeed) - chunk + 1;
    // Reposition to the byte after the LF, which clears the end indication
    // even when that LF was the last byte of the file.
    spoolFile.file.Seek(start + static_cast<std::int64_t>(taken));
    spoolFile.endIndication = false;
    // Only a CR directly before the LF, inside this chunk, belongs to the
    // line end.
    const std::size_t cut = taken > 1 && chunk[taken - 2] == kCarriageReturn ? 2 : 1;
    pieceLength = static_cast<std::int16_t>(taken);
    return std::string(chunk, taken - cut);
}

bool AtSpoolEnd(const SpoolFile& spoolFile) { return spoolFile.endIndication; }
