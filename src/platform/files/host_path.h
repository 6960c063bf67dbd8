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
// The directory that holds a host path: "." for a bare name, "/" for an
// entry of the root.
std::string HostDirectoryOf(const std::string& hostPath);

// How the name of a file about to be made is found in its directory.
// kAnySpelling: as HostPath finds it, so a file that stands there in
// another spelling ("7.LCK") is the one met. kShownFree: the caller's own
// listing of the directory has just shown nothing under the name in any
// spelling, so the name is used as given and only the directories above it
// are resolved; a writer that came after the listing meets the exclusive
// create or the placement without replacing that the caller then makes.
enum class NewName { kAnySpelling, kShownFree };
// The host path for a file about to be made at systemPath.
std::string NewFileHostPath(const std::string& systemPath, NewName name);

// The look HostPath makes at each path and spelling it tries: whether an
// entry of any type stands there (a link is not followed). The real form is
// picked by the file layer itself; a test installs a double in the host to
// count the looks.
struct EntryLookup {
    virtual ~EntryLookup() = default;
    virtual bool EntryExists(const std::string& hostPath) = 0;
};
// The host's own: lstat(2).
bool EntryExistsOnHost(const std::string& hostPath);

// Whether a host file name, put into a system path after its directory,
// names that very file again. One that holds a "\" does not: the mapping
// reads it as a separator, so "m\a.out" in the spool would stand for
// spool/m/a.out, another file. Such a name is never opened or deleted.
bool NameStandsForItself(const std::string& hostName);
