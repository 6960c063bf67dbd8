// Putting a finished file under its name only where no entry stands, so a
// file that another program put there is never replaced. The real form is
// picked by the file layer itself; a test installs a double in the host to
// put something under the name first, as another writer would meanwhile.
#pragma once

#include <string>

struct FilePlacement {
    virtual ~FilePlacement() = default;
    // Gives the file at fromHostPath the name toHostPath in the same
    // directory. 0 when done, otherwise the host's error number: EEXIST
    // when an entry already stands under the name; the file then keeps its
    // old name.
    virtual int PlaceWithoutReplacing(const std::string& fromHostPath,
                                      const std::string& toHostPath) = 0;
};

// The host's own placement: a rename that refuses to replace, or where the
// file system has none, a hard link and the old name's removal.
int PlaceFileWithoutReplacing(const std::string& fromHostPath, const std::string& toHostPath);
