// The run in the system log, in the form mail administrators read every
// day: a line at the start (the directory and the link), one per item, one
// per article the gateway queued, and one at the end with the counts and
// the exit status. File and server text in the printable form, server text
// cut at 200 bytes. Nothing is written with $syslog=off.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class ItemStatus {
    kSent,       // the server took it
    kDeferred,   // the server refused it; it stays for a later run
    kSkipped,    // passed over without being offered
};

struct ItemLogEntry {
    std::string name;                      // as the screen shows it
    std::string sender;                    // "<jo@example.org>"; "" when not known
    std::vector<std::string> recipients;   // "<ann@example.net>" each
    std::int64_t size = 0;
    ItemStatus status = ItemStatus::kSent;
    std::string detail;   // the server's reply, or why it was passed over
    // The enhanced status code of that reply ("5.1.1"), where the server
    // gives them; "" otherwise.
    std::string dsn;
};

// What the start line names besides the directory. The TLS fields and the
// AUTH user appear only when set, so a run without them logs as before.
struct RunStartEntry {
    std::string link;         // "$link=" as written; "" for the default
    std::string tls;          // "starttls", "implicit"; "" for none
    std::string tlsVersion;   // as negotiated ("TLS1.3"), once known; "" otherwise
    std::string authUser;     // never the secret
};

// "start: dir=/home/jo/mail, link=tcp:smtp.example.org:587, tls=starttls,
// auth_user=jo"
void LogRunStart(const RunStartEntry& entry);
// A run over TLS holds its start line until the handshake has ended, so
// that the line names the version agreed: LogHeldRunStart adds it and
// writes the line, then the warnings held behind it. Any other line of the
// run (the gateway's, the end) writes a held start line first, so the log
// never loses it.
void HoldRunStart(const RunStartEntry& entry);
void LogHeldRunStart(const std::string& tlsVersion);
// "m0001.out: from=<jo@example.org>, to=<ann@example.net>, size=1234,
// status=sent (250 Ok)"; "dsn=5.1.1, " before the status where it is known.
void LogItem(const ItemLogEntry& entry);
// "m0001.out: <note>", a further word on an item after its line.
void LogItemNote(const std::string& name, const std::string& note);
// A warning about the run's set-up, as shown on the screen (a line of the
// configuration file that is not read).
void LogWarning(const std::string& line);
// A line of the gateway's, as given (the caller makes its text printable).
void LogGatewayLine(const std::string& line);
// "end: sent=2, not sent=1, passed over=0, exit 69 (1 item not delivered)";
// only the first call counts.
void LogRunEnd(int status, const std::string& reason);
// Nothing more is written: a listing is no run, and not even an error that
// ends it is logged.
void SilenceRunLog();
// Forgets the counts (tests).
void ResetRunLog();
