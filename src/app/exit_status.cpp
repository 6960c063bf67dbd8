/*
 * Maps fatal error numbers to process exit statuses through one stateless switch.
 */
#include "app/exit_status.h"

int ExitStatusForFatalError(int number) {
    switch (number) {
        case 1: return exit_status::kLinkError;
        case 2: return exit_status::kHeloRefused;
        case 3: return exit_status::kServerResponse;
        case 4: return exit_status::kMailtoSyntax;
        // Error 0 lands here, as does any number outside 1 to 4.
        default: return exit_status::kProgramError;
    }
}
