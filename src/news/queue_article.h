// One article of a local newsgroup made into one KA9Q queue job.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "news/mailto.h"

struct QueueBatch;

// The address line and the recipients of the group's mailto file, read
// once for all the articles of a scan. An address line that does not parse
// shows fatal error 4.
struct GroupMailto {
    MailtoHeader header;
    std::vector<std::string> recipients;
};
GroupMailto ReadGroupMailto(const std::string& groupDirectory);

// Adds the article's job, addressed as mailto says, to the batch
// (news/queue_job.h), which the scan puts into the queue once per group;
// false when the article is empty and has no job. A failure leaves no file
// of the article's job.
bool QueueArticle(const GroupMailto& mailto, const std::string& groupDirectory,
                  const std::string& articleNumber, QueueBatch& batch);
// The same with the group's mailto file read for this article alone.
bool QueueArticle(const std::string& groupDirectory, const std::string& articleNumber,
                  QueueBatch& batch);
// The same for one article alone, put into the queue at once: the number
// of its job, 0 when the article is empty.
std::int32_t QueueArticle(const std::string& groupDirectory, const std::string& articleNumber);
// Whether the group's mailto file has an address line that parses.
bool MailtoAddressLineParses(const std::string& groupDirectory);
