// The AUTH secret from a private file or a command's output: the rules a
// source must keep are judged here, on what the host's secret sources
// report, so that the run can end with a configuration error before the
// link is opened. Called by the run after the settings.
#include "app/auth_secret.h"

#include <string>

#include "app/config_keys.h"
#include "base/secret.h"
#include "base/settings.h"
#include "base/text.h"
#include "platform/host/secret_sources.h"

namespace {

constexpr const char* kAuthSecretKey = config_key::kAuthSecret;
constexpr const char* kFileSource = "file:";
// An OAuth access token is a few kilobytes at most; a first line longer
// than this is the wrong file or the wrong command, not a secret.
constexpr std::size_t kLongestSecret = 16384;
// A token helper that refreshes over the network answers within seconds;
// one that hangs must not hold a run from cron for ever.
constexpr int kCommandTimeLimitMs = 60 * 1000;
// Group and others may neither read nor change it: a file others can
// change could be given a secret of their choosing.
constexpr unsigned kOthersBits = 077;

std::string Octal(unsigned bits) {
    std::string text;
    for (int shift = 9; shift >= 0; shift -= 3)
        text.push_back(static_cast<char>('0' + ((bits >> shift) & 7)));
    return text;
}

// The first line (CR LF, LF or CR ends it) of what the source gave, its
// line end stripped. `where` says what gave it, for the errors.
Secret FirstLine(const Secret& head, bool longer, const std::string& where) {
    const std::string& text = head.Reveal();
    const std::size_t end = text.find_first_of("\r\n");
    if (end == std::string::npos && longer) {
        RaiseSettingError(kAuthSecretKey, where + " has a first line longer than " +
                                              std::to_string(kLongestSecret) + " bytes");
    }
    std::string line = text.substr(0, end);
    if (line.empty()) RaiseSettingError(kAuthSecretKey, where + " gives an empty first line");
    // NUL separates the fields of AUTH PLAIN: one in the secret would cut it.
    if (line.find('\0') != std::string::npos) {
        WipeText(line);
        RaiseSettingError(kAuthSecretKey, where + " holds a NUL byte in its first line");
    }
    return Secret(line);
}

Secret FromFile(const std::string& path) {
    const std::string where = "file " + path;
    NamedFile file = TheSecretSources().ReadNamedFile(path, kLongestSecret);
    switch (file.kind) {
        case NamedFile::Kind::kMissing:
        case NamedFile::Kind::kUnreadable:
            RaiseSettingError(kAuthSecretKey, where + " cannot be read: " + file.fault);
        case NamedFile::Kind::kNotRegular:
            RaiseSettingError(kAuthSecretKey, where + " is " + file.fault + ", not a regular file");
        case NamedFile::Kind::kRegular: break;
    }
    if (!file.ownedByUser) {
        RaiseSettingError(kAuthSecretKey, where + " belongs to another user; it must be your own");
    }
    if ((file.permissions & kOthersBits) != 0) {
        RaiseSettingError(kAuthSecretKey, where + " is open to group or others (mode " +
                                              Octal(file.permissions) + "); chmod 600 it");
    }
    return FirstLine(file.head, file.longer, where);
}

// The command's status is told, never its output: that may hold the secret.
Secret FromCommand(const std::string& command) {
    const std::string where = "command";
    CommandOutput output =
        TheSecretSources().RunCommand(command, kCommandTimeLimitMs, kLongestSecret);
    switch (output.ending) {
        case CommandOutput::Ending::kCannotStart:
            RaiseSettingError(kAuthSecretKey, "command cannot start: " + output.fault);
        case CommandOutput::Ending::kTimedOut:
            RaiseSettingError(kAuthSecretKey, "command did not finish within " +
                                                  std::to_string(kCommandTimeLimitMs / 1000) +
                                                  " seconds");
        case CommandOutput::Ending::kSignalled:
            RaiseSettingError(kAuthSecretKey,
                              "command was ended by signal " + std::to_string(output.status));
        case CommandOutput::Ending::kExited: break;
    }
    if (output.status != 0) {
        RaiseSettingError(kAuthSecretKey,
                          "command ended with exit status " + std::to_string(output.status));
    }
    if (output.head.Empty()) RaiseSettingError(kAuthSecretKey, "command gave no output");
    return FirstLine(output.head, output.longer, where);
}

}   // namespace

void ReadAuthSecret() {
    authSecret.Clear();
    const std::string& source = settings.authSecretSource;
    if (source.empty()) return;
    const std::string rest = TrimBlanks(source.substr(source.find(':') + 1));
    authSecret = AuthSecretFromFile(source) ? FromFile(rest) : FromCommand(rest);
}

bool AuthSecretFromFile(const std::string& source) {
    return ToLowerAscii(source.substr(0, source.find(':') + 1)) == kFileSource;
}
