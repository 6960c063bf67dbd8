// Placeholder until the screen set-up lands.
#include "console/screen.h"
void SetupScreen() {}
