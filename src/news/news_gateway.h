// The news-to-mail gateway: new articles of the local newsgroups of the KA9Q
// news spool become KA9Q queue jobs, delivered by the same run.
#pragma once

#include <string>

void ScanLocalNewsgroups();
void QueueArticle(const std::string& groupDirectory, const std::string& articleNumber);
