// The system log: one line per item of the run for the mail administrator,
// through syslog(3) as facility mail under the name "spoolsend". Where the
// host has no log socket the lines are lost silently, as syslog(3) does.
#pragma once

#include <memory>
#include <string>

enum class LogLevel { kInfo, kWarning };

struct SystemLog {
    virtual ~SystemLog() = default;
    // False when no line written would arrive anywhere, so that a caller
    // need not build it.
    virtual bool Reaches() { return true; }
    virtual void Write(LogLevel level, const std::string& line) = 0;
};

std::unique_ptr<SystemLog> MakeSystemLog();
// The absolute path of the directory the run works in; "" when the host
// cannot tell.
std::string WorkingDirectory();
