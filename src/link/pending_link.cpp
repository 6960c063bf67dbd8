// Placeholder until the link lands.
#include "link/exchange.h"
#include "link/link_driver.h"
#include "app/failure.h"
// Setters hand back their argument and leave linkState untouched, while sending or receiving a
// line raises instead of returning.
LinkState linkState;
std::int16_t SetLinkInterrupt(std::int16_t number) { return number; }
std::uint16_t LinkSetTimeout(std::uint16_t ticks) { return ticks; }
std::int16_t SendLine(const std::string&) { RaiseUnexpected("no link yet"); }
std::int16_t ReceiveReply(std::string&) { RaiseUnexpected("no link yet"); }
// 0 passes neither IsAcceptedCode nor IsTransientCode, and line keeps its text.
std::int16_t ReplyCode(std::string&) { return 0; }
void QuitSession() {}
