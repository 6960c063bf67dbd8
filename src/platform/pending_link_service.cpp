// Placeholder until the link services land.
#include "platform/serial_port.h"
#include "app/failure.h"
std::unique_ptr<SerialPort> MakeSerialPort(const std::string&, int) { RaiseUnexpected("no link service yet"); }
void SetLinkLostHandler(LinkLostHandler) {}
void ReportLinkLost(const std::string& reason) { RaiseUnexpected(reason); }
