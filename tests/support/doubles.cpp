/*
 * Plays the host's link, clock, keyboard, terminal, file services and secret sources for tests. A
 * test sets public fields and hooks, the program calls the overridden methods, and the test then
 * reads what they recorded. The placing, reading and inspecting doubles run their hook first, then
 * apply a scripted fault, and otherwise pass the call on to the real host function. The others
 * work from memory alone.
 */
#include "support/doubles.h"

#include <cerrno>
#include <utility>

#include "platform/link/serial_port.h"

std::uint8_t FakeSerialPort::SendByte(std::uint8_t byte) {
    // A refused byte is neither recorded nor shown to onSend, so a byte that is sent again after a
    // refusal stands in `sent` once.
    if (refuseForever) return line_status::kFailure;
    if (refuseNextSends > 0) {
        --refuseNextSends;
        return line_status::kFailure;
    }
    sent.push_back(static_cast<char>(byte));
    // Runs after the byte is recorded, so the hook sees the command including this byte and can
    // append a reply for the next ReceiveByte.
    if (onSend) onSend(*this);
    return 0x60;   // transmitter empty, like an idle UART
}

std::uint8_t FakeSerialPort::ReceiveByte(std::uint8_t& byte) {
    // An empty queue leaves `byte` unchanged and does not use up a scripted failure.
    if (received.empty()) return line_status::kFailure;
    byte = static_cast<std::uint8_t>(received.front());
    received.erase(0, 1);
    // The byte is already removed here, so it is lost to a caller that drops failed reads: with
    // "AB" and one failure, the first call fails and the next returns B.
    if (failNextReceives > 0) {
        --failNextReceives;
        return line_status::kFailure;
    }
    return 0x60;
}

// The pointer leads into `received` itself and holds only until that string changes, by
// TakeReceived or by a reply a hook appends.
std::size_t FakeSerialPort::PeekReceived(const std::uint8_t** bytes) {
    if (!buffered) return SerialPort::PeekReceived(bytes);
    *bytes = reinterpret_cast<const std::uint8_t*>(received.data());
    return received.size();
}

void FakeSerialPort::TakeReceived(std::size_t count) {
    if (buffered) received.erase(0, count);
}

// Each query closes one write: 6 bytes, a query, 4 bytes and a query give entries of 6 and 4
// bytes. A query with nothing new adds no entry.
std::uint16_t FakeSerialPort::GetStatus() {
    // Without going back to 0, bytes sent after the clearing would be passed over as already
    // written.
    if (sent.size() < writtenUpTo_) writtenUpTo_ = 0;   // a test cleared `sent`
    if (sent.size() > writtenUpTo_) writes.push_back(sent.substr(writtenUpTo_));
    writtenUpTo_ = sent.size();
    // The high byte is the 0x60 that SendByte and ReceiveByte return. With a byte waiting the
    // result is 0x6100.
    std::uint16_t status = 0x6000;
    if (!received.empty()) status |= 0x0100;
    return static_cast<std::uint16_t>(status | extraStatus);
}

// Returns the count from before the step: with ticks at 100 and 5 per read, this call returns 100
// and leaves 105. An event at 103 therefore waits for the next read.
std::uint32_t FakeClock::ReadTickCount() {
    const std::uint32_t now = ticks;
    ticks += ticksPerRead;
    for (Event& event : events_) {
        // The action is emptied before it runs, so it cannot run a second time even if it reads
        // the clock itself.
        if (event.action && now >= event.tick) std::exchange(event.action, nullptr)();
    }
    return now;
}

void FakeClock::At(std::uint32_t tick, std::function<void()> action) {
    events_.push_back({tick, std::move(action)});
}

double FakeClock::SecondsSinceMidnight() {
    const double now = seconds;
    seconds += secondsPerRead;
    return now;
}

int FakeKeyboard::PeekKey() {
    ++peeks;
    return keys.empty() ? -1 : keys.front();
}

int FakeKeyboard::TakeKey() {
    if (keys.empty()) return -1;
    const int key = keys.front();
    keys.pop_front();
    return key;
}

void FakeTerminal::Write(const std::string& text) {
    transcript += text;
    for (char c : text) {
        if (c == '\a') continue;
        std::string& current = rows[row];
        // After a move the column can lie beyond the row's text, and the gap is filled with
        // blanks: "ab", a move to column 5 and "x" give "ab  x". Inside the text, characters are
        // overwritten. A bell stays in the transcript but takes no column.
        if (current.size() < column) current.resize(column, ' ');
        if (column < current.size()) {
            current[column] = c;
        } else {
            current.push_back(c);
        }
        ++column;
    }
}

void FakeTerminal::EndLine() {
    transcript += "\n";
    ++row;
    column = 0;
    // Write indexes rows[row] unchecked, so the new row must exist before the next text.
    if (rows.size() <= row) rows.resize(row + 1);
}

void FakeTerminal::MoveToColumn(int newColumn, const std::string&) {
    transcript += "<col " + std::to_string(newColumn) + ">";
    // Columns count from 1 for the caller and from 0 here; newColumn must be at least 1, as 0
    // would wrap to a huge unsigned value.
    column = static_cast<std::size_t>(newColumn - 1);
}

void FakeTerminal::MoveTo(int newRow, int newColumn) {
    // The row goes into the transcript only; the screen model stays on its current row.
    transcript += "<row " + std::to_string(newRow) + " col " + std::to_string(newColumn) + ">";
    column = static_cast<std::size_t>(newColumn - 1);
}

void FakeTerminal::SetColors(int fg, int bg) {
    foreground = fg;
    background = bg;
}

void FakeTerminal::SetScrollWindow(int lastRow) { scrollWindow = lastRow; }

void FakeTerminal::ShowStatusLine(const std::string& text) {
    // scrollWindow starts at -1, so texts are dropped until SetScrollWindow has set a positive
    // row.
    if (!HasStatusLine()) return;
    statusLine = text;
    statusLines.push_back(text);
}

void FakeTerminal::ShowExitStatus(int status, const char* reason) {
    // The first status stays; later calls change nothing. A null reason gives empty brackets, as
    // in "69 ()".
    if (!exitLine.empty()) return;
    exitLine = std::to_string(status) + " (" + (reason ? reason : "") + ")";
}

std::string FakeTerminal::Screen() const {
    std::string out;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i > 0) out += "\n";
        out += rows[i];
    }
    return out;
}

std::string Visible(const std::string& bytes) {
    std::string out;
    // Unsigned, so that bytes from 128 up index the hex digits correctly: 0xE9 becomes "<E9>", and
    // a tab becomes "<09>".
    for (unsigned char c : bytes) {
        switch (c) {
            case '\r': out += "<CR>"; break;
            case '\n': out += "<LF>"; break;
            case '\0': out += "<NUL>"; break;
            case 26: out += "<^Z>"; break;
            case 7: out += "<BEL>"; break;
            case 27: out += "<ESC>"; break;
            default:
                if (c < 32 || c > 126) {
                    static const char* hex = "0123456789ABCDEF";
                    out += "<";
                    out += hex[c >> 4];
                    out += hex[c & 15];
                    out += ">";
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out;
}

int FakeFilePlacement::PlaceWithoutReplacing(const std::string& fromHostPath,
                                             const std::string& toHostPath) {
    // Runs before the placement, so a file the hook puts under the target name is already there
    // when the placement tries it.
    if (beforePlace) beforePlace(toHostPath);
    // The length is compared first because the start position would wrap for a path shorter than
    // the name. An empty name is ruled out separately, since every path ends with it.
    if (!failingName.empty() && toHostPath.size() >= failingName.size() &&
        toHostPath.compare(toHostPath.size() - failingName.size(), failingName.size(),
                           failingName) == 0) {
        // The error number is the result itself here, while LinkLock returns -1 and leaves the
        // number in errno.
        return EIO;
    }
    if (!withoutRenameFlagOrLinks) return PlaceFileWithoutReplacing(fromHostPath, toHostPath);
    // Both calls fail the way the real ones do, by -1 and errno, so the placement still does its
    // work on real files by its remaining way.
    const PlacementCalls fatLike = {
        [](const char*, const char*) {
            errno = EINVAL;
            return -1;
        },
        [](const char*, const char*) {
            errno = EPERM;
            return -1;
        },
    };
    return PlaceFileWithoutReplacing(fromHostPath, toHostPath, fatLike);
}

int FakeFilePlacement::LinkLock(const std::string& fromHostPath, const std::string& toHostPath) {
    if (!withoutRenameFlagOrLinks) return HostLinkLock(fromHostPath, toHostPath);
    errno = EPERM;
    return -1;
}

int FakeFilePlacement::CreateLockExclusively(const std::string& hostPath) {
    const int fd = HostCreateLockExclusively(hostPath);
    // The descriptor is still open while the hook runs. A failed create skips the hook.
    if (fd >= 0 && afterLockCreated) afterLockCreated(hostPath);
    return fd;
}

long FakeFileReading::ReadAt(int fd, const std::string& hostPath, char* buffer, std::size_t count,
                             std::int64_t offset) {
    if (beforeRead) beforeRead(hostPath);
    if (!failingName.empty() && hostPath.size() >= failingName.size() &&
        hostPath.compare(hostPath.size() - failingName.size(), failingName.size(), failingName) ==
            0) {
        errno = EIO;
        return -1;
    }
    return ReadFileAt(fd, buffer, count, offset);
}

// A denied path fails before the host is asked. An undeletable one is inspected for real first, so
// only the reason is made up and the other facts are true.
bool FakeFileInspection::Inspect(const std::string& hostPath, FileFacts& facts) {
    if (beforeInspect) beforeInspect(hostPath);
    const std::size_t denied = deniedName.size();
    if (denied > 0 && hostPath.size() >= denied &&
        hostPath.compare(hostPath.size() - denied, denied, deniedName) == 0) {
        errno = EACCES;
        return false;
    }
    if (!InspectFileOnHost(hostPath, facts)) return false;
    const std::size_t size = undeletableName.size();
    if (size > 0 && hostPath.size() >= size &&
        hostPath.compare(hostPath.size() - size, size, undeletableName) == 0) {
        facts.undeletableBecause = undeletableBecause;
    }
    return true;
}

NamedFile FakeSecretSources::ReadNamedFile(const std::string& hostPath, std::size_t limit) {
    // Recorded even when the path is not in the table, so a test also sees vain attempts.
    filesRead.push_back(hostPath);
    NamedFile file;
    const auto found = files.find(hostPath);
    if (found == files.end()) {
        file.fault = "No such file or directory";
        return file;
    }
    const File& entry = found->second;
    file.kind = entry.kind;
    file.fault = entry.fault;
    file.ownedByUser = entry.ownedByUser;
    file.permissions = entry.permissions;
    // At most `limit` bytes are handed out, and `longer` tells that some were cut: "abcdef" with
    // limit 4 gives "abcd" and true, while exactly 4 bytes give false.
    std::string head = entry.bytes.substr(0, limit);
    file.head = Secret(head);
    file.longer = entry.bytes.size() > limit;
    return file;
}

CommandOutput FakeSecretSources::RunCommand(const std::string& command, int timeoutMs,
                                            std::size_t limit) {
    commandsRun.push_back(command);
    // Only kept for the test to read; nothing waits here, and how the command ended comes from the
    // table.
    lastTimeoutMs = timeoutMs;
    CommandOutput output;
    const auto found = commands.find(command);
    if (found == commands.end()) {
        output.fault = "No such file or directory";
        return output;
    }
    output.ending = found->second.ending;
    output.status = found->second.status;
    std::string head = found->second.output.substr(0, limit);
    output.head = Secret(head);
    output.longer = found->second.output.size() > limit;
    return output;
}
