// One spool item to the server.
#pragma once

#include <functional>
#include <string>

#include "smtp/delivery_record.h"
#include "smtp/delivery_session.h"
#include "smtp/prepare_item.h"

// What the delivery of the item at path did, in the session of HELO mode:
// RSET, then every command waits for its reply.
DeliveryRecord DeliverMessage(const std::string& path);

// The item after the one being delivered, read up to its body (or passed
// over) and nothing of it shown yet; nullptr when there is none to offer.
// Asked at most once, just before the final ".".
using NextItemHook = std::function<PreparedItem*()>;

// The delivery of an item PrepareItem has read, in the session the opening
// left. With pipelining, next is asked for the following item, whose
// envelope then goes out with this item's "."; its replies are read by the
// delivery of that item, which must come next on the same session.
DeliveryRecord DeliverItem(const std::string& path, PreparedItem& item, DeliverySession& session,
                           const NextItemHook& next = {});
