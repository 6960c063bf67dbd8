// Placeholder until the directory search and files land.
#include "spool/find_file.h"
#include "platform/files.h"
std::int32_t FindFile(const std::string&, std::string&) { return -1; }
void DeleteFile(const std::string&) {}
void CloseAllFiles() {}
