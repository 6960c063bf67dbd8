// The news-to-mail gateway: new articles of the local newsgroups of the KA9Q
// news spool become KA9Q queue jobs, delivered by the same run.
#pragma once

#include <cstdint>
#include <string>

// What the gateway leaves for the end of the run. A failure on one group
// ends the work on that group only, after a notice line naming the file and
// the reason; the articles it did not queue wait for a later run.
struct GatewayOutcome {
    bool groupStopped = false;
    // The first mailto file whose address line does not parse: fatal
    // error 4, shown once the delivery is over.
    std::string badMailto;
};

GatewayOutcome ScanLocalNewsgroups();
// The number of the job written for the article; 0 when the article is
// empty and no job was written. A job only partly written is removed before
// the failure is raised.
std::int32_t QueueArticle(const std::string& groupDirectory, const std::string& articleNumber);
// Whether the group's mailto file has an address line that parses.
bool MailtoAddressLineParses(const std::string& groupDirectory);
