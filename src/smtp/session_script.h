// Session scripts: spool files whose first line begins with "HELO ",
// replayed to the server command by command.
#pragma once

#include <string>
#include <vector>

#include "smtp/delivery_record.h"
#include "spool/spool_reader.h"

// The replay from after the script's first line. The record's result is
// the number of refused data blocks, or delivery::kFailed.
DeliveryRecord ReplaySessionScript(SpoolFile& spoolFile);
// The MAIL FROM and RCPT TO commands a session script sends to a willing
// server, as they stand in it, read from after its first line; the data
// block after each DATA is passed over.
std::vector<std::string> ScriptEnvelope(SpoolFile& spoolFile);
