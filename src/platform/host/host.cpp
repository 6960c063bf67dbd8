/*
 * Keeps the one Host the program shares, built on first use with its services unset.
 */
#include "platform/host/host.h"

Host& TheHost() {
    static Host host;
    return host;
}
