#include "smtp/delivery_session.h"

#include "base/settings.h"

DeliverySession DeliverySessionOf(const SessionInfo& info) {
    DeliverySession session;
    if (!info.ehlo) return session;
    const Capabilities& offered = info.capabilities;
    session.pipelining = offered.pipelining && settings.pipelining;
    session.eightBitMime = offered.eightBitMime;
    session.declareSize = offered.size;
    session.sizeLimit = offered.sizeLimit;
    session.enhancedStatusCodes = offered.enhancedStatusCodes;
    return session;
}
