// EHLO (RFC 5321, 4.1.1.1): the command, its reply judged, and the
// capabilities read from it.
#pragma once

#include <string>

#include "smtp/capabilities.h"
#include "smtp/smtp_reply.h"

// The domain EHLO names: the HELO domain, else the domain of the sender
// address (a numeric one is bracketed already, the address-literal form
// EHLO takes), else "localhost". EHLO needs a domain even where HELO is
// switched off.
std::string EhloDomain();

// Shows EHLO and sends it, then reads and shows the whole reply. A 250 or
// 251 fills `capabilities` and gives true; 500 and 502 (a server that knows
// no EHLO) give false. Any other reply ends the run: one that is no reply,
// or a 4xx, with fatal error 3; any other refusal with the HELO check.
bool ExchangeEhlo(const std::string& domain, Capabilities& capabilities);

// The end of a run whose HELO or EHLO the server refused: a reply that is
// none, or a 4xx, says nothing about the domain and gives fatal error 3
// (or the later-try error); any other refusal fails the HELO check.
[[noreturn]] void EndRefusedHello(const ServerReply& reply);
