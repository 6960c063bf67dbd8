// syslog(3) behind the SystemLog service: opened on the first line, never
// on the console (no LOG_CONS), so a host without a log socket loses the
// lines and nothing else changes. Where no socket stands at the log's path
// on the first line, the run writes no line at all: syslog(3) would try to
// connect again for every line, three system calls an item for nothing
// (about a tenth of the time per item of a run of small messages).
#include "platform/host/system_log.h"

#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <climits>

namespace {

constexpr const char* kIdentity = "spoolsend";

class SyslogLog : public SystemLog {
public:
    ~SyslogLog() override {
        if (opened_ && !absent_) closelog();
    }

    bool Reaches() override {
        if (!opened_) {
            struct stat log_socket;
            absent_ = stat(_PATH_LOG, &log_socket) != 0 || !S_ISSOCK(log_socket.st_mode);
            if (!absent_) openlog(kIdentity, LOG_PID | LOG_NDELAY, LOG_MAIL);
            opened_ = true;
        }
        return !absent_;
    }

    void Write(LogLevel level, const std::string& line) override {
        if (!Reaches()) return;
        syslog(level == LogLevel::kWarning ? LOG_WARNING : LOG_INFO, "%s", line.c_str());
    }

private:
    bool opened_ = false;
    bool absent_ = false;
};

}   // namespace

std::unique_ptr<SystemLog> MakeSystemLog() { return std::make_unique<SyslogLog>(); }

std::string WorkingDirectory() {
    char path[PATH_MAX];
    if (getcwd(path, sizeof path) == nullptr) return "";
    return path;
}
