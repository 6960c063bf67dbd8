// spoolsend --serverinfo: what the server of the configuration offers.
#pragma once

#include <string>

// Opens the session as a run opens it (TLS and AUTH included), shows the
// greeting, the capabilities, the TLS session and the certificate, the
// AUTH mechanisms and the SIZE limit, then sends QUIT. Reads no spool,
// takes no lock, sends no mail and changes no file. Returns 0; a session
// that cannot be opened ends the process with the status a run would.
int ShowServerInfo(const std::string& commandTail);
