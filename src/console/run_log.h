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
    kRefused,    // the server refused it for good (5xx); it stays
    kDeferred,   // the server asked for a later try (4xx); it stays
    kNotSent,    // it cannot be sent as it is, or the session ended at it; it stays
    kSkipped,    // passed over without being offered (empty, locked, being written)
};

// The items of the run so far, in the words of the run's end row ("1 item
// not delivered, 2 delivered"): the end line of the log gives the same
// figures, and together they are every item the run saw.
struct RunCounts {
    std::int32_t delivered = 0;
    // Refused, not sendable as they are, changed while sent, or the one the
    // session ended at: they stay and make the status 69.
    std::int32_t notDelivered = 0;
    std::int32_t deferred = 0;     // the server asked for a later try
    std::int32_t passedOver = 0;   // not offered, the status unchanged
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
// The run's counts as they stand after an item; the end line gives the
// last ones, whichever way the run ends.
void NoteRunCounts(const RunCounts& counts);
// The line that said why the run is ending (the link's failure, the
// configuration error), added to the end line's reason: the log has no
// other line that says it.
void NoteEndCause(const std::string& line);
// "end: sent=2, not sent=1, deferred=0, passed over=0, exit 69 (1 item not
// delivered, 2 delivered)"; only the first call counts.
void LogRunEnd(int status, const std::string& reason);
// Nothing more is written: a listing is no run, and not even an error that
// ends it is logged.
void SilenceRunLog();
// Forgets the counts (tests).
void ResetRunLog();
