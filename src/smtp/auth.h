// AUTH (RFC 4954) with $auth_user= and the run's secret, by the mechanism
// $auth= names: PLAIN and LOGIN (RFC 4616 and the old LOGIN form) with a
// password, XOAUTH2 and OAUTHBEARER (RFC 7628) with an OAuth token. The
// screen shows every command, but never the credentials in any encoding:
// "AUTH PLAIN (credentials hidden)", and "(hidden)" for a LOGIN answer.
#pragma once

#include <string>

#include "base/settings.h"
#include "smtp/capabilities.h"

// The mechanism to use, upper case as sent: the one asked for where the
// server offers it; for auto PLAIN, else LOGIN. Empty when none fits.
std::string ChooseMechanism(Settings::AuthMechanism wanted, const Capabilities& offered);

// Authenticates the session and returns the mechanism used. Only over TLS,
// or in the clear with $auth_plaintext=on. The run ends on anything but
// 235: no AUTH offered, or not the mechanism asked for (fatal error 3,
// 76); a 4xx (75); a 5xx, the credentials refused (77, permission
// denied); no reply or another one (76). Each after a reason line; there is
// no second try within the run.
std::string Authenticate(const Capabilities& offered, bool overTls);
