/*
 * Runs the far end of a mail session inside the test. Serve queues whole replies; each byte the
 * code under test sends reaches OnByte through the onSend hook, which gathers it into a line,
 * records commands and moves the next reply to serial.received. StartCase installs that hook and
 * empties the queue, so it has to come before Serve.
 */
#include "smtp/smtp_fixture.h"

#include "console/console.h"

void SmtpTest::StartCase() {
    HostTest::StartCase();
    replies.clear();
    commands.clear();
    sentLine.clear();
    inData = false;
    // Every tick read moves the clock, so a reply the case does not give
    // ends in the receive time-out instead of a hang.
    clock.ticksPerRead = 1;
    clock.secondsPerRead = 0.5;   // and the error countdown ends
    serial.onSend = [this](FakeSerialPort&) { OnByte(); };
}

void SmtpTest::Serve(const std::vector<std::string>& replyList) {
    for (std::string reply : replyList) {
        std::string wire;
        std::size_t start = 0;
        for (;;) {
            const std::size_t end = reply.find('\n', start);
            // On the last line end is npos, and substr cuts the huge count down to what is left.
            wire += reply.substr(start, end - start) + "\r\n";
            if (end == std::string::npos) break;
            start = end + 1;
        }
        replies.push_back(wire);
    }
}

void SmtpTest::OnByte() {
    sentLine.push_back(serial.sent.back());
    if (sentLine.size() < 2 || sentLine.compare(sentLine.size() - 2, 2, "\r\n") != 0) return;
    const std::string line = sentLine.substr(0, sentLine.size() - 2);
    sentLine.clear();
    if (inData) {
        if (line != ".") return;
        inData = false;
    } else {
        commands.push_back(line);
    }
    if (replies.empty()) return;
    const std::string reply = replies.front();
    replies.pop_front();
    // Starting at size - 3 skips the closing CR LF: for "250-a" and "250 b", 14 bytes in all, it
    // finds the CR LF at 5, and the last line starts at 7.
    const std::size_t lastLine = reply.rfind("\r\n", reply.size() - 3);
    const std::string last = lastLine == std::string::npos ? reply : reply.substr(lastLine + 2);
    // The reply to the closing dot cannot open a new data block.
    if (line != "." && last.rfind("354", 0) == 0) inData = true;
    serial.received += reply;
}

std::string SmtpTest::ScreenText() const {
    std::string screen = terminal.Screen();
    while (!screen.empty() && screen.back() == '\n') screen.pop_back();
    return screen;
}

std::string SmtpTest::ProgressRow(std::int32_t count, const std::string& path) {
    std::string row = "       ... now sending " + path;
    const std::string shown = FormatConsoleNumber(count);
    row.replace(0, shown.size(), shown);
    return row;
}
