// What the fuzz targets compare the program against: a willing SMTP server
// that answers every command, the pieces a spool file is cut into, and the
// wire form a message body must take (CR LF line ends, dot-stuffing).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/fuzz_host.h"

// Answers on the link like a server that accepts everything: 354 to DATA,
// then 250 once the data ends with "." alone on a line; 221 to QUIT; 250 to
// every other command.
void AttachWillingServer(FuzzSerialPort& serial);

struct ModelPiece {
    std::string text;
    std::int16_t pieceLength;   // as ReadSpoolLine reports it
};

// The pieces of at most 256 bytes that reading bytes from `offset` on gives:
// up to and including the first LF of each 256-byte chunk, the CR directly
// before that LF cut off with it. With joinSplitLineEnds, a full piece that
// ends in a CR and the lone LF after it come back as one piece of 257 bytes
// without that CR, as the delivery reads them.
std::vector<ModelPiece> ModelPieces(const std::string& bytes, std::size_t offset = 0,
                                    bool joinSplitLineEnds = false);

// The body as it must appear between DATA's reply and the final ".": every
// line of the file (the CR of a CR LF end removed) with a "." put in front
// when it begins with one and after every bare CR followed by one, then
// CR LF; a last line without a line end gets one too.
std::string ModelWireBody(const std::string& body);

// The bytes sent split at CR LF; `complete` is false when bytes follow the
// last CR LF.
std::vector<std::string> WireLines(const std::string& sent, bool& complete);

// The lines of a text file: NUL dropped, everything from the first Ctrl-Z
// on ignored, and CR LF, CR or LF each ending a line.
std::vector<std::string> ModelTextLines(const std::string& bytes);
// The same for an article: a Ctrl-Z ends the text only where nothing but
// line ends, blanks, NUL and Ctrl-Z bytes follow it.
std::vector<std::string> ModelArticleLines(const std::string& bytes);

// Whether a period that begins a data line, or follows a bare CR in it, is
// doubled: some servers take a bare CR for a line end.
bool StuffedAfterEveryLineStart(const std::string& line);
// Every LF on the wire belongs to a CR LF.
bool EveryLfAfterCr(const std::string& sent);
