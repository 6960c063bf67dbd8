// The blocks of a session script that a run delivered, and the script cut
// down to the rest, so that a run that delivered some of its blocks and
// not all never sends those again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "spool/spool_reader.h"

// Where the parts of a script stand in its file, noted by the replay. Its
// opening lines (the first line and the commands before the first MAIL,
// RCPT or command answered 354) stay in every cut: they make the file a
// script and set up the session. A transaction runs from there, or from
// the byte after the data block before it, up to and including its own
// closing ".".
struct ScriptLayout {
    struct Range {
        std::int64_t begin;
        std::int64_t end;   // the byte after the range
    };
    // The first byte of the transaction being played; -1 while the
    // opening lines are.
    std::int64_t transactionStart = -1;
    std::vector<Range> delivered;   // transactions whose data block the server took
};

// Replaces the script by its bytes without the delivered transactions: a
// file written beside it, synced and renamed over it. The script as it
// was is kept as NAME.bak (the extension replaced, so that no spool
// pattern matches it) unless a file of that name stands there already,
// from an earlier cut: the first original is never overwritten. Says on
// the screen what it did and returns that line for the log. A host
// failure (a full disk) raises HostFailure, and the script stays as it
// was.
std::string CutDeliveredBlocks(SpoolFile& spoolFile, const ScriptLayout& layout);
// The name of the kept original of a script ("spool\m0001.bak" for
// "spool\m0001.out").
std::string ScriptBackupPath(const std::string& scriptPath);
