// Whole lines from the pieces of the spool reader; see spool_lines.h.
#include "spool/spool_lines.h"

#include <cstdlib>

WholeLine ReadWholeLine(SpoolFile& spoolFile, std::string& line, std::int64_t limit) {
    WholeLine whole;
    std::string piece;
    do {
        std::int16_t pieceLength = 0;
        ReadSpoolLine(spoolFile, piece, pieceLength);
        line += piece;
        whole.taken += std::abs(pieceLength);
        if (pieceLength > 0) {
            whole.ended = true;
            break;
        }
    } while (!AtSpoolEnd(spoolFile) && whole.taken <= limit);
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
