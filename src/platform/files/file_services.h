// Deleting files, finding one, making a directory's changes durable, and
// probing whether a directory can be changed. Every failure raises
// HostFailure with the path and the reason.
#pragma once

#include <string>

#include "platform/files/directory_listing.h"

void DeleteFile(const std::string& systemPath);
// Deletes exactly the host file an InputFile opened (its hostPath()), never
// another spelling of the name: a file gone meanwhile is a failure, raised
// with systemPath and the reason.
void DeleteOpenedFile(const std::string& hostPath, const std::string& systemPath);
// Makes renames and new files in the directory durable.
void SyncDirectory(const std::string& systemDirectory);
// SyncDirectory for a host path ("." for the working directory), for the
// file layer's own files: false with errno set, nothing raised.
bool SyncHostDirectory(const std::string& hostDirectory);
// Makes the data of every file written so far on the file system that holds
// the directory durable, in one call however many files there are
// (syncfs(2)): a batch of files is synced at the price of one.
void SyncFileSystemOf(const std::string& systemDirectory);

// Whether a directory can be listed and a file created in it (and deleted,
// where the file system has no unnamed files), found by doing it; a named
// probe file gets a name no 8.3 pattern matches. fault is the step that failed and
// the host's reason ("cannot create a file: Read-only file system").
enum class DirectoryAccess { kMissing, kChangeable, kUnchangeable };
DirectoryAccess ProbeDirectory(const std::string& systemDirectory, std::string& fault);

// The regular file (or link to one) at the path, with its name as the host
// spells it and its size; false when there is none.
bool FindRegularFile(const std::string& systemPath, DirectoryEntry& entry);

// What stands at the path when it is neither a regular file (nor a link to
// one) nor nothing: "a FIFO", "a device", "a directory", "a socket"; empty
// for a regular file or nothing at all.
std::string NonRegularKind(const std::string& systemPath);
// "<kind>, not a regular file": the reason given for such a file.
std::string NotRegularReason(const std::string& kind);
