// System paths to host paths. The system builds paths with "\"
// ("spool\M0001.OUT"); they are mapped to "/" here, and a component that
// does not exist with the exact case is matched case-insensitively (trees
// copied from DOS are often upper case).
#pragma once

#include <string>

// The host path for a system path, resolving each existing component
// case-insensitively; components that do not exist are kept as given.
std::string HostPath(const std::string& systemPath);
// The host path with the case as given, which HostPath looks at first: an
// operation tries it at once and asks HostPath only when nothing stands
// there (NothingThere), so the common case costs one call instead of a
// look and a call.
std::string ExactHostPath(const std::string& systemPath);
bool NothingThere(int error);

// Whether a host file name, put into a system path after its directory,
// names that very file again. One that holds a "\" does not: the mapping
// reads it as a separator, so "m\a.out" in the spool would stand for
// spool/m/a.out, another file. Such a name is never opened or deleted.
bool NameStandsForItself(const std::string& hostName);
