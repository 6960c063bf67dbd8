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

// The chunk is looked at where the file's buffer holds it: what a chunk
// would carry besides the bytes read (blanks, NULs behind a short read)
// never reaches the piece.
void ReadSpoolLine(SpoolFile& spoolFile, std::string& piece, std::int16_t& pieceLength) {
    const char* chunk = nullptr;
    const std::size_t got = spoolFile.file.Peek(&chunk, kSpoolChunkSize);
    // A short read sets the end indication; a full one clears it.
    spoolFile.endIndication = got < kSpoolChunkSize;

    const void* lineFeed = std::memchr(chunk, kLineFeed, got);
    if (lineFeed == nullptr) {
        spoolFile.file.Seek(spoolFile.file.Position() + static_cast<std::int64_t>(got));
        pieceLength = static_cast<std::int16_t>(-static_cast<int>(got));
        piece.clear();
        piece.append(chunk, got);
        return;
    }
    const std::size_t taken = static_cast<const char*>(lineFeed) - chunk + 1;
    // Reposition to the byte after the LF, which clears the end indication
    // even when that LF was the last byte of the file.
    spoolFile.file.Seek(spoolFile.file.Position() + static_cast<std::int64_t>(taken));
    spoolFile.endIndication = false;
    // Only a CR directly before the LF, inside this chunk, belongs to the
    // line end.
    const std::size_t cut = taken > 1 && chunk[taken - 2] == kCarriageReturn ? 2 : 1;
    pieceLength = static_cast<std::int16_t>(taken);
    piece.clear();
    piece.append(chunk, taken - cut);
}

std::string ReadSpoolLine(SpoolFile& spoolFile, std::int16_t& pieceLength) {
    std::string piece;
    ReadSpoolLine(spoolFile, piece, pieceLength);
    return piece;
}

bool AtSpoolEnd(const SpoolFile& spoolFile) { return spoolFile.endIndication; }
