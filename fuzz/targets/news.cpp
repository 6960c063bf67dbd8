// ScanLocalNewsgroups and QueueArticle over arbitrary news pointer, group
// pointer, mailto and article files in a KA9Q tree, with arbitrary job files
// already in the queue. The input is separated by lines "--": extra lines
// of the news pointer file, the group pointer, the mailto file, articles 1
// to 3 (an article is present when its part is), and the names of job files
// already queued, one a line. Whatever happens: no file already in the
// queue changes, no temporary file stays, every ".txt" has its ".wrk", every
// job is well formed, and the group pointer never passes an article that
// has no job (an article without a line of text gets none).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/fatal_error.h"
#include "base/settings.h"
#include "base/text.h"
#include "news/news_gateway.h"
#include "support/fuzz_host.h"
#include "support/smtp_model.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kArticles = 3;

// Group directories named in the news pointer file stay inside the tree.
std::string Contained(const std::string& text) {
    std::string out = text;
    for (char& c : out) {
        if (c == '/' || c == '\\' || c == ':') c = '_';
    }
    return out;
}

// A text file's bytes as the reader sees them: NUL bytes dropped.
std::string WithoutNul(const std::string& bytes) {
    std::string text;
    for (char c : bytes) {
        if (c != 0) text.push_back(c);
    }
    return text;
}

std::string JobFileName(const std::string& line) {
    std::string name;
    for (char c : line) {
        const bool keep = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
                          (c >= 'A' && c <= 'Z') || c == '.' || c == '-' || c == '$';
        if (keep) name.push_back(c);
    }
    if (name.size() > 12 || name == "." || name == "..") return "";
    return name;
}

bool IsJobName(const std::string& name, std::string& number, std::string& extension) {
    const std::size_t dot = name.find('.');
    if (dot == std::string::npos || dot == 0) return false;
    number = name.substr(0, dot);
    extension = name.substr(dot + 1);
    std::size_t i = number[0] == '-' ? 1 : 0;
    if (i == number.size()) return false;
    for (; i < number.size(); ++i) {
        if (number[i] < '0' || number[i] > '9') return false;
    }
    return extension == "wrk" || extension == "txt";
}

std::vector<std::string> CrLfLines(const std::string& bytes, bool& wellEnded) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = bytes.find("\r\n", start);
        if (end == std::string::npos) break;
        lines.push_back(bytes.substr(start, end - start));
        start = end + 2;
    }
    wellEnded = start == bytes.size();
    return lines;
}

std::map<std::string, std::string> QueueFiles() {
    std::map<std::string, std::string> files;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator("nos/mqueue", ignored)) {
        const std::string name = entry.path().filename().string();
        files[name] = ReadFuzzFile("nos/mqueue/" + name);
    }
    return files;
}

void CheckJob(const std::string& name, const std::map<std::string, std::string>& after) {
    std::string number, extension;
    FuzzCheck(IsJobName(name, number, extension), "a stray file in the queue", name);
    bool wellEnded = false;
    const std::vector<std::string> lines = CrLfLines(after.at(name), wellEnded);
    FuzzCheck(wellEnded, "a job file does not end with CR LF", after.at(name));
    if (extension == "txt") {
        FuzzCheck(after.count(number + ".wrk") == 1, "a job's .txt without its .wrk", name);
        FuzzCheck(
            lines.size() >= 3 && lines[0].rfind("To: ", 0) == 0 && lines[1].rfind("From: ", 0) == 0,
            "a message file without its To and From lines", after.at(name));
        // Reply-To follows only when the mailto file names one.
        FuzzCheck(lines[2] != "Reply-To: ", "a message file with an empty Reply-To",
                  after.at(name));
        bool separated = false;
        for (std::size_t i = 2; i < lines.size(); ++i) {
            if (lines[i].empty()) separated = true;
        }
        FuzzCheck(separated, "a message file without the empty line after its header",
                  after.at(name));
    } else {
        FuzzCheck(lines.size() >= 2, "an envelope file of fewer than two lines", after.at(name));
        for (std::size_t i = 2; i < lines.size(); ++i) {
            FuzzCheck(!lines[i].empty(), "an empty recipient line in an envelope file",
                      after.at(name));
        }
    }
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string parts[4 + kArticles];
    const std::size_t present = SplitInput(data, size, 4 + kArticles, parts);
    const std::string& newsPointerExtra = parts[0];
    const std::string& groupPointer = parts[1];
    const std::string& mailto = parts[2];
    const std::string& jobNames = parts[3 + kArticles];

    ResetFuzzWorld();
    settings.ka9q = "nos";
    settings.userAddress = "user@example.org";
    WriteFuzzFile("nos/news/pointer", "local.test grp\r\n" + Contained(newsPointerExtra));
    WriteFuzzFile("grp/pointer", groupPointer);
    WriteFuzzFile("grp/mailto", mailto);
    std::size_t articles = 0;
    for (std::size_t i = 0; i < kArticles && 3 + i < present; ++i) {
        WriteFuzzFile("grp/" + std::to_string(i + 1), parts[3 + i]);
        articles = i + 1;
    }
    fs::create_directories("nos/mqueue");
    std::size_t start = 0;
    while (start < jobNames.size()) {
        std::size_t end = jobNames.find('\n', start);
        if (end == std::string::npos) end = jobNames.size();
        const std::string name = JobFileName(jobNames.substr(start, end - start));
        if (!name.empty() && !FuzzFileExists("nos/mqueue/" + name)) {
            WriteFuzzFile("nos/mqueue/" + name, "queued before\r\n");
        }
        start = end + 1;
    }
    const std::map<std::string, std::string> before = QueueFiles();

    GatewayOutcome outcome;
    const int status = RunGuarded([&outcome] { outcome = ScanLocalNewsgroups(); });
    // A failure stops its group with a notice; nothing ends the run.
    FuzzCheck(status == -1, "the gateway ended the run", std::to_string(status));

    const std::map<std::string, std::string> after = QueueFiles();
    std::size_t newJobs = 0;
    for (const auto& [name, contents] : after) {
        // The sequence file is found in any case, as every name is, and
        // counts on whichever spelling is there.
        const bool sequenceFile = ToUpperAscii(name) == "SEQUENCE.SEQ";
        if (before.count(name) == 1) {
            if (!sequenceFile) {
                FuzzCheck(before.at(name) == contents, "a file already queued changed", name);
            }
            continue;
        }
        if (sequenceFile) continue;
        CheckJob(name, after);
        if (name.size() > 4 && name.substr(name.size() - 4) == ".txt") ++newJobs;
    }

    // Where the group pointer may stand now.
    const bool sameGroupAgain = ToUpperAscii(newsPointerExtra).find("GRP") != std::string::npos;
    const std::string pointerAfter = ReadFuzzFile("grp/pointer");
    if (pointerAfter == groupPointer || sameGroupAgain) return 0;
    long next = 0;
    try {
        const std::string text = WithoutNul(groupPointer);
        const std::string firstLine = text.substr(0, text.find_first_of("\r\n\x1a"));
        next = ToInteger(ParseNumber(firstLine) + 1);
    } catch (...) {
        return 0;
    }
    // Articles next, next + 1, ... are handled while they exist; the pointer
    // then holds the last one handled (next - 1 when there was none).
    long last = next - 1;
    std::size_t expectedJobs = 0;
    const long lastArticle = static_cast<long>(articles);
    if (next >= 1 && next <= lastArticle) {
        last = lastArticle;
        for (long i = next; i <= lastArticle; ++i) {
            // An article without a line of text (nothing, or NUL bytes
            // only) is passed over.
            if (!ModelArticleLines(parts[2 + i]).empty()) ++expectedJobs;
        }
    }
    if (!outcome.groupStopped) {
        FuzzCheck(pointerAfter == std::to_string(last) + "\r\n", "the group pointer's new value",
                  groupPointer + " -> " + pointerAfter);
        FuzzCheck(newJobs == expectedJobs, "one job for each article that is not empty",
                  std::to_string(newJobs) + " jobs, expected " + std::to_string(expectedJobs));
        return 0;
    }
    // A group stopped by a failure (its own, or the group was whole and a
    // later one failed): the pointer passes exactly the articles that have
    // a job, from the first new one on.
    long stoppedAt = next - 1;
    std::size_t jobsUpTo = 0;
    bool found = pointerAfter == std::to_string(stoppedAt) + "\r\n";
    for (long i = next; !found && i >= 1 && i <= lastArticle; ++i) {
        if (!ModelArticleLines(parts[2 + i]).empty()) ++jobsUpTo;
        stoppedAt = i;
        found = pointerAfter == std::to_string(stoppedAt) + "\r\n";
    }
    FuzzCheck(found, "the group pointer's new value after a failure",
              groupPointer + " -> " + pointerAfter);
    FuzzCheck(newJobs == jobsUpTo, "one job for each article the pointer passed",
              std::to_string(newJobs) + " jobs, expected " + std::to_string(jobsUpTo));
    return 0;
}
