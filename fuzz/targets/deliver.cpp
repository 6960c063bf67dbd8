// ScanMessageHeaders and a whole DeliverMessage over an arbitrary spool
// item, against a server that accepts everything. The first input byte picks
// the settings (From, Date and Cc rules, X-Mailer text, user address, KA9Q
// mode); the rest is the spool file, or in KA9Q mode the ".wrk" and ".txt"
// files separated by a line "--"; with the top bit of the first byte, a
// further part is what the server sends, in place of a willing server.
// Without it, the words "refuse STAGE CODE" in the item's first line (never
// sent) make the willing server refuse one step (MAIL, RCPT, DATA or DOT)
// with that code, and the result must be the one the model gives: 421 ends
// the run, another 4xx defers the item and a 5xx refuses it, nothing more of
// the item is sent after a refused command, and the reply kept is the
// refusal. What reaches the wire must be valid SMTP:
// commands without a CR or LF inside, every line ended by CR LF, the data
// ended by "." alone on a line, every data line that begins with "." stuffed,
// the header field by field and the body exactly as the file holds them;
// the envelope the model of the field rules (or of the ".wrk" lines) gives,
// and nothing between a command's angle brackets that is no address; a session
// script's lines whole, as they stand.
//
// With the word "pipeline" in the first line, a message is also sent twice
// in one pipelined session (two spool items of the same bytes, the second
// one's envelope going with the first one's "."), and the lines on the wire
// and both results must be what a model of the pipelined transaction gives
// for the refusal asked, from each item's lines in a lockstep run of the
// two (the first one's scan may set cc_ignore for the second): every envelope command of an item as one group,
// DATA only after a group with no refusal, RSET in the next item's group
// only after a transaction left open, nothing after a failure. With "cut
// N" the model server answers nothing from line N on: the run then ends
// with the data link error, and what went is the start of that model's
// wire, line N included.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/fatal_error.h"
#include "base/settings.h"
#include "smtp/deliver_message.h"
#include "smtp/delivery_record.h"
#include "smtp/delivery_session.h"
#include "smtp/header_scan.h"
#include "smtp/outgoing_message.h"
#include "smtp/prepare_item.h"
#include "smtp/smtp_reply.h"
#include "spool/spool_reader.h"
#include "support/fuzz_host.h"
#include "support/smtp_model.h"

namespace {

constexpr const char* kPlainPath = "spool\\M0001.OUT";
constexpr const char* kJobPath = "nos\\mqueue\\12.txt";

void ApplySettings(std::uint8_t flags) {
    settings.msg_from = (flags & 1) ? 1 : 0;
    settings.msg_date = (flags & 2) ? 1 : 0;
    settings.cc_ignore = (flags & 4) ? 1 : 0;
    static const char* const kMailers[] = {"", "Mailer 2", "-Mailer 2",
                                           "spoolsend 1.0 (a long mailer name for a long line)"};
    settings.xMailer = kMailers[(flags >> 3) & 3];
    settings.userAddress = (flags & 32) ? "user@example.org" : "";
}

bool HoldsControlByte(const std::string& text) {
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 32 || byte == 127) return true;
    }
    return false;
}

// What stands between the angle brackets of an envelope command.
std::string CommandAddress(const std::string& command, const std::string& lead) {
    if (command.size() < lead.size() + 1) return "";
    return command.substr(lead.size(), command.size() - lead.size() - 1);
}

void CheckScan(const std::string& file) {
    FuzzWorld& world = ResetFuzzWorld();
    (void)world;
    WriteFuzzFile("spool/M0001.OUT", file);
    RunGuarded([&] {
        SpoolFile spoolFile(kPlainPath);
        std::int16_t pieceLength = 0;
        ReadSpoolLine(spoolFile, pieceLength);
        OutgoingMessage message;
        const bool ready = ScanMessageHeaders(spoolFile, message);
        FuzzCheck(!ready || message.recipientCommands.size() <= kMaxRecipients,
                  "more recipients than the limit, yet ready");
        FuzzCheck(message.senderCommand.rfind("MAIL FROM:<", 0) == 0 &&
                      message.senderCommand.back() == '>',
                  "sender command malformed", message.senderCommand);
        FuzzCheck(!HoldsControlByte(message.senderCommand), "a control byte in the sender command",
                  message.senderCommand);
        FuzzCheck(ModelCommandAddress(CommandAddress(message.senderCommand, "MAIL FROM:<")),
                  "the sender command carries no address", message.senderCommand);
        if (!ready) {
            FuzzCheck(!message.unsendable.empty(), "not ready, and no reason given");
            return;
        }
        FuzzCheck(!message.recipientCommands.empty(), "ready without a recipient");
        FuzzCheck(!message.headerLines.empty() && message.headerLines.back().empty(),
                  "ready, but the last header line is not the empty line");
        for (const std::string& command : message.recipientCommands) {
            FuzzCheck(command.rfind("RCPT TO:<", 0) == 0 && command.back() == '>',
                      "recipient command malformed", command);
            FuzzCheck(!HoldsControlByte(command), "a control byte in a recipient command", command);
            FuzzCheck(ModelCommandAddress(CommandAddress(command, "RCPT TO:<")),
                      "a recipient command carries no address", command);
        }
    });
}

// The offset right after the marker line, however long it is.
std::size_t MarkerLineEnd(const std::string& file) {
    std::size_t offset = 0;
    for (const ModelPiece& piece : ModelPieces(file)) {
        const int length = piece.pieceLength;
        offset += static_cast<std::size_t>(length < 0 ? -length : length);
        if (length > 0) break;
    }
    return offset;
}

// The offset of the body: right after the first empty line after the
// marker line (the scan ends there when the message is ready). Lines are
// whole: a piece begins one only when it is the first or the piece before
// it ended one, so the line end of a line longer than a piece is no empty
// line.
std::size_t BodyOffset(const std::string& file) {
    const std::vector<ModelPiece> pieces = ModelPieces(file);
    std::size_t offset = 0;
    std::size_t line = 0;
    bool lineStart = true;
    for (const ModelPiece& piece : pieces) {
        const int length = piece.pieceLength;
        offset += static_cast<std::size_t>(length < 0 ? -length : length);
        if (line > 0 && lineStart && length > 0 && piece.text.empty()) return offset;
        if (length > 0) ++line;
        if (length != 0) lineStart = length > 0;
    }
    return std::string::npos;
}

// The recipients of a plain message by the field rules, a queue job's from
// its ".wrk" lines; either is sent only when it names at least one, no more
// than the limit, and every one an address that can stand in a command.
bool Sendable(const std::vector<std::string>& named) {
    if (named.empty() || named.size() > kMaxRecipients) return false;
    for (const std::string& address : named) {
        if (!ModelCommandAddress(address)) return false;
    }
    return true;
}

// A well-formed reply that is no acceptance, as the model server gives it.
// strict: to MAIL FROM, DATA or a script's command, where every code but a
// 4xx or a 5xx means the two sides are out of step.
std::int16_t ModelRefusalResult(int code, bool strict) {
    if (code == 421) return delivery::kFailed;
    if (code >= 400 && code <= 499) return delivery::kDeferred;
    if (code >= 500 && code <= 599) return delivery::kRefused;
    return strict ? delivery::kFailed : delivery::kRefused;
}

bool IsAcceptance(int code) { return code == 250 || code == 251; }

// The result of a message's transaction against the model server: every
// stage is reached unless one before it refused, and a sendable item has a
// recipient.
std::int16_t ModelTransactionResult(const ServerRefusal& refusal) {
    switch (refusal.stage) {
        case RefusedStage::kNone: return delivery::kDelivered;
        case RefusedStage::kSender:
            return IsAcceptance(refusal.code) ? delivery::kDelivered
                                              : ModelRefusalResult(refusal.code, true);
        case RefusedStage::kRecipient:
        case RefusedStage::kDataEnd:
            return IsAcceptance(refusal.code) ? delivery::kDelivered
                                              : ModelRefusalResult(refusal.code, false);
        case RefusedStage::kData:
            return refusal.code == 354 ? delivery::kDelivered
                                       : ModelRefusalResult(refusal.code, true);
    }
    return delivery::kDelivered;
}

// A script against the model server: whether the refused step is reached
// depends on the script, and a willing server still ends some scripts (a
// "quit" in small letters, a file that ends inside a data block). A
// refused command is the last line sent; a refused data block is counted
// and the replay goes on.
void CheckScriptAgainstModel(const DeliveryRecord& record, const ServerRefusal& refusal,
                             const ModelServerTrace& trace, const std::vector<std::string>& lines,
                             const std::string& sent) {
    const std::int16_t result = record.result;
    if (!trace.refused || IsAcceptance(refusal.code)) {
        FuzzCheck(result == delivery::kDelivered || result == delivery::kFailed,
                  "a script refused though the server refused nothing", sent);
        FuzzCheck(record.refusedBlocks == 0, "blocks counted as refused", sent);
        return;
    }
    if (refusal.stage != RefusedStage::kDataEnd) {
        // A 354 to another command than DATA starts a data block the model
        // server knows nothing of.
        if (refusal.code == 354) return;
        FuzzCheck(result == ModelRefusalResult(refusal.code, true),
                  "a script's refused command gave another result than the model's", sent);
        FuzzCheck(trace.refusedLine + 1 == lines.size(),
                  "a script sent more after a refused command", sent);
        FuzzCheck(LastReplyLine(record) == RefusalLine(refusal),
                  "a script's refused command is not the reply kept", sent);
        return;
    }
    const std::int16_t expected = ModelRefusalResult(refusal.code, false);
    if (expected == delivery::kFailed) {
        FuzzCheck(result == delivery::kFailed, "a 421 to a data block did not end the run", sent);
        FuzzCheck(trace.refusedLine + 1 == lines.size(), "a script sent more after a 421", sent);
        return;
    }
    if (result == delivery::kFailed) return;   // a later end the willing server gave
    FuzzCheck(result == expected, "a script's refused block gave another result than the model's",
              sent);
    FuzzCheck(record.refusedBlocks == 1, "the refused block not counted once", sent);
    FuzzCheck(LastReplyLine(record) == RefusalLine(refusal),
              "a script's refused block is not the reply kept", sent);
}

void CheckDelivery(const std::string& file, const std::string& header,
                   const std::string& envelopeFile, const std::string& body, bool ka9q, bool script,
                   const DeliveryRecord& record, int status, const std::string& sent, bool ccIgnore,
                   const ServerRefusal& refusal, const ModelServerTrace& trace) {
    const std::int16_t result = record.result;
    const ModelEnvelope job =
        ModelQueueEnvelope(ModelTextLines(envelopeFile), settings.userAddress);
    std::vector<std::string> named;
    if (ka9q) {
        named = job.recipients;
    } else if (!script) {
        named = ModelRecipients(header, ccIgnore);
    }
    const bool sendable = (!ka9q || job.complete) && Sendable(named);
    if (status == -1 && result == delivery::kPassedOver) {
        // An item that cannot be sent as it is puts nothing on the wire.
        // A queue job is also passed over when its ".wrk" cannot be read.
        FuzzCheck(sent.empty(), "a passed-over item sent something", sent);
        FuzzCheck(ka9q || script || !sendable,
                  "a message whose header names recipients was passed over", header);
        return;
    }
    FuzzCheck(script || sendable, "an item sent without the recipients its envelope names",
              ka9q ? envelopeFile : header);
    FuzzCheck(EveryLfAfterCr(sent), "an LF on the wire without its CR", sent);
    bool complete = false;
    const std::vector<std::string> lines = WireLines(sent, complete);
    FuzzCheck(complete, "bytes after the last CR LF", sent);
    FuzzCheck(!lines.empty() && lines[0] == "RSET", "the delivery does not begin with RSET", sent);
    if (script) {
        // The script's lines whole, as the model plays them.
        std::int16_t expected = 0;
        const std::string wire = "RSET\r\n" + ModelScriptWire(file, expected);
        if (trace.refused) {
            if (status == -1) CheckScriptAgainstModel(record, refusal, trace, lines, sent);
            // A refusal stops the replay or only counts a block: what went
            // is the willing server's wire, or the start of it. An
            // acceptance or a 354 in its place changes how lines are read.
            if (IsAcceptance(refusal.code) || refusal.code == 354) return;
            FuzzCheck(wire.rfind(sent, 0) == 0, "a refused script sent what its lines do not hold",
                      "model:\n" + wire + "\nsent:\n" + sent);
            if (refusal.stage == RefusedStage::kDataEnd && refusal.code != 421) {
                FuzzCheck(sent == wire, "a refused block changed the rest of the script", sent);
            }
            return;
        }
        FuzzCheck(status == -1, "a script ended the run against a willing server", sent);
        FuzzCheck(sent == wire, "the script on the wire differs from its lines",
                  "model:\n" + wire + "\nsent:\n" + sent);
        FuzzCheck(result == expected, "the script's result differs from the model's", sent);
        return;
    }
    FuzzCheck(status == -1 || (ka9q && status == 70),
              "a plain delivery ended the run against a willing server", sent);
    if (status != -1) return;
    FuzzCheck(result == ModelTransactionResult(refusal), "the result differs from the model's",
              sent);
    if (result != delivery::kDelivered) {
        FuzzCheck(trace.refused, "not delivered, yet the server refused nothing", sent);
        FuzzCheck(LastReplyLine(record) == RefusalLine(refusal),
                  "the refusal is not the reply kept", LastReplyLine(record));
        FuzzCheck(trace.refusedLine + 1 == lines.size(), "more sent after the refused step", sent);
    }
    // After a refused command nothing of the data went; a refused "."
    // came after the whole message, which is checked as a delivered one.
    if (result != delivery::kDelivered && refusal.stage != RefusedStage::kDataEnd) return;
    std::size_t i = 1;
    FuzzCheck(lines.size() > i && lines[i].rfind("MAIL FROM:<", 0) == 0, "no MAIL FROM", sent);
    const std::string sender =
        ka9q ? job.sender : ModelSender(header, settings.userAddress, settings.msg_from != 0);
    FuzzCheck(lines[i] == "MAIL FROM:<" + sender + ">", "the sender differs from the model", sent);
    for (++i; i < lines.size() && lines[i].rfind("RCPT TO:<", 0) == 0; ++i) {}
    const std::size_t recipients = i - 2;
    FuzzCheck(recipients <= kMaxRecipients && recipients >= 1, "recipient count", sent);
    std::vector<std::string> expected;
    for (const std::string& address : named) expected.push_back("RCPT TO:<" + address + ">");
    const std::vector<std::string> offered(lines.begin() + 2,
                                           lines.begin() + static_cast<std::ptrdiff_t>(i));
    FuzzCheck(offered == expected, "the recipients offered differ from the envelope's", sent);
    for (std::size_t j = 1; j < i; ++j) {
        FuzzCheck(lines[j].find('\r') == std::string::npos, "a command holds a bare CR", lines[j]);
    }
    FuzzCheck(i < lines.size() && lines[i] == "DATA", "no DATA after the envelope", sent);
    ++i;
    FuzzCheck(lines.back() == ".", "the data does not end with \".\" alone", sent);
    std::size_t headerEnd = i;
    if (!ka9q) {
        while (headerEnd + 1 < lines.size() && !lines[headerEnd].empty()) ++headerEnd;
        FuzzCheck(headerEnd + 1 < lines.size(), "no empty line after the header", sent);
        ++headerEnd;
    }
    if (!ka9q) {
        std::string wireHeader;
        for (std::size_t j = i; j < headerEnd; ++j) wireHeader += lines[j] + "\r\n";
        FuzzCheck(wireHeader == ModelWireHeader(header, settings.msg_date != 0, settings.xMailer),
                  "the header on the wire differs from the file's fields", wireHeader);
    }
    for (std::size_t j = i; j + 1 < lines.size(); ++j) {
        FuzzCheck(lines[j] != ".", "a data line \".\" ends the data early", sent);
        FuzzCheck(StuffedDataLine(lines[j]),
                  "a data line holds a CR or begins with an unstuffed \".\"", lines[j]);
    }
    // The body on the wire: everything between the header and the final ".".
    std::size_t bodyStart = 0;
    for (std::size_t j = 0, position = 0; j < lines.size(); ++j) {
        if (j == headerEnd) {
            bodyStart = position;
            break;
        }
        position += lines[j].size() + 2;
    }
    const std::string wireBody = sent.substr(bodyStart, sent.size() - bodyStart - 3);
    FuzzCheck(wireBody == ModelWireBody(body), "the body on the wire differs from the file",
              "file body:\n" + body + "\nwire body:\n" + wireBody);
}

// Against arbitrary server bytes the delivery ends in any way it can, but
// what it sent stays well formed: CR LF lines, commands without a bare CR,
// and data that only the final "." ends.
void CheckAgainstAnyServer(bool ka9q, bool script, const DeliveryRecord& record, int status,
                           const std::string& sent) {
    FuzzCheck(status == -1 || status == exit_status::kLinkError || (ka9q && status == 70),
              "the delivery ended the run other than with the data link error", sent);
    const std::int16_t result = record.result;
    if (status == -1) {
        FuzzCheck(result == delivery::kDelivered || result == delivery::kRefused ||
                      result == delivery::kPassedOver || result == delivery::kDeferred ||
                      result == delivery::kFailed,
                  "result", sent);
        if (result == delivery::kPassedOver)
            FuzzCheck(sent.empty(), "a passed-over item sent something", sent);
        // The reply kept is the refusal that decided: a 4xx other than 421
        // for a deferral, a well-formed reply that is neither an acceptance
        // nor a 4xx for a refusal.
        const ServerReply& reply = record.reply;
        if (result == delivery::kDeferred) {
            FuzzCheck(
                reply.wellFormed && reply.code >= 400 && reply.code <= 499 && reply.code != 421,
                "deferred without a 4xx", LastReplyLine(record));
        }
        if (result == delivery::kRefused) {
            FuzzCheck(
                reply.wellFormed && !Accepted(reply) && (reply.code < 400 || reply.code > 499),
                "refused without a refusal", LastReplyLine(record));
        }
        if (result == delivery::kDelivered) {
            FuzzCheck(record.refusedBlocks == 0, "delivered with refused blocks", sent);
        }
    }
    FuzzCheck(EveryLfAfterCr(sent), "an LF on the wire without its CR", sent);
    bool complete = false;
    const std::vector<std::string> lines = WireLines(sent, complete);
    FuzzCheck(complete, "bytes after the last CR LF", sent);
    FuzzCheck(lines.empty() || lines[0] == "RSET", "the delivery does not begin with RSET", sent);
    if (script) return;
    bool inData = false;
    for (std::size_t j = 0; j < lines.size(); ++j) {
        const std::string& line = lines[j];
        if (!inData) {
            FuzzCheck(line.find('\r') == std::string::npos, "a command holds a bare CR", line);
            inData = line == "DATA";
            continue;
        }
        if (line == ".") {
            FuzzCheck(j + 1 == lines.size(), "lines sent after the final \".\"", sent);
            continue;
        }
        FuzzCheck(StuffedDataLine(line), "a data line holds a CR or begins with an unstuffed \".\"",
                  line);
    }
}

// An item's lines from a lockstep delivery to a willing server: envelope
// its MAIL FROM and RCPT TO lines, data its lines after DATA up to "."
// included.
struct ItemLines {
    std::vector<std::string> envelope;
    std::vector<std::string> data;
};

bool SplitItemLines(const std::string& sent, ItemLines& item) {
    bool complete = false;
    const std::vector<std::string> lines = WireLines(sent, complete);
    std::size_t dataAt = 1;
    while (dataAt < lines.size() && lines[dataAt] != "DATA") ++dataAt;
    if (dataAt == lines.size()) return false;
    const auto at = [&lines](std::size_t index) {
        return lines.begin() + static_cast<std::ptrdiff_t>(index);
    };
    item.envelope.assign(at(1), at(dataAt));
    item.data.assign(at(dataAt + 1), lines.end());
    return true;
}

// The wire of the pipelined pair by the model, from each item's own lines.
// The two may differ though their files are the same: the first one's scan
// can set cc_ignore for the rest of the run (a Resent-To field, a Received
// "for " clause), and the second one's envelope then follows that rule.
// The refusal falls in the first item, which reaches every stage.
std::vector<std::string> ModelPipelinedWire(const ItemLines& one, const ItemLines& two,
                                            const ServerRefusal& refusal, std::int16_t& first,
                                            std::int16_t& second) {
    std::vector<std::string> wire;
    const auto add = [&wire](const std::vector<std::string>& part) {
        wire.insert(wire.end(), part.begin(), part.end());
    };
    first = ModelTransactionResult(refusal);
    second = first == delivery::kFailed ? -2 : delivery::kDelivered;
    add(one.envelope);
    const bool refusedBeforeData =
        first != delivery::kDelivered && refusal.stage != RefusedStage::kDataEnd;
    if (refusedBeforeData) {
        if (refusal.stage == RefusedStage::kData) wire.emplace_back("DATA");
        if (first == delivery::kFailed) return wire;
        wire.emplace_back("RSET");
        add(two.envelope);
    } else {
        wire.emplace_back("DATA");
        add(one.data);
        add(two.envelope);
        if (first == delivery::kFailed) return wire;
    }
    wire.emplace_back("DATA");
    add(two.data);
    return wire;
}

void CheckPipelined(const std::string& file, std::uint8_t flags, const ServerRefusal& refusal) {
    // Each item's own lines, from lockstep deliveries of the two in one run
    // to a willing server.
    FuzzWorld& reference = ResetFuzzWorld();
    ApplySettings(flags);
    WriteFuzzFile("spool/M0001.OUT", file);
    WriteFuzzFile("spool/M0002.OUT", file);
    AttachWillingServer(reference.serial);
    DeliveryRecord alone;
    if (RunGuarded([&] { alone = DeliverMessage(kPlainPath); }) != -1) return;
    if (alone.result != delivery::kDelivered) return;
    const std::string firstSent = reference.serial.sent;
    if (RunGuarded([&] { alone = DeliverMessage("spool\\M0002.OUT"); }) != -1) return;
    if (alone.result != delivery::kDelivered) return;
    ItemLines one;
    ItemLines two;
    if (!SplitItemLines(firstSent, one)) return;
    if (!SplitItemLines(reference.serial.sent.substr(firstSent.size()), two)) return;

    FuzzWorld& world = ResetFuzzWorld();
    ApplySettings(flags);
    WriteFuzzFile("spool/M0001.OUT", file);
    WriteFuzzFile("spool/M0002.OUT", file);
    const std::size_t cutAt = CutAskedBy(file);
    AttachWillingServer(world.serial, refusal, cutAt);
    DeliverySession session;
    session.pipelining = true;
    PreparedItem firstItem;
    PreparedItem secondItem;
    DeliveryRecord first;
    DeliveryRecord second;
    first.result = -2;
    second.result = -2;
    bool asked = false;
    const int status = RunGuarded([&] {
        PrepareItem("spool\\M0001.OUT", firstItem);
        first = DeliverItem("spool\\M0001.OUT", firstItem, session, [&]() -> PreparedItem* {
            FuzzCheck(!asked, "the next item asked for twice");
            asked = true;
            PrepareItem("spool\\M0002.OUT", secondItem);
            return &secondItem;
        });
        if (first.result == delivery::kFailed) return;
        if (!asked) PrepareItem("spool\\M0002.OUT", secondItem);
        second = DeliverItem("spool\\M0002.OUT", secondItem, session);
    });
    std::int16_t firstExpected = 0;
    std::int16_t secondExpected = 0;
    const std::vector<std::string> model =
        ModelPipelinedWire(one, two, refusal, firstExpected, secondExpected);
    std::string modelText;
    for (const std::string& line : model) modelText += line + "\r\n";
    const std::string& sent = world.serial.sent;
    if (cutAt < model.size()) {
        FuzzCheck(status == exit_status::kLinkError,
                  "a server that fell silent did not end the run with the link error", sent);
        FuzzCheck(modelText.rfind(sent, 0) == 0, "a cut link: more or other lines than the model's",
                  "model:\n" + modelText + "\nsent:\n" + sent);
        bool complete = false;
        const std::vector<std::string> went = WireLines(sent, complete);
        FuzzCheck(went.size() > cutAt, "a cut link: the line cut at never went", sent);
        return;
    }
    FuzzCheck(status == -1, "the pipelined pair ended the run", sent);
    FuzzCheck(sent == modelText, "the pipelined wire differs from the model's",
              "model:\n" + modelText + "\nsent:\n" + sent);
    FuzzCheck(first.result == firstExpected, "the first item's result differs from the model's",
              sent);
    FuzzCheck(second.result == secondExpected, "the second item's result differs from the model's",
              sent);
    if (first.result != delivery::kDelivered && refusal.stage != RefusedStage::kNone) {
        FuzzCheck(LastReplyLine(first) == RefusalLine(refusal),
                  "the refusal in the group is not the reply kept", LastReplyLine(first));
    }
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t flags = data[0];
    const bool ka9q = (flags & 64) != 0;
    const bool hostile = (flags & 128) != 0;
    std::string parts[3];
    SplitInput(data + 1, size - 1, (ka9q ? 2 : 1) + (hostile ? 1 : 0), parts);

    if (!ka9q && !hostile) CheckScan(parts[0]);

    FuzzWorld& world = ResetFuzzWorld();
    ApplySettings(flags);
    const ServerRefusal refusal = hostile ? ServerRefusal{} : RefusalAskedBy(parts[0]);
    std::shared_ptr<const ModelServerTrace> trace;
    if (hostile) {
        world.serial.received = parts[ka9q ? 2 : 1];
    } else {
        trace = AttachWillingServer(world.serial, refusal);
    }
    std::string header;   // after the marker line, up to the body
    std::string body;
    bool script = false;
    std::string path;
    if (ka9q) {
        settings.ka9q = "nos";
        WriteFuzzFile("nos/mqueue/12.wrk", parts[0]);
        WriteFuzzFile("nos/mqueue/12.txt", parts[1]);
        body = ModelBeforeEndMark(parts[1]);   // the DOS end mark is not sent
        path = kJobPath;
    } else {
        WriteFuzzFile("spool/M0001.OUT", parts[0]);
        script = parts[0].rfind("HELO ", 0) == 0;
        const std::string text = ModelBeforeEndMark(parts[0]);
        const std::size_t offset = BodyOffset(text);
        if (offset != std::string::npos) body = text.substr(offset);
        const std::size_t headerStart = MarkerLineEnd(text);
        const std::size_t headerEnd = offset == std::string::npos ? text.size() : offset;
        header = text.substr(headerStart, headerEnd - headerStart);
        path = kPlainPath;
    }
    DeliveryRecord record;
    record.result = -2;
    const bool ccIgnore = settings.cc_ignore != 0;   // the scan may set it
    const int status = RunGuarded([&] { record = DeliverMessage(path); });
    if (hostile) {
        CheckAgainstAnyServer(ka9q, script, record, status, world.serial.sent);
    } else {
        CheckDelivery(ka9q ? "" : parts[0], header, ka9q ? parts[0] : "", body, ka9q, script,
                      record, status, world.serial.sent, ccIgnore, refusal, *trace);
    }
    if (!hostile && !ka9q && !script && PipelineAskedBy(parts[0])) {
        CheckPipelined(parts[0], flags, refusal);
    }
    return 0;
}
