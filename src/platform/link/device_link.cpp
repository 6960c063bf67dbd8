// A character device as the link: a serial line or a pseudo-terminal. It is
// opened without becoming the controlling terminal, and its line settings
// (speed, framing, raw mode) are left as stty set them.
#include "platform/link/device_link.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

LinkEnds OpenDeviceLink(const std::string& path) {
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) ReportLinkLost("Cannot open serial device " + path + ": " + std::strerror(errno));
    LinkEnds ends;
    ends.kind = LinkEnds::Kind::kDevice;
    ends.readFd = ends.writeFd = fd;
    ends.name = path;
    return ends;
}
