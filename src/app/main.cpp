// Entry point: the options, the real host, and the one place where an
// unexpected failure is caught and shown as error 0.
#include <iostream>
#include <string>

#include "app/command_line.h"
#include "app/help.h"
#include "app/list_spool.h"
#include "app/run.h"
#include "app/server_info.h"
#include "base/failure.h"
#include "base/fatal_error.h"
#include "console/console.h"
#include "console/error_screen.h"
#include "platform/host/host.h"
#include "platform/host/real_host.h"

int main(int argc, char** argv) {
    const CommandLine commandLine = ParseCommandLine(argc, argv);
    if (commandLine.help) {
        std::cout << UsageText();
        return 0;
    }
    if (commandLine.version) {
        std::cout << "spoolsend " << SPOOLSEND_VERSION << "\n";
        return 0;
    }
    // An argument that starts with "-" and is no option is a mistyped
    // option, not a configuration file named "-Q".
    if (!commandLine.unknownOption.empty()) {
        const std::string usage = UsageText();
        std::cerr << "spoolsend: no such option: " << commandLine.unknownOption << "\n"
                  << usage.substr(0, usage.find('\n') + 1);
        return exit_status::kUsage;
    }
    // A listing is what the user asked to see: never held back.
    InstallRealHost(commandLine.quiet && !commandLine.list ? HostMode::kQuiet
                                                           : HostMode::kAttended);
    SetRowRedraw(RedrawCurrentRow);
    int status = 0;
    try {
        // A listing is no run: it ends without an exit line, the terminal
        // restored on the way out.
        if (commandLine.list) return ListSpool(commandLine.tail);
        status = commandLine.serverInfo ? ShowServerInfo(commandLine.tail)
                                        : RunSpoolsend(commandLine.tail);
    } catch (const ConfigurationError& error) {
        OnConfigurationError(error.what());
    } catch (const UnexpectedError& error) {
        OnUnexpectedError(error.what());
    } catch (const std::exception& error) {
        OnUnexpectedError(error.what());
    }
    TheHost().process->EndProcess(status);
}
