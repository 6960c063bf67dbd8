// Files written anew, placed under their names only when complete. Every
// failure of the host raises HostFailure with the path and the reason.
#pragma once

#include <string>

#include "platform/files/host_path.h"

// A file written anew: the bytes go to a temporary name in the same
// directory (one that no 8.3 pattern matches), and Commit() renames it into
// place, so a crash never leaves a half-written file under the real name.
// Without Commit() the temporary file is removed.
class OutputFile {
public:
    // name: how the name is found in its directory (NewFileHostPath).
    explicit OutputFile(const std::string& systemPath, NewName name = NewName::kAnySpelling);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void Write(const std::string& bytes);
    // The finished file gets the modification time that the file at
    // hostPath has then: a file written anew from another one (a cut of it,
    // a copy) is as old as that one, not taken for one still being written.
    void KeepModificationTimeOf(const std::string& hostPath);
    // durable: the data reaches the disk before the rename.
    void Commit(bool durable);
    // Writes what is pending and closes the temporary file (synced first
    // when durable); it stays under its temporary name until placed.
    void Finish(bool durable);
    // Renames the finished file into place, replacing what stands there.
    void Replace();
    // Puts the finished file under the name of systemPath, in the directory
    // it was created in, only where no entry stands under that name as
    // spelled (other spellings are the caller's to know of, from its
    // listing): false when one does, and the file stays finished for
    // another name. Other failures raise.
    bool PlaceWithoutReplacing(const std::string& systemPath);

private:
    void RemoveTemporary();

    std::string hostPath_;
    std::string tempPath_;
    int fd_ = -1;
    int leftoverSlot_ = -1;   // its entry among the files a signal removes
    std::string pending_;
    std::string timeSource_;   // KeepModificationTimeOf's file; empty: none
};

// Removes the temporary files that a run of this program killed while it
// wrote left in the directory. Only a run that holds the run lock may call
// it: another run's unfinished temporaries look the same.
void RemoveStaleTemporaries(const std::string& systemDirectory);
