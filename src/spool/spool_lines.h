// Whole lines of a spool file, for the readers that look at a line as a
// whole (the header scan, the marker line before it): the pieces of
// ReadSpoolLine joined up to the line end. The 256-byte piece is a unit of
// reading, never a line break.
#pragma once

#include <cstdint>
#include <string>

#include "spool/spool_reader.h"

struct WholeLine {
    std::int64_t taken = 0;   // bytes taken from the file, line end included
    bool ended = false;       // a line end ended it; false: the end of the file
};

// Puts the text of the rest of the current line in line. Stops early,
// inside the line, once more than limit bytes have been taken, so that a
// line without end never has to be held whole.
WholeLine ReadWholeLine(SpoolFile& spoolFile, std::string& line, std::int64_t limit);
// Passes over the rest of the current line, holding one piece at a time.
void SkipRestOfLine(SpoolFile& spoolFile);
