// The envelope of a KA9Q queue job, read from its ".wrk" file.
#pragma once

#include <string>

#include "smtp/outgoing_message.h"

// false: the job cannot be sent as it is, message.unsendable says why (the
// ".wrk" file has fewer than two lines, names no recipient, one that is
// no address, or more than kMaxRecipients). A ".wrk" file that cannot be
// read raises HostFailure.
bool ReadQueueJobEnvelope(const std::string& path, OutgoingMessage& message);
