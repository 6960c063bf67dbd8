// ReadSpoolLine: spool messages read in binary mode, one piece of at most
// 256 bytes per call, with the bytes it took from the file and whether it
// ended a line. CR LF, LF alone and CR alone each end a line, so no CR ever
// stands inside a piece. The open file carries all the state. A read error
// of the host raises HostFailure in the file layer.
#include "spool/spool_reader.h"

#include <algorithm>
#include <cstdint>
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

// How many bytes from the position on lie before the end mark: all of
// them (SIZE_MAX) when none is in the next chunk or was found before. A
// Ctrl-Z that is text is looked past once (the rule remembers where text
// follows), so a file of many costs no more than one read ahead each. The
// look ahead moves the file's buffer: the chunk is peeked at anew each time.
std::size_t BytesBeforeEndMark(SpoolFile& spoolFile) {
    const std::int64_t position = spoolFile.file.Position();
    if (spoolFile.textEnd >= 0) {
        return spoolFile.textEnd <= position
                   ? 0
                   : static_cast<std::size_t>(spoolFile.textEnd - position);
    }
    for (std::size_t from = 0;;) {
        const char* bytes = nullptr;
        const std::size_t looked =
            std::min(spoolFile.file.Peek(&bytes, kSpoolChunkSize), kSpoolChunkSize);
        if (from >= looked) return SIZE_MAX;
        const void* mark = std::memchr(bytes + from, kEndOfFileMark, looked - from);
        if (mark == nullptr) return SIZE_MAX;
        const std::size_t offset = static_cast<std::size_t>(static_cast<const char*>(mark) - bytes);
        const std::int64_t at = position + static_cast<std::int64_t>(offset);
        if (spoolFile.endMark.EndsAt(spoolFile.file, at + 1)) {
            spoolFile.textEnd = at;
            return offset;
        }
        from = offset + 1;
    }
}

}   // namespace

// The chunk is looked at where the file's buffer holds it: what a chunk
// would carry besides the bytes read never reaches the piece. One byte more
// than the chunk is looked at, so that the LF of a CR LF whose CR is the
// chunk's last byte is taken with it.
void ReadSpoolLine(SpoolFile& spoolFile, std::string& piece, std::int16_t& pieceLength) {
    const std::size_t beforeEndMark = BytesBeforeEndMark(spoolFile);
    const char* chunk = nullptr;
    const std::size_t held =
        std::min(spoolFile.file.Peek(&chunk, kSpoolChunkSize + 1), beforeEndMark);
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
