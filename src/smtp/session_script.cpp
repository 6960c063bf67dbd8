// The replay of a session script: a plain spool file whose first line
// begins with "HELO ", played to the server command by command, with a data
// block after every command answered 354. Shows each command and its reply.
// A data block the server refuses is counted and the replay goes on; a
// command it refuses (4xx or 5xx) ends the replay and the item stays. A
// reply that ends the session (421, or no reply at all), an answer no
// command has, or a file that ends inside a data block ends the run. A
// script that stays in the spool after the server took some of its blocks
// is cut to the rest. The file's holder (the mail transaction) closes it as
// soon as this returns.
#include "smtp/session_script.h"

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "base/settings.h"
#include "base/text.h"
#include "console/console.h"
#include "console/status_line.h"
#include "link/exchange.h"
#include "smtp/delivery_record.h"
#include "smtp/script_cut.h"
#include "smtp/smtp_protocol.h"
#include "smtp/smtp_reply.h"
#include "smtp/smtp_texts.h"
#include "spool/spool_lines.h"
#include "spool/spool_reader.h"

namespace {

using delivery::kDeferred;
using delivery::kDelivered;
using delivery::kFailed;
using delivery::kRefused;
constexpr long kAtEndShown = -1;   // how the end state is printed
constexpr long kNotAtEndShown = 0;

// A command line whole, however many pieces it takes (the file bounds
// it). False when the file ends before its line end: the file's last line,
// or what follows its last line end, is never sent.
bool ReadCommandLine(SpoolFile& spoolFile, std::string& command) {
    return ReadWholeLine(spoolFile, command, std::numeric_limits<std::int64_t>::max()).ended;
}

// Lines up to and including "." alone go out as they stand, no period
// added. The 256-byte piece is a unit of reading, not of the wire: a long
// line goes out as one line, and only a piece that begins a line can be
// the closing ".", so the text after 256 bytes of a line never ends the
// data. A file that ends before that "." stops the replay: the server
// never saw the end of the data, and empty lines sent for ever would not
// give it one (no reply then). A line already begun on the wire gets its
// line end first, so the server sees whole lines up to the end.
std::optional<ServerReply> SendDataBlock(SpoolFile& spoolFile, DeliveryRecord& record) {
    Print(smtp_text::kProgressLead);
    MoveToColumn(1);
    std::int64_t byteCount = 0;
    bool atLineStart = true;
    bool early = false;   // the server spoke before the "."
    std::string piece;    // one room for every piece of the block
    for (;;) {
        std::int16_t pieceLength = 0;
        ReadSpoolLine(spoolFile, piece, pieceLength);
        const bool isEnd = atLineStart && piece == kDataEnd;
        if (!isEnd && AtSpoolEnd(spoolFile)) {
            if (!atLineStart) SendLine("");
            PrintLine();
            return std::nullopt;
        }
        // As in a message: what the server sent during the block answers
        // something else, and the "." is kept back.
        early = isEnd && ReplyWaiting();
        if (early) break;
        // The "." may be the file's last byte, without a line end of its own.
        if (isEnd) {
            SendLine(piece);
        } else {
            SendLinePiece(piece, pieceLength);
        }
        byteCount += std::abs(pieceLength);
        ShowCount(byteCount);
        // The status line's bytes sent: how far into the script's file.
        const std::int64_t position = spoolFile.file.Position();
        UpdateStatus([position](RunStatus& status) { status.bytesSent = position; });
        if (isEnd) break;
        atLineStart = pieceLength > 0;
    }
    const ServerReply reply = early ? ReadEarlyReply() : ReadWholeReply();
    PrintLine();
    ShowReply(reply);
    NoteReply(record, reply);
    return reply;
}

// Passes over a data block up to its closing "."; false when the file ends
// first.
bool SkipDataBlock(SpoolFile& spoolFile) {
    bool atLineStart = true;
    std::string piece;
    for (;;) {
        std::int16_t pieceLength = 0;
        ReadSpoolLine(spoolFile, piece, pieceLength);
        if (atLineStart && piece == kDataEnd) return true;
        if (AtSpoolEnd(spoolFile)) return false;
        atLineStart = pieceLength > 0;
    }
}

// In EHLO mode the run has opened the session (TLS and AUTH included): a
// script's HELO would start it over in the clear state, its STARTTLS or
// AUTH would change it. Such a line is named by its verb only, since an
// AUTH line carries credentials.
bool OpensSession(const std::string& command, std::string& verb) {
    verb = ToUpperAscii(command.substr(0, command.find(' ')));
    for (const char* opening : smtp_text::kSessionOpeningVerbs) {
        if (verb == opening) return true;
    }
    return false;
}

void ShowEndState(bool atEnd) {
    PrintLine(FormatConsoleNumber(atEnd ? kAtEndShown : kNotAtEndShown));
}

// How much a refusal weighs: one for good outweighs a deferral, which
// outweighs none.
int Weight(std::int16_t result) {
    if (result == kRefused) return 2;
    return result == kDeferred ? 1 : 0;
}

// The refusals the replay met: the heaviest decides the item, and the
// latest reply of that weight is the one the item is reported with.
struct Refusals {
    std::int16_t result = kDelivered;
    std::int16_t blocks = 0;
    ServerReply reply;

    void Add(std::int16_t refusal, const ServerReply& refusing) {
        if (Weight(refusal) < Weight(result)) return;
        result = refusal;
        reply = refusing;
    }

    std::int16_t Finish(DeliveryRecord& record) const {
        record.refusedBlocks = blocks;
        if (result != kDelivered) NoteReply(record, reply);
        return result;
    }
};

// The opening lines end at the first command of a transaction.
void NoteTransactionStart(ScriptLayout& layout, std::int64_t at) {
    if (layout.transactionStart < 0) layout.transactionStart = at;
}

// The layout tells which transactions the server took. A refused command
// ends the replay, and the item stays: its rest is not played, and the next
// item's RSET clears what the script began.
std::int16_t Replay(SpoolFile& spoolFile, DeliveryRecord& record, ScriptLayout& layout) {
    PrintLine();
    Refusals refusals;
    std::string command;
    for (;;) {
        const std::int64_t lineStart = spoolFile.file.Position();
        // QUIT is sent by the run at its end, after every item.
        if (!ReadCommandLine(spoolFile, command) || command == smtp_text::kScriptEnd) {
            return refusals.Finish(record);
        }
        std::string verb;
        if (settings.ehlo && OpensSession(command, verb)) {
            PrintLine(smtp_text::kNotSentInEhloMode + Printable(verb) + " ...");
            continue;
        }
        if (EnvelopeVerbOf(command) != EnvelopeVerb::kNone) NoteTransactionStart(layout, lineStart);
        PrintLine(Printable(command));
        SendLine(command);
        NoteEnvelopeCommand(record, command);
        const ServerReply reply = ReadWholeReply();
        ShowReply(reply);
        NoteReply(record, reply);
        if (Accepted(reply)) continue;
        if (!reply.wellFormed || reply.code != kStartMailInput) {
            const std::int16_t refusal = CommandRefusalResult(reply);
            if (refusal == kFailed) return kFailed;
            refusals.Add(refusal, reply);
            return refusals.Finish(record);
        }
        NoteTransactionStart(layout, lineStart);
        const std::optional<ServerReply> blockReply = SendDataBlock(spoolFile, record);
        if (!blockReply) return kFailed;
        const bool taken = Accepted(*blockReply);
        if (!taken) {
            const std::int16_t refusal = RefusalResult(*blockReply);
            if (refusal == kFailed) return kFailed;
            ++refusals.blocks;
            refusals.Add(refusal, *blockReply);
        }
        const std::int64_t blockEnd = spoolFile.file.Position();
        if (taken) layout.delivered.push_back({layout.transactionStart, blockEnd});
        layout.transactionStart = blockEnd;
        const bool atEnd = AtSpoolEnd(spoolFile);
        ShowEndState(atEnd);
        if (atEnd) return refusals.Finish(record);
    }
}

}   // namespace

DeliveryRecord ReplaySessionScript(SpoolFile& spoolFile) {
    DeliveryRecord record;
    ScriptLayout layout;
    record.result = Replay(spoolFile, record, layout);
    // A script that stays in the spool is cut to what the server has not
    // taken, or the next run would send the delivered blocks again.
    if (record.result != delivery::kDelivered && !layout.delivered.empty()) {
        record.scriptCut = CutDeliveredBlocks(spoolFile, layout);
    }
    return record;
}

std::vector<std::string> ScriptEnvelope(SpoolFile& spoolFile) {
    std::vector<std::string> envelope;
    std::string command;
    for (;;) {
        // As in the replay: QUIT and the file's last line are never sent.
        if (!ReadCommandLine(spoolFile, command) || command == smtp_text::kScriptEnd)
            return envelope;
        if (EnvelopeVerbOf(command) != EnvelopeVerb::kNone) envelope.push_back(command);
        if (ToUpperAscii(command) != kDataCommand) continue;
        // A willing server answers DATA with 354; the block runs up to ".".
        if (!SkipDataBlock(spoolFile) || AtSpoolEnd(spoolFile)) return envelope;
    }
}
