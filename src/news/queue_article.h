// One article of a local newsgroup made into one KA9Q queue job.
#pragma once

#include <cstdint>
#include <string>

struct QueueBatch;

// Adds the article's job to the batch (news/queue_job.h), which the scan
// puts into the queue once per group; false when the article is empty and
// has no job. A failure leaves no file of the article's job.
bool QueueArticle(const std::string& groupDirectory, const std::string& articleNumber,
                  QueueBatch& batch);
// The same for one article alone, put into the queue at once: the number
// of its job, 0 when the article is empty.
std::int32_t QueueArticle(const std::string& groupDirectory, const std::string& articleNumber);
// Whether the group's mailto file has an address line that parses.
bool MailtoAddressLineParses(const std::string& groupDirectory);
