// The news-to-mail gateway: new articles of the local newsgroups of the KA9Q
// news spool become KA9Q queue jobs, delivered by the same run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What the gateway leaves for the end of the run. A failure on one group
// ends the work on that group only, after a notice line naming the file and
// the reason; the articles it did not queue wait for a later run.
struct GatewayOutcome {
    bool groupStopped = false;
    // Something other than a regular file stood under an article number
    // and was passed over with a notice: no mail comes of it.
    bool articlePassedOver = false;
    // The first mailto file whose address line does not parse: fatal
    // error 4, shown once the delivery is over.
    std::string badMailto;
};

GatewayOutcome ScanLocalNewsgroups();

// What the gateway would queue, only looked at (the listing): per local
// group that takes part, in the order of the news pointer file, how many
// new articles wait, or why the gateway would stop at the group; stopped
// says why it would not get to the groups at all.
struct GroupBacklog {
    std::string name;   // "local.test"
    std::int64_t newArticles = 0;
    std::string stopped;
};

struct GatewayView {
    std::string stopped;
    std::vector<GroupBacklog> groups;
};

GatewayView ViewLocalNewsgroups();
