// One spool item to the server.
#pragma once

#include <string>

#include "smtp/delivery_record.h"

// What the delivery of the item at path did.
DeliveryRecord DeliverMessage(const std::string& path);
