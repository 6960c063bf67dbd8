// The opening of the SMTP session, before the first item: the server's
// greeting is shown, then HELO is sent unless it is switched off, and every
// line read after it is shown. A HELO reply other than 250 ends the run
// with the HELO check; a link failure ends it inside the exchange.
#include "base/fatal_error.h"
#include "base/settings.h"
#include "console/console.h"
#include "console/error_screen.h"
#include "link/exchange.h"
#include "link/smtp_protocol.h"
#include "smtp/outgoing_message.h"
#include "smtp/smtp_reply.h"

namespace {

// The greeting's code is not judged.
void ShowGreeting() {
    const ServerReply greeting = ReadGreeting();
    ShowCursor();
    ShowReply(greeting);
}

// Further 220 lines of the greeting and continuation lines are read and
// shown before the code of the last line is judged.
void ExchangeHelo() {
    SendLine(HeloCommand(settings.heloDomain));
    const ServerReply reply = ReadHeloReply();
    if (reply.code != kAccepted) ShowFatalError(FatalError::kHeloRefused);
}

}  // namespace

void OpenSession() {
    ShowGreeting();
    if (!settings.heloDomain.empty()) ExchangeHelo();
}
