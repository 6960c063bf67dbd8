// The header of a plain spool message: its envelope and the lines to send.
#pragma once

#include "smtp/outgoing_message.h"
#include "spool/spool_reader.h"

// true: ready, spoolFile at the first byte of the body; false: the message
// cannot be sent as it is, and message.unsendable says why.
bool ScanMessageHeaders(SpoolFile& spoolFile, OutgoingMessage& message);
