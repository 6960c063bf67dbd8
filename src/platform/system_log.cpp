// syslog(3) behind the SystemLog service: opened on the first line, never
// on the console (no LOG_CONS), so a host without a log socket loses the
// lines and nothing else changes.
#include "platform/system_log.h"

#include <syslog.h>
#include <unistd.h>

#include <climits>

namespace {

constexpr const char* kIdentity = "spoolsend";

class SyslogLog : public SystemLog {
public:
    ~SyslogLog() override {
        if (opened_) closelog();
    }

    void Write(LogLevel level, const std::string& line) override {
        if (!opened_) {
            openlog(kIdentity, LOG_PID, LOG_MAIL);
            opened_ = true;
        }
        syslog(level == LogLevel::kWarning ? LOG_WARNING : LOG_INFO, "%s", line.c_str());
    }

private:
    bool opened_ = false;
};

}  // namespace

std::unique_ptr<SystemLog> MakeSystemLog() { return std::make_unique<SyslogLog>(); }

std::string WorkingDirectory() {
    char path[PATH_MAX];
    if (getcwd(path, sizeof path) == nullptr) return "";
    return path;
}
