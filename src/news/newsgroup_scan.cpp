// ScanLocalNewsgroups: every new article of every local group named in the
// KA9Q news pointer file is queued as a mail job, then the group's pointer
// is moved past it. Called by the run before the greeting; shows nothing.
// File failures and the end of the article numbers raise UnexpectedError.
#include "news/newsgroup_scan.h"

#include "base/failure.h"
#include "base/settings.h"
#include "base/text.h"
#include "spool/text_file.h"
#include "news/mailto.h"
#include "news/news_gateway.h"
#include "spool/find_file.h"
#include "spool/ka9q_queue.h"

namespace {

constexpr const char* kNewsPointerFile = "\\news\\pointer";
constexpr const char* kLocalGroupPrefix = "local.";
constexpr const char* kGroupPointerFileName = "pointer";
constexpr char kBlank = ' ';
// Article numbers are signed 16-bit.
constexpr std::int16_t kHighestArticleNumber = 32767;

// Rewritten on every run, as one line in the plain decimal form.
void WriteGroupPointer(const std::string& pointerPath, std::int16_t lastHandled) {
    TextFileWriter pointer(pointerPath);
    pointer.WriteLine(FormatDecimal(lastHandled));
    pointer.Commit(true);
}

void ScanGroup(const std::string& groupDirectory) {
    const std::string pointerPath = groupDirectory + "\\" + kGroupPointerFileName;
    // The pointer's is the longest name looked up in the group directory. A
    // name the search refuses would pass the group over without a word.
    RequireSearchable(pointerPath, "group pointer", pointerPath);
    std::string found;
    const std::int32_t pointerSize = FindFile(pointerPath, found);
    const std::int32_t mailtoSize = FindFile(groupDirectory + "\\" + kMailtoFileName, found);
    if (pointerSize <= 0 || mailtoSize <= 0) return;

    std::string pointerLine;
    {
        TextFileReader pointer(pointerPath);
        pointerLine = pointer.ReadLine();
    }
    const std::int16_t first = FirstNewArticle(pointerLine, pointerPath);
    int next = first;
    while (next <= kHighestArticleNumber) {
        const std::string article = FormatDecimal(next);
        if (FindFile(groupDirectory + "\\" + article, found) < 0) break;
        QueueArticle(groupDirectory, article);
        ++next;
    }
    // The jobs' files are durable; their names must be too before the
    // pointer passes the articles, or a power loss could lose them.
    if (next > first) SyncQueueDirectory();
    // After article 32767 the pointer stays there; the next run refuses it.
    WriteGroupPointer(pointerPath, static_cast<std::int16_t>(next - 1));
}

}  // namespace

bool LocalGroupDirectory(const std::string& line, std::string& groupDirectory) {
    const std::size_t blank = line.find(kBlank);
    if (!StartsWith(line, kLocalGroupPrefix) || blank == std::string::npos) return false;
    const std::string rest = TrimLeadingBlanks(line.substr(blank));
    // A name followed by blanks only gives no directory; an empty one would
    // put the group's files at the root of the file system.
    if (rest.empty()) return false;
    groupDirectory = rest.substr(0, rest.find(kBlank));
    return true;
}

std::int16_t FirstNewArticle(const std::string& pointerLine, const std::string& pointerPath) {
    const double next = ParseNumber(pointerLine) + 1;
    // Rounding must give a 16-bit number; past 32767 nothing can follow.
    if (!(next < kHighestArticleNumber + 0.5)) {
        RaiseUnexpected("news pointer at the last article number 32767: " + pointerPath);
    }
    if (!(next >= -kHighestArticleNumber - 1.5)) {
        RaiseUnexpected("news pointer below the article numbers: " + pointerPath);
    }
    return ToInteger(next);
}

void ScanLocalNewsgroups() {
    if (settings.ka9q.empty()) return;
    const std::string newsPointer = settings.ka9q + kNewsPointerFile;
    // A name the search refuses for its length would look like no pointer
    // file, and the groups would be passed over without a word.
    RequireSearchable(newsPointer, "news pointer", newsPointer);
    std::string found;
    if (FindFile(newsPointer, found) <= 0) return;

    TextFileReader groups(newsPointer);
    while (!groups.AtEnd()) {
        std::string groupDirectory;
        if (LocalGroupDirectory(groups.ReadLine(), groupDirectory)) ScanGroup(groupDirectory);
    }
}
