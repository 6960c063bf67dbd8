// CutDeliveredBlocks: a session script without the transactions a run
// delivered. The original is copied to its ".bak" first (when there is
// none) and that is made durable; then the rest is written to a temporary
// file beside the script, synced and renamed over it, and the directory
// synced: a crash leaves either the whole script or the cut one, never a
// part, and never a cut one without its original kept.
#include "smtp/script_cut.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "base/text.h"
#include "console/console.h"
#include "platform/files/files.h"

namespace {

constexpr std::size_t kCopyBlock = 64 * 1024;
constexpr std::int64_t kToTheEnd = -1;
constexpr const char* kBackupExtension = "bak";

// Bytes [begin, end) of the file, or from begin to its end with kToTheEnd.
void CopyRange(InputFile& from, OutputFile& to, std::int64_t begin, std::int64_t end) {
    from.Seek(begin);
    std::string block(kCopyBlock, '\0');
    for (std::int64_t at = begin; end == kToTheEnd || at < end;) {
        const std::size_t want =
            end == kToTheEnd
                ? kCopyBlock
                : static_cast<std::size_t>(std::min<std::int64_t>(end - at, kCopyBlock));
        const std::size_t got = from.Read(block.data(), want);
        if (got == 0) return;
        to.Write(block.substr(0, got));
        at += static_cast<std::int64_t>(got);
    }
}

std::string DirectoryOf(const std::string& path) {
    const std::size_t separator = path.find_last_of("\\/");
    return separator == std::string::npos ? "" : path.substr(0, separator + 1);
}

// False when a file of the backup's name (in any spelling) stands there
// already: it holds the script as an earlier run found it.
bool KeepOriginal(InputFile& script, const std::string& backupPath) {
    DirectoryEntry entry;
    if (FindRegularFile(backupPath, entry)) return false;
    OutputFile backup(backupPath);
    backup.KeepModificationTimeOf(script.hostPath());
    CopyRange(script, backup, 0, kToTheEnd);
    backup.Finish(true);
    if (!backup.PlaceWithoutReplacing(backupPath)) return false;
    // In place before the script is replaced.
    SyncDirectory(DirectoryOf(backupPath));
    return true;
}

std::string Blocks(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " delivered block" : " delivered blocks");
}

}   // namespace

std::string ScriptBackupPath(const std::string& scriptPath) {
    const std::size_t separator = scriptPath.find_last_of("\\/");
    const std::size_t nameStart = separator == std::string::npos ? 0 : separator + 1;
    std::size_t dot = scriptPath.rfind('.');
    if (dot == std::string::npos || dot < nameStart) dot = scriptPath.size();
    const std::string extension = scriptPath.substr(dot);
    // "M0001.OUT" from DOS gets "M0001.BAK", "m0001.out" gets "m0001.bak".
    const bool upper = extension.size() > 1 && ToUpperAscii(extension) == extension &&
                       ToLowerAscii(extension) != extension;
    const std::string backup = upper ? ToUpperAscii(kBackupExtension) : kBackupExtension;
    return scriptPath.substr(0, dot) + "." + backup;
}

std::string CutDeliveredBlocks(SpoolFile& spoolFile, const ScriptLayout& layout) {
    InputFile& script = spoolFile.file;
    const std::string& path = script.path();
    const std::string backupPath = ScriptBackupPath(path);
    const bool keptNow = KeepOriginal(script, backupPath);
    OutputFile rest(path);
    // The cut script is as old as the script: no run takes it for one a
    // mail program is still writing.
    rest.KeepModificationTimeOf(script.hostPath());
    std::int64_t from = 0;
    for (const ScriptLayout::Range& range : layout.delivered) {
        CopyRange(script, rest, from, range.begin);
        from = range.end;
    }
    CopyRange(script, rest, from, kToTheEnd);
    rest.Commit(true);
    SyncDirectory(DirectoryOf(path));
    const std::string line =
        "Script " + Printable(path) +
        " cut to what is still to be sent: " + Blocks(layout.delivered.size()) + " taken out; " +
        Printable(backupPath) +
        (keptNow ? " keeps the script as it was" : " from an earlier run is left as it is");
    PrintLine(line);
    return line;
}
