// Placeholder until the directory search lands.
#include "spool/find_file.h"
std::int32_t FindFile(const std::string&, std::string&) { return -1; }
