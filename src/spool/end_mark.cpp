// The DOS end mark rule; see end_mark.h.
#include "spool/end_mark.h"

namespace {

bool MayFollowEndMark(char byte) {
    return byte == '\r' || byte == '\n' || byte == ' ' || byte == '\t' || byte == '\0' ||
           byte == kEndOfFileMark;
}

}   // namespace

bool EndMarkRule::EndsAt(InputFile& file, std::int64_t after) {
    if (after <= textAhead_) return false;
    const std::int64_t position = file.Position();
    file.Seek(after);
    // Stays true if nothing follows, so a Ctrl-Z as the last byte is the mark.
    bool onlyMarks = true;
    char byte = 0;
    while (onlyMarks && file.Read(&byte, 1) == 1) onlyMarks = MayFollowEndMark(byte);
    // The position is one past the text byte; with text at offset 12, later calls with `after` up
    // to 12 return without reading.
    if (!onlyMarks) textAhead_ = file.Position() - 1;
    file.Seek(position);
    return onlyMarks;
}
