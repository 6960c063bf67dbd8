// Placeholder until the gateway lands.
#include "news/news_gateway.h"
void ScanLocalNewsgroups() {}
void QueueArticle(const std::string&, const std::string&) {}
