// A fixture for the delivery tests: the scripted link plays a server that
// answers each command line with the next reply of the case, takes the data
// after a 354 up to the line "." and then answers with the next reply.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "support/fake_host.h"

class SmtpTest : public HostTest {
protected:
    std::deque<std::string> replies;     // each may hold several lines
    std::vector<std::string> commands;   // command lines received, in order
    std::string sentLine;                // the line being received
    bool inData = false;

    void StartCase() override;
    // Replies without line ends get CR LF; "\n" inside separates lines.
    void Serve(const std::vector<std::string>& replyList);
    // What the screen shows, rows joined by "\n", trailing empty rows cut.
    std::string ScreenText() const;
    // A progress row as the count leaves it: the count over the blanks.
    static std::string ProgressRow(std::int32_t count, const std::string& path);

private:
    void OnByte();
};
