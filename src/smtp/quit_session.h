// The end of a session that did not fail: QUIT, then the server's last
// words echoed to the screen for a moment. The reply is not judged.
#pragma once

void QuitSession();
