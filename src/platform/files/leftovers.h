// The files a run has made and must not leave behind when a signal ends it:
// unfinished temporary files and the lock files it holds. Their host paths
// sit in a fixed table that the ending-signal handler can walk with
// async-signal-safe calls alone; internal to src/platform.
#pragma once

#include <functional>
#include <string>

#include "platform/host/ending_signals.h"

// A fresh temporary name in the directory of hostPath, of the kind that
// RemoveStaleTemporaries clears: ".spoolsend.<pid>.<count>.tmp".
std::string TemporaryPathBeside(const std::string& hostPath);

// Deletes the regular files of the directory whose name `accept` takes and
// whose host path `confirm` takes too; a file gone meanwhile is no failure.
// For the leftovers of killed runs, under the run lock.
void DeleteStaleFiles(const std::string& systemDirectory,
                      const std::function<bool(const std::string& name)>& accept,
                      const std::function<bool(const std::string& hostPath)>& confirm);

// The slot that remembers hostPath, or -1 when the table is full (the file
// is then only removed on the ordinary ways out).
int RememberLeftover(const std::string& hostPath);
void ForgetLeftover(int slot);
// For a temporary file that found the table full (a batch of jobs makes
// thousands): its path is prefix + number + ".tmp", where prefix names the
// directory and this process (".../.spoolsend.<pid>."). The handler then
// removes every such name from the lowest number to the highest remembered
// with that prefix; the names already placed or removed are gone anyway.
void RememberNumberedTemporary(const std::string& prefix, unsigned long number);
// Unlinks every remembered file. Safe in a signal handler.
void RemoveLeftovers();
