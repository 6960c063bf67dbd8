// The binary line reader for spool files: pieces of at most 256 bytes, each
// with the number of bytes it took from the file and whether it ended a line.
// CR LF, LF alone and CR alone each end a line; the line end is never part
// of a piece.
#pragma once

#include <cstdint>
#include <string>

#include "platform/files/files.h"

constexpr std::size_t kSpoolChunkSize = 256;

struct SpoolFile {
    explicit SpoolFile(const std::string& systemPath) : file(systemPath) {}
    InputFile file;
    bool endIndication = false;   // set by a short read, cleared by a seek
};

// > 0: the piece ended a line (bytes taken, line end included: 257 for 255
// bytes of text and a CR LF whose CR is the chunk's last byte);
// <= 0: it did not (minus the bytes taken).
std::string ReadSpoolLine(SpoolFile& spoolFile, std::int16_t& pieceLength);
// The same into piece, whose room is used again: a loop over the lines of a
// file allocates nothing per line.
void ReadSpoolLine(SpoolFile& spoolFile, std::string& piece, std::int16_t& pieceLength);
bool AtSpoolEnd(const SpoolFile& spoolFile);
