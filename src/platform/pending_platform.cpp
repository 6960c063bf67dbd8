// Placeholder until the real host services land.
#include "platform/real_host.h"
void InstallRealHost() {}
