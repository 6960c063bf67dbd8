// The directory search: existence tests with sizes, and enumeration of the
// spool, the queue and the job files, one match per call. There is one
// search in progress: a call with a pattern abandons the one before it.
#pragma once

#include <cstdint>
#include <string>

constexpr std::size_t kSearchBufferSize = 128;

// pattern not empty: a new search; empty: the next match. Returns the size
// of the match, or -1 when nothing (more) matches.
std::int32_t FindFile(const std::string& pattern, std::string& name);

// The search answers a pattern of kSearchBufferSize characters or more with
// -1, which would read as nothing there: an empty spool or queue, a missing
// pointer file. A caller that must not take it so checks first; this raises
// HostFailure("<what> name too long to be searched: <shown>").
void RequireSearchable(const std::string& pattern, const std::string& what,
                       const std::string& shown);
