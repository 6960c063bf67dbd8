// The keys of the session with a submission server: TLS, EHLO and AUTH.
// None set keeps the HELO-only dialogue in the clear.
#pragma once

#include <string>

#include "base/settings.h"

// "$tls=" to "$auth_plaintext=", after "$link=" (the TLS name defaults to a
// tcp: link's host). A value of no known form, and settings that cannot go
// together (credentials in the clear, a user without a secret, a TLS name
// missing for an exec: or serial: link, a CA file that cannot be read), are
// configuration errors naming the key, before anything is opened.
void ReadSessionSettings();

// The words the keys take, as the listing and the log name them.
const char* TlsModeName(Settings::TlsMode mode);
const char* AuthMechanismName(Settings::AuthMechanism mechanism);
