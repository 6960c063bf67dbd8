// Entry point: --help and --version, the command tail, the real host, and
// the one place where an unexpected failure is caught and shown as error 0.
#include <iostream>
#include <string>

#include "base/failure.h"
#include "app/help.h"
#include "app/run.h"
#include "console/error_screen.h"
#include "platform/host.h"
#include "platform/real_host.h"

int main(int argc, char** argv) {
    if (argc == 2) {
        const std::string argument = argv[1];
        if (argument == "--help" || argument == "-h" || argument == "/?") {
            std::cout << UsageText();
            return 0;
        }
        if (argument == "--version") {
            std::cout << "spoolsend " << SPOOLSEND_VERSION << "\n";
            return 0;
        }
    }
    // The command tail as DOS would hold it: the arguments joined by blanks.
    std::string tail;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) tail += ' ';
        tail += argv[i];
    }
    InstallRealHost();
    int status = 0;
    try {
        status = RunSpoolsend(tail);
    } catch (const UnexpectedError& error) {
        OnUnexpectedError(error.what());
    } catch (const std::exception& error) {
        OnUnexpectedError(error.what());
    }
    TheHost().process->EndProcess(status);
}
