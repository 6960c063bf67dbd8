// The replay of a session script: a plain spool file whose first line
// begins with "HELO ", played to the server command by command, with a data
// block after every command answered 354. Shows each command and its reply;
// the record's result is the number of refused data blocks, or -1 when a
// command was refused, a reply ended the session (421, or no reply at all)
// or the file ended inside a data block. The file's holder (the mail
// transaction) closes it as soon as this returns.
#include "smtp/session_script.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/text.h"
#include "console/console.h"
#include "link/exchange.h"
#include "smtp/delivery_record.h"
#include "smtp/smtp_protocol.h"
#include "smtp/smtp_reply.h"
#include "smtp/smtp_texts.h"
#include "spool/spool_reader.h"

namespace {

constexpr std::int16_t kFailed = -1;
constexpr long kAtEndShown = -1;   // how the end state is printed
constexpr long kNotAtEndShown = 0;

// kSessionEnded: the reply to the block was 421 or no reply at all.
enum class BlockEnd { kTaken, kRefused, kFileEnded, kSessionEnded };

// Lines up to and including "." alone go out as they stand, no period
// added. A file that ends before that "." stops the replay: the server
// never saw the end of the data, and empty lines sent for ever would not
// give it one.
BlockEnd SendDataBlock(SpoolFile& spoolFile, DeliveryRecord& record) {
    Print(smtp_text::kProgressLead);
    MoveToColumn(1);
    std::int64_t byteCount = 0;
    for (;;) {
        std::int16_t pieceLength = 0;
        const std::string line = ReadSpoolLine(spoolFile, pieceLength);
        const bool isEnd = line == kDataEnd;
        if (!isEnd && AtSpoolEnd(spoolFile)) {
            PrintLine();
            return BlockEnd::kFileEnded;
        }
        SendLine(line);
        byteCount += std::abs(pieceLength);
        ShowCount(byteCount);
        if (isEnd) break;
    }
    const ServerReply reply = ReadWholeReply();
    PrintLine();
    ShowReply(reply);
    NoteReply(record, reply);
    if (Accepted(reply)) return BlockEnd::kTaken;
    return EndsSession(reply) ? BlockEnd::kSessionEnded : BlockEnd::kRefused;
}

void ShowEndState(bool atEnd) {
    PrintLine(FormatConsoleNumber(atEnd ? kAtEndShown : kNotAtEndShown));
}

// The result: the number of refused data blocks, or kFailed.
std::int16_t Replay(SpoolFile& spoolFile, DeliveryRecord& record) {
    PrintLine();
    std::int16_t refusedBlocks = 0;
    for (;;) {
        std::int16_t pieceLength = 0;
        const std::string command = ReadSpoolLine(spoolFile, pieceLength);
        // QUIT is sent by the run at its end, after every item.
        if (command == smtp_text::kScriptEnd || AtSpoolEnd(spoolFile)) return refusedBlocks;
        PrintLine(Printable(command));
        SendLine(command);
        NoteEnvelopeCommand(record, command);
        const ServerReply reply = ReadWholeReply();
        ShowReply(reply);
        NoteReply(record, reply);
        if (Accepted(reply)) continue;
        if (!reply.wellFormed || reply.code != kStartMailInput) return kFailed;
        const BlockEnd end = SendDataBlock(spoolFile, record);
        if (end == BlockEnd::kFileEnded || end == BlockEnd::kSessionEnded) return kFailed;
        if (end == BlockEnd::kRefused) ++refusedBlocks;
        const bool atEnd = AtSpoolEnd(spoolFile);
        ShowEndState(atEnd);
        if (atEnd) return refusedBlocks;
    }
}

}   // namespace

DeliveryRecord ReplaySessionScript(SpoolFile& spoolFile) {
    DeliveryRecord record;
    record.result = Replay(spoolFile, record);
    return record;
}

std::vector<std::string> ScriptEnvelope(SpoolFile& spoolFile) {
    std::vector<std::string> envelope;
    for (;;) {
        std::int16_t pieceLength = 0;
        const std::string command = ReadSpoolLine(spoolFile, pieceLength);
        // As in the replay: QUIT and the file's last line are never sent.
        if (command == smtp_text::kScriptEnd || AtSpoolEnd(spoolFile)) return envelope;
        if (EnvelopeVerbOf(command) != EnvelopeVerb::kNone) envelope.push_back(command);
        if (ToUpperAscii(command) != kDataCommand) continue;
        // A willing server answers DATA with 354; the block runs up to ".".
        for (;;) {
            const std::string line = ReadSpoolLine(spoolFile, pieceLength);
            if (line == kDataEnd) break;
            if (AtSpoolEnd(spoolFile)) return envelope;
        }
        if (AtSpoolEnd(spoolFile)) return envelope;
    }
}
