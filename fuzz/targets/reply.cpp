// ReceiveReply and ParseReplyLine, and the session opening (greeting, HELO with
// its reply loop, QUIT), over arbitrary server bytes. Lines reach the
// callers whole, without CR and LF (the inputs stay below the 64 KiB a
// line may hold); a reply never makes the program fail on its own account
// (error 0); the run ends with QUIT, the data link error, error 3 (a
// greeting other than 220, a HELO reply that is no reply or a 4xx) or the
// HELO check, and sends nothing else: HELO, or QUIT alone after a 554
// greeting.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/run.h"
#include "base/fatal_error.h"
#include "base/text.h"
#include "link/exchange.h"
#include "smtp/reply_line.h"
#include "support/fuzz_host.h"

namespace {

constexpr const char* kHeloLine = "HELO example.org\r\n";

// The bytes up to the first LF without their CR bytes, as the link hands a
// line over.
std::string FirstLineAsReceived(const std::string& bytes) {
    std::string line;
    for (const char c : bytes.substr(0, bytes.find('\n'))) {
        if (c != '\r') line += c;
    }
    return line;
}

void CheckReplies(const std::string& bytes) {
    FuzzWorld& world = ResetFuzzWorld();
    world.serial.received = bytes;
    const int status = RunGuarded([&] {
        std::string unread = bytes;   // what the link has not handed over yet
        for (std::size_t i = 0; i <= bytes.size(); ++i) {
            std::string line = "left over";
            const bool whole = ReceiveReply(line);
            FuzzCheck(whole && line.size() <= kReplyLineLimit,
                      "a line within the limit not taken whole", line);
            FuzzCheck(line == FirstLineAsReceived(unread),
                      "a reply line is not the server's line without its CR bytes", line);
            unread.erase(0, unread.find('\n') + 1);
            const ReplyLine read = ParseReplyLine(line);
            const std::string& rest = read.text;
            FuzzCheck(rest.empty() || rest[0] != ' ', "ParseReplyLine left a leading blank", rest);
            FuzzCheck(rest.size() + 3 <= line.size() || rest.empty(),
                      "ParseReplyLine kept part of the code", line);
            FuzzCheck(!read.continues || read.wellFormed, "a line that is no reply continues one",
                      line);
        }
        FuzzCheck(false, "more reply lines than bytes", bytes);
    });
    FuzzCheck(status == exit_status::kLinkError,
              "reading replies ended other than with the data link error", bytes);
}

void CheckSessionOpening(const std::string& bytes) {
    FuzzWorld& world = ResetFuzzWorld();
    WriteFuzzFile("wattcp.cfg", "HELO=example.org\r\n");
    WriteFuzzFile("spool/readme.txt", "no spool items here\r\n");
    world.serial.received = bytes;
    int returned = -1;
    const int status = RunGuarded([&] { returned = RunSpoolsend(""); });
    const std::string& sent = world.serial.sent;
    if (status == -1) {
        FuzzCheck(returned == exit_status::kOk, "an empty spool ended with another status");
        FuzzCheck(sent == std::string(kHeloLine) + "QUIT\r\n", "wire of a whole session", sent);
        return;
    }
    FuzzCheck(status == exit_status::kLinkError || status == exit_status::kServerDeferred ||
                  status == exit_status::kServerResponse || status == exit_status::kHeloRefused,
              "the session opening ended with a status other than 75, 76 or 78", bytes);
    const bool greetingRefused = TrimLeadingBlanks(FirstLineAsReceived(bytes)).rfind("554", 0) == 0;
    FuzzCheck(sent.empty() || sent == kHeloLine || (greetingRefused && sent == "QUIT\r\n"),
              "a failed opening sent more than HELO, or QUIT without a 554 greeting", sent);
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    CheckReplies(bytes);
    CheckSessionOpening(bytes);
    return 0;
}
