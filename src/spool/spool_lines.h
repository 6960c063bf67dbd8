// Pieces of a spool file for the header scan, the body transfer and the
// script replay: those of ReadSpoolLine, except that a line of exactly 255
// bytes before its CR LF comes back whole. The reader cuts such a line into
// a 256-byte piece ending in the CR and an empty piece for the LF; sent as
// they stand, the server would receive CR CR LF and the line a stray CR
// (or, where every piece is sent as a line, an extra empty line).
#pragma once

#include <cstdint>
#include <string>

#include "spool/spool_reader.h"

// pieceLength as ReadSpoolLine reports it, the bytes taken from the file:
// 257 for a joined line. AtSpoolEnd keeps its meaning.
std::string ReadSpoolPiece(SpoolFile& spoolFile, std::int16_t& pieceLength);
// The same into text, whose room is used again.
void ReadSpoolPiece(SpoolFile& spoolFile, std::string& text, std::int16_t& pieceLength);
