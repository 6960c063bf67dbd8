// Doubles of the host services: a scripted link, a clock moved by hand, a
// key queue, a terminal that keeps its text, an ending that throws, a file
// placement a test can get ahead of, a file reading a test can fail. The
// unit tests install them through HostTest (fake_host.h); the fuzz targets
// install the same ones, without GoogleTest.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/host/host.h"

// Thrown by FakeProcess::EndProcess: a test catches the end of the run.
struct ProcessEnded {
    int status;
};

// A scripted link: bytes the "server" sends are queued; every byte the
// program hands over is recorded. Refusals and failures can be scripted.
class FakeSerialPort : public SerialPort {
public:
    std::string received;       // bytes waiting for the program
    std::string sent;           // bytes the program handed over
    int refuseNextSends = 0;    // SendByte answers bit 7 this many times
    int failNextReceives = 0;   // ReceiveByte answers bit 7, the byte lost
    bool refuseForever = false;
    std::uint16_t extraStatus = 0;   // or-ed into GetStatus (e.g. 0x8000)
    bool closed = false;             // Closed() once received is empty
    bool expectClose = false;
    // What a service with buffers of its own writes in one system call
    // when the driver starts to wait (a status query): the bytes handed
    // over since the previous write, one entry a write.
    std::vector<std::string> writes;
    // Called for every byte handed over; lets a test play a server that
    // answers each command (appending to `received`).
    std::function<void(FakeSerialPort&)> onSend;

    // Offers what it holds and takes runs of bytes like a buffered service
    // (PeekReceived, SendBytes); otherwise only byte by byte.
    bool buffered = false;

    std::uint8_t SendByte(std::uint8_t byte) override;
    std::uint8_t ReceiveByte(std::uint8_t& byte) override;
    std::uint16_t GetStatus() override;
    std::size_t PeekReceived(const std::uint8_t** bytes) override;
    void TakeReceived(std::size_t count) override;
    // A look that starts no wait, so no write either, as the buffered
    // services look.
    bool ByteWaiting() override { return !received.empty(); }
    void ExpectClose() override { expectClose = true; }
    bool Closed() override { return closed && received.empty(); }
    std::string Name() override { return "peer:25"; }

private:
    std::size_t writtenUpTo_ = 0;   // of `sent`, put into `writes`
};

// A clock moved by hand; ticksPerRead advances it on every tick read so that
// polling loops end.
class FakeClock : public Clock {
public:
    std::uint32_t ticks = 0;
    std::uint32_t ticksPerRead = 0;
    double seconds = 0;   // seconds since midnight
    double secondsPerRead = 0;
    std::uint32_t ReadTickCount() override;
    double SecondsSinceMidnight() override;
    // Something that happens at a moment (a reply arrives, a key is typed,
    // the server reads again): `action` runs once, at the first read of a
    // tick count of `tick` or later, before that count is handed out.
    void At(std::uint32_t tick, std::function<void()> action);

private:
    struct Event {
        std::uint32_t tick;
        std::function<void()> action;
    };
    std::vector<Event> events_;
};

class FakeKeyboard : public Keyboard {
public:
    std::deque<int> keys;
    int peeks = 0;   // lets a double type a key while the program looks
    int PeekKey() override;
    int TakeKey() override;
    void WaitForKey(int) override {}
    int PollDescriptor() override { return -1; }
    void Restore() override {}
    bool noMoreKeys = false;   // end of input, or a quiet run
    bool NoMoreKeys() override { return noMoreKeys && keys.empty(); }
};

// Keeps what the console wrote: a transcript with visible markers, and the
// rows of a simple screen model.
class FakeTerminal : public Terminal {
public:
    std::string transcript;   // text, "\n" for line ends, "<col N>" moves
    std::vector<std::string> rows{""};
    std::size_t row = 0, column = 0;   // 0-based
    int cursorRowAtStart = 1;
    int screenRowsMinusOne = 24;
    int foreground = -1, background = -1;
    int scrollWindow = -1;
    bool cursorVisible = false;
    int restores = 0;

    void Write(const std::string& text) override;
    void EndLine() override;
    void MoveToColumn(int column, const std::string& rowText) override;
    void MoveTo(int row, int column) override;
    void ShowCursor(bool visible) override { cursorVisible = visible; }
    int CursorRow() override { return cursorRowAtStart; }
    int ScreenRowsMinusOne() override { return screenRowsMinusOne; }
    void SetColors(int fg, int bg) override;
    void SetScrollWindow(int lastRow) override;
    // A status line while the window leaves the bottom row out, as on a
    // terminal; every text written to it, in order, and the last one.
    std::vector<std::string> statusLines;
    std::string statusLine;
    bool HasStatusLine() override { return scrollWindow > 0; }
    void ShowStatusLine(const std::string& text) override;
    void Flush() override {}
    void Restore() override { ++restores; }
    // The plain screen's exit line as shown: "69 (1 item not delivered)".
    std::string exitLine;
    void ShowExitStatus(int status, const char* reason) override;
    // The screen rows joined with "\n", bell bytes removed.
    std::string Screen() const;
};

// Keeps the lines written to the system log; with reaches false it stands
// for a host without a log socket.
class FakeSystemLog : public SystemLog {
public:
    std::vector<std::string> lines;
    bool reaches = true;
    bool Reaches() override { return reaches; }
    void Write(LogLevel, const std::string& line) override { lines.push_back(line); }
};

class FakeProcess : public ProcessControl {
public:
    [[noreturn]] void EndProcess(int status) override { throw ProcessEnded{status}; }
};

// The host's placement without replacing, with a hook that runs first: a
// test puts a file under the name there, as another writer would meanwhile.
class FakeFilePlacement : public FilePlacement {
public:
    std::function<void(const std::string& toHostPath)> beforePlace;
    // A name ending so is refused with EIO, as a failing disk would.
    std::string failingName;
    // A file system without RENAME_NOREPLACE (EINVAL) and without hard
    // links (EPERM), as FAT and exFAT are: the placement's last fallback.
    // Locks are then made by an exclusive create too.
    bool withoutRenameFlagOrLinks = false;
    // Runs once a lock's exclusive create has made the (still empty) file:
    // a test ends the process there, as a kill would.
    std::function<void(const std::string& lockHostPath)> afterLockCreated;
    int PlaceWithoutReplacing(const std::string& fromHostPath,
                              const std::string& toHostPath) override;
    int LinkLock(const std::string& fromHostPath, const std::string& toHostPath) override;
    int CreateLockExclusively(const std::string& hostPath) override;
};

// The host's reading, with a hook that runs first: a test throws from it to
// stand for a fault of the program beneath the reader.
class FakeFileReading : public FileReading {
public:
    std::function<void(const std::string& hostPath)> beforeRead;
    // A file whose host path ends so fails every read with EIO, as a
    // failing disk would.
    std::string failingName;
    long ReadAt(int fd, const std::string& hostPath, char* buffer, std::size_t count,
                std::int64_t offset) override;
};

// The host's TLS start as a test chooses it: each call's options are kept,
// and the call fills `info` and `failure` from the chosen ones and returns
// `succeeds`. The link (`serial`) stays as it is: the test's scripted port
// plays the plain bytes after the handshake.
struct FakeTlsStart {
    std::vector<TlsOptions> calls;
    bool succeeds = true;
    TlsPeerInfo info;
    std::string failure;   // given to the caller when the start fails
};

// The host's own look at files, with a wall clock moved by hand, a hook
// that runs first (a test changes the file there, as a writer would
// meanwhile) and a file this process may not delete.
class FakeFileInspection : public FileInspection {
public:
    // The clock a test starts with; HostTest writes its files an hour
    // before it, so they are no writer's.
    static constexpr std::int64_t kStartNs = 1700000000LL * 1000000000LL;
    std::int64_t nowNs = kStartNs;
    std::function<void(const std::string& hostPath)> beforeInspect;
    // A file whose host path ends so cannot be deleted, for this reason.
    std::string undeletableName;
    std::string undeletableBecause =
        "it belongs to user 65534 and its directory has the sticky bit";
    // A path ending so cannot be looked at (EACCES), as an entry of a
    // directory this process may not search.
    std::string deniedName;
    bool Inspect(const std::string& hostPath, FileFacts& facts) override;
    std::int64_t WallClockNs() override { return nowNs; }
};

// The host's look at names, each one kept: a test counts what a step
// cost, and sees which spellings of a name were tried.
class FakeEntryLookup : public EntryLookup {
public:
    std::vector<std::string> looked;   // every host path looked at, in order
    bool EntryExists(const std::string& hostPath) override {
        looked.push_back(hostPath);
        return EntryExistsOnHost(hostPath);
    }
};

// Secret sources from tables: files by host path, commands by their text.
// A path or a command not in its table is missing, or cannot start.
class FakeSecretSources : public SecretSources {
public:
    struct File {
        NamedFile::Kind kind = NamedFile::Kind::kRegular;
        bool ownedByUser = true;
        unsigned permissions = 0600;
        std::string bytes;
        std::string fault;
    };
    struct Command {
        CommandOutput::Ending ending = CommandOutput::Ending::kExited;
        int status = 0;
        std::string output;
    };
    std::map<std::string, File> files;
    std::map<std::string, Command> commands;
    std::vector<std::string> filesRead;     // in order
    std::vector<std::string> commandsRun;   // in order
    int lastTimeoutMs = 0;
    NamedFile ReadNamedFile(const std::string& hostPath, std::size_t limit) override;
    CommandOutput RunCommand(const std::string& command, int timeoutMs, std::size_t limit) override;
};

// Bytes made readable in failure messages: CR, LF, NUL, Ctrl-Z escaped.
std::string Visible(const std::string& bytes);
