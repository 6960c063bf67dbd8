// Looking up a fatal error's row of the table.
#include "base/fatal_error.h"

namespace {

constexpr bool HasEntry(FatalError error) {
    for (const FatalErrorEntry& entry : kFatalErrors) {
        if (entry.error == error) return true;
    }
    return false;
}

static_assert(HasEntry(FatalError::kProgramError) && HasEntry(FatalError::kLinkError) &&
                  HasEntry(FatalError::kHeloRefused) && HasEntry(FatalError::kServerResponse) &&
                  HasEntry(FatalError::kServerDeferred) && HasEntry(FatalError::kAuthRefused) &&
                  HasEntry(FatalError::kMailtoSyntax),
              "every fatal error needs its row");

}   // namespace

// A value cast from outside the enumeration gets the row of error 0.
const FatalErrorEntry& FatalErrorEntryOf(FatalError error) {
    for (const FatalErrorEntry& entry : kFatalErrors) {
        if (entry.error == error) return entry;
    }
    return FatalErrorEntryOf(FatalError::kProgramError);
}
