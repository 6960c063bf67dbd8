// Placeholder until delivery lands.
#include "smtp/outgoing_message.h"
#include "app/failure.h"
std::int16_t DeliverMessage(const std::string&) { RaiseUnexpected("no delivery yet"); }
