/*
 * Keeps the single Host that callers share, built on the first call with null services.
 */
#include "platform/host.h"

Host& TheHost() {
    static Host host;
    return host;
}
