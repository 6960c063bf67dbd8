// What the run does when the serial-port service finds the link gone (it
// could not be opened, or the server closed it while the program waited):
// one line giving the reason, then the data link error.
#include "link/link_lost.h"

#include "console/console.h"
#include "console/error_screen.h"
#include "console/run_log.h"

void OnLinkLost(const std::string& reason) {
    if (CurrentColumn() > 1) PrintLine();   // the reason gets a row of its own
    PrintLine(reason);
    NoteEndCause(reason);
    ShowFatalError(FatalError::kLinkError);
}
