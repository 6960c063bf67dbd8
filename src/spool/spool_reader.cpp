// ReadSpoolLine: spool messages read in binary mode, one piece of at most
// 256 bytes per call, with the bytes it took from the file and whether it
// ended a line. CR LF, LF alone and CR alone each end a line, so no CR ever
// stands inside a piece. The open file carries all the state. A read error
// of the host raises HostFailure in the file layer.
#include "spool/spool_reader.h"

#include <cstring>

namespace {

constexpr char kLineFeed = '\n';
constexpr char kCarriageReturn = '\r';

// The first CR or LF among count bytes, or nullptr. Most lines end in CR LF
// or LF: the search for the CR stops at the line end, and the LF is looked
// for only in the bytes before it.
const char* FindLineEnd(const char* bytes, std::size_t count) {
    const char* cr = static_cast<const char*>(std::memchr(bytes, kCarriageReturn, count));
    const std::size_t beforeCr = cr == nullptr ? count : static_cast<std::size_t>(cr - bytes);
    const char* lf = static_cast<const char*>(std::memchr(bytes, kLineFeed, beforeCr));
    return lf != nullptr ? lf : cr;
}

}   // namespace

// The chunk is looked at where the file's buffer holds it: what a chunk
// would carry besides the bytes read never reaches the piece. One byte more
// than the chunk is looked at, so that the LF of a CR LF whose CR is the
// chunk's last byte is taken with it.
void ReadSpoolLine(SpoolFile& spoolFile, std::string& piece, std::int16_t& pieceLength) {
    const char* chunk = nullptr;
    const std::size_t held = spoolFile.file.Peek(&chunk, kSpoolChunkSize + 1);
    const std::size_t got = held < kSpoolChunkSize ? held : kSpoolChunkSize;
    // A short read sets the end indication; a full one clears it.
    spoolFile.endIndication = got < kSpoolChunkSize;

    const char* lineEnd = FindLineEnd(chunk, got);
    if (lineEnd == nullptr) {
        spoolFile.file.Seek(spoolFile.file.Position() + static_cast<std::int64_t>(got));
        pieceLength = static_cast<std::int16_t>(-static_cast<int>(got));
        piece.assign(chunk, got);
        return;
    }
    const std::size_t text = static_cast<std::size_t>(lineEnd - chunk);
    std::size_t taken = text + 1;
    if (*lineEnd == kCarriageReturn && taken < held && chunk[taken] == kLineFeed) ++taken;
    // Reposition to the byte after the line end, which clears the end
    // indication even when that was the last byte of the file.
    spoolFile.file.Seek(spoolFile.file.Position() + static_cast<std::int64_t>(taken));
    spoolFile.endIndication = false;
    pieceLength = static_cast<std::int16_t>(taken);
    piece.assign(chunk, text);
}

std::string ReadSpoolLine(SpoolFile& spoolFile, std::int16_t& pieceLength) {
    std::string piece;
    ReadSpoolLine(spoolFile, piece, pieceLength);
    return piece;
}

bool AtSpoolEnd(const SpoolFile& spoolFile) { return spoolFile.endIndication; }
