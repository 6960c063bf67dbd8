// The spool line reader with the 255-byte line joined again; see the header.
#include "spool/spool_lines.h"

namespace {

constexpr auto kFullPiece = static_cast<std::int16_t>(kSpoolChunkSize);
constexpr std::int16_t kLoneLineFeed = 1;   // the piece of an LF alone

// A full piece that ended inside a line, its last byte a CR: the LF that
// makes that CR a line end may be the first byte of the next piece.
bool EndsInSplitLineEnd(const std::string& text, std::int16_t pieceLength) {
    return pieceLength == -kFullPiece && !text.empty() && text.back() == '\r';
}

}  // namespace

void ReadSpoolPiece(SpoolFile& spoolFile, std::string& text, std::int16_t& pieceLength) {
    ReadSpoolLine(spoolFile, text, pieceLength);
    if (!EndsInSplitLineEnd(text, pieceLength)) return;
    const std::int64_t afterPiece = spoolFile.file.Position();
    std::int16_t nextLength = 0;
    std::string next;
    ReadSpoolLine(spoolFile, next, nextLength);
    if (nextLength == kLoneLineFeed) {
        text.pop_back();
        pieceLength = static_cast<std::int16_t>(kFullPiece + 1);
        return;
    }
    // Not a line end: back to where the full piece left the file, which is
    // also the state its read left (a full read clears the end indication).
    spoolFile.file.Seek(afterPiece);
    spoolFile.endIndication = false;
}

std::string ReadSpoolPiece(SpoolFile& spoolFile, std::int16_t& pieceLength) {
    std::string text;
    ReadSpoolPiece(spoolFile, text, pieceLength);
    return text;
}
