// Whole lines from the pieces of the spool reader; see spool_lines.h.
#include "spool/spool_lines.h"

#include <cstdlib>

// The first piece goes straight into line: most lines are one piece, and
// line's room is used again from line to line.
WholeLine ReadWholeLine(SpoolFile& spoolFile, std::string& line, std::int64_t limit) {
    WholeLine whole;
    std::int16_t pieceLength = 0;
    ReadSpoolLine(spoolFile, line, pieceLength);
    whole.taken = std::abs(pieceLength);
    std::string piece;
    while (pieceLength <= 0 && !AtSpoolEnd(spoolFile) && whole.taken <= limit) {
        ReadSpoolLine(spoolFile, piece, pieceLength);
        line += piece;
        whole.taken += std::abs(pieceLength);
    }
    whole.ended = pieceLength > 0;
    return whole;
}

void SkipRestOfLine(SpoolFile& spoolFile) {
    std::string piece;
    std::int16_t pieceLength = 0;
    while (!AtSpoolEnd(spoolFile)) {
        ReadSpoolLine(spoolFile, piece, pieceLength);
        if (pieceLength > 0) return;
    }
}
