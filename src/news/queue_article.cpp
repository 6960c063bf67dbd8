// QueueArticle: one article of a local newsgroup becomes one KA9Q queue job
// addressed as the group's mailto file says. A mailto address line that does
// not parse shows fatal error 4 before anything of the job is written (the
// scan checks it first); file failures raise HostFailure.
#include "news/queue_article.h"

#include <string>
#include <vector>

#include "base/settings.h"
#include "base/text.h"
#include "console/error_screen.h"
#include "news/article_message.h"
#include "news/mailto.h"
#include "news/queue_job.h"
#include "spool/text_file.h"

namespace {

std::vector<std::string> ReadTextLines(const std::string& path, CtrlZ ctrlZ = CtrlZ::kAnywhere) {
    TextFileReader file(path, ctrlZ);
    std::vector<std::string> lines;
    while (!file.AtEnd()) lines.push_back(file.ReadLine());
    return lines;
}

}   // namespace

GroupMailto ReadGroupMailto(const std::string& groupDirectory) {
    const std::vector<std::string> lines =
        ReadTextLines(InDirectory(groupDirectory, kMailtoFileName));
    GroupMailto mailto;
    // A file with no line at all has no address line either.
    if (lines.empty() || !ParseAddressLine(lines.front(), mailto.header)) {
        ShowFatalError(FatalError::kMailtoSyntax);
    }
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::string address = RecipientAddress(lines[i]);
        if (!address.empty()) mailto.recipients.push_back(std::move(address));
    }
    return mailto;
}

bool MailtoAddressLineParses(const std::string& groupDirectory) {
    TextFileReader file(InDirectory(groupDirectory, kMailtoFileName));
    MailtoHeader header;
    return !file.AtEnd() && ParseAddressLine(file.ReadLine(), header);
}

// Everything is read before anything is written, so an unreadable article
// leaves no file of the job behind.
bool QueueArticle(const GroupMailto& mailto, const std::string& groupDirectory,
                  const std::string& articleNumber, QueueBatch& batch) {
    // A Ctrl-Z inside an article is text: cut there, the rest would never be
    // mailed once the pointer moved past the article.
    const std::vector<std::string> article =
        ReadTextLines(InDirectory(groupDirectory, articleNumber), CtrlZ::kOnlyAsEndMark);
    // An empty article has nothing to mail: no job, and the scan moves past
    // it instead of failing at it on every run.
    if (article.empty()) return false;

    QueueJob job;
    job.envelope = {mailto.header.from, settings.userAddress};
    job.envelope.insert(job.envelope.end(), mailto.recipients.begin(), mailto.recipients.end());
    job.message = MessageLines(mailto.header, article);
    AddQueueJob(batch, job);
    return true;
}

bool QueueArticle(const std::string& groupDirectory, const std::string& articleNumber,
                  QueueBatch& batch) {
    return QueueArticle(ReadGroupMailto(groupDirectory), groupDirectory, articleNumber, batch);
}

std::int32_t QueueArticle(const std::string& groupDirectory, const std::string& articleNumber) {
    QueueBatch batch = StartQueueBatch();
    if (!QueueArticle(groupDirectory, articleNumber, batch)) return 0;
    return PlaceQueueJobs(batch).front();
}
