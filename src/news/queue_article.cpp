// QueueArticle: one article of a local newsgroup becomes one KA9Q queue job
// addressed as the group's mailto file says. A mailto address line that does
// not parse shows fatal error 4 before anything of the job is written; file
// failures raise UnexpectedError (error 0).
#include <string>
#include <vector>

#include "app/settings.h"
#include "app/text_file.h"
#include "console/error_screen.h"
#include "news/article_message.h"
#include "news/mailto.h"
#include "news/news_gateway.h"
#include "news/queue_job.h"

namespace {

constexpr const char* kMailtoFileName = "mailto";
constexpr int kMailtoSyntaxError = 4;

std::vector<std::string> ReadTextLines(const std::string& path) {
    TextFileReader file(path);
    std::vector<std::string> lines;
    while (!file.AtEnd()) lines.push_back(file.ReadLine());
    return lines;
}

// The address line and the recipients of the group's mailto file.
void ReadMailto(const std::string& groupDirectory, MailtoHeader& header,
                std::vector<std::string>& recipients) {
    const std::vector<std::string> lines = ReadTextLines(groupDirectory + "\\" + kMailtoFileName);
    // A file with no line at all has no address line either.
    if (lines.empty() || !ParseAddressLine(lines.front(), header)) {
        ShowFatalError(kMailtoSyntaxError);
    }
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::string address = RecipientAddress(lines[i]);
        if (!address.empty()) recipients.push_back(std::move(address));
    }
}

}  // namespace

void QueueArticle(const std::string& groupDirectory, const std::string& articleNumber) {
    MailtoHeader header;
    QueueJob job;
    job.envelope.resize(2);
    ReadMailto(groupDirectory, header, job.envelope);
    const std::vector<std::string> article = ReadTextLines(groupDirectory + "\\" + articleNumber);
    // An empty article has nothing to mail: no job, and the scan moves past
    // it instead of failing at it on every run.
    if (article.empty()) return;

    job.envelope[0] = header.from;
    job.envelope[1] = settings.userAddress;
    job.message = MessageLines(header, article);
    job.jobNumber = NextJobNumber();
    WriteQueueJob(job);
}
