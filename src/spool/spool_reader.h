// The binary line reader for spool files: pieces of at most 256 bytes, each
// with the number of bytes it took from the file and whether it ended a line.
// CR LF, LF alone and CR alone each end a line; the line end is never part
// of a piece. A Ctrl-Z with text after it is a byte of the piece.
#pragma once

#include <cstdint>
#include <string>

#include "platform/files/files.h"
#include "spool/end_mark.h"

constexpr std::size_t kSpoolChunkSize = 256;

// A DOS end mark (end_mark.h) ends the file where it stands: neither it nor
// what follows it is ever part of a piece.
struct SpoolFile {
    explicit SpoolFile(const std::string& systemPath) : file(systemPath) {}
    InputFile file;
    bool endIndication = false;   // set by a short read, cleared by a seek
    std::int64_t textEnd = -1;    // where an end mark was found; -1 none yet
    EndMarkRule endMark;
};

// > 0: the piece ended a line (bytes taken, line end included: 257 for 255
// bytes of text and a CR LF whose CR is the chunk's last byte);
// <= 0: it did not (minus the bytes taken).
std::string ReadSpoolLine(SpoolFile& spoolFile, std::int16_t& pieceLength);
// The same into piece, whose room is used again: a loop over the lines of a
// file allocates nothing per line.
void ReadSpoolLine(SpoolFile& spoolFile, std::string& piece, std::int16_t& pieceLength);
bool AtSpoolEnd(const SpoolFile& spoolFile);
