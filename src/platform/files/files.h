// File services. The system builds paths with "\" ("spool\M0001.OUT"); they
// are mapped to "/" here, and a component that does not exist with the exact
// case is matched case-insensitively (trees copied from DOS are often upper
// case). Every failure raises UnexpectedError with the path and the reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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

// A file opened for binary reading, buffered on the host side, closed by
// its holder on every way out.
class InputFile {
public:
    explicit InputFile(const std::string& systemPath);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Up to count bytes from the current position; fewer only at the end.
    std::size_t Read(char* buffer, std::size_t count);
    // Up to count bytes from the current position, left in the host-side
    // buffer: *bytes points at them until the next call. Fewer only at the
    // end. The position does not move.
    std::size_t Peek(const char** bytes, std::size_t count);
    void Seek(std::int64_t position);
    std::int64_t Position() const { return position_; }
    const std::string& path() const { return path_; }
    // The host file that was opened, for a delete of exactly that file.
    const std::string& hostPath() const { return hostPath_; }

private:
    // Bytes of the buffer from the position on (0 when it lies outside).
    std::size_t Buffered() const;
    bool Fill();

    std::string path_;
    std::string hostPath_;
    int fd_ = -1;
    std::int64_t position_ = 0;      // of the next byte the caller reads
    std::int64_t bufferStart_ = 0;   // file offset of buffer_[0]
    std::size_t bufferFill_ = 0;
    // The last fill found the end of the file behind the bytes it got, so
    // the buffer holds everything up to that end.
    bool bufferReachesEnd_ = false;
    char* buffer_ = nullptr;
};

// A file written anew: the bytes go to a temporary name in the same
// directory (one that no 8.3 pattern matches), and Commit() renames it into
// place, so a crash never leaves a half-written file under the real name.
// Without Commit() the temporary file is removed.
class OutputFile {
public:
    explicit OutputFile(const std::string& systemPath);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void Write(const std::string& bytes);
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
};

// Removes the temporary files that a run of this program killed while it
// wrote left in the directory. Only a run that holds the run lock may call
// it: another run's unfinished temporaries look the same.
void RemoveStaleTemporaries(const std::string& systemDirectory);

void DeleteFile(const std::string& systemPath);
// Deletes exactly the host file an InputFile opened (its hostPath()), never
// another spelling of the name: a file gone meanwhile is a failure, raised
// with systemPath and the reason.
void DeleteOpenedFile(const std::string& hostPath, const std::string& systemPath);
// Makes renames and new files in the directory durable.
void SyncDirectory(const std::string& systemDirectory);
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
// Closes every file still open and removes unfinished temporary files; the
// error screen calls it before the run ends.
void CloseAllFiles();

struct DirectoryEntry {
    std::string name;
    std::int64_t size = 0;
    bool regular = true;   // a regular file or a link to one (NextName tells)
};

// The regular file (or link to one) at the path, with its name as the host
// spells it and its size; false when there is none.
bool FindRegularFile(const std::string& systemPath, DirectoryEntry& entry);

// Regular files of one directory, or entries of any type by name alone, in
// directory order, never sorted.
class DirectoryListing {
public:
    DirectoryListing() = default;
    ~DirectoryListing();
    DirectoryListing(const DirectoryListing&) = delete;
    DirectoryListing& operator=(const DirectoryListing&) = delete;

    // false when there is no such directory (missing, not a directory); a
    // directory that cannot be read raises UnexpectedError naming it.
    bool Open(const std::string& systemDirectory);
    bool Next(DirectoryEntry& entry);
    // Only entries whose name `accept` takes are looked at further, so a
    // search in a large directory costs no stat call per passed-over name.
    bool Next(DirectoryEntry& entry, const std::function<bool(const std::string&)>& accept);
    // The next accepted entry of any type, by name alone (entry.size is -1),
    // with entry.regular: the entry's type as the directory records it
    // answers without a stat call, which only a link or an entry of unknown
    // type costs.
    bool NextName(DirectoryEntry& entry, const std::function<bool(const std::string&)>& accept);
    void Close();

private:
    void* dir_ = nullptr;   // DIR*
    std::string hostDirectory_;
};
