// Placeholders until the real host services land.
#include "platform/real_host.h"
#include "platform/serial_port.h"
#include "app/failure.h"

void InstallRealHost() {}
std::unique_ptr<SerialPort> MakeSerialPort(const std::string&, int) { RaiseUnexpected("no link service yet"); }
void SetLinkLostHandler(LinkLostHandler) {}
void ReportLinkLost(const std::string& reason) { RaiseUnexpected(reason); }
