/*
 * Works out, from whole strings in memory, what a mail run is expected to put on the wire, and
 * plays the server at the other end. AttachWillingServer hooks a callback into the fake port that
 * answers sent lines, with one refusal or a cut-off when asked. The Model functions turn a script,
 * header, body or queue lines into expected pieces, addresses or bytes, through small line
 * splitters that differ in how they treat the end of the text. Finding addresses in a field is
 * left to AddressList and ExtractAddress, so the models follow whatever those return.
 */
#include "support/smtp_model.h"

#include <memory>
#include <string>

#include "base/text.h"
#include "smtp/address_list.h"

namespace {

// Shared by the port's callback and the trace pointer handed to the caller. lineStart is the
// offset in port.sent of the first byte not yet taken as part of a line.
struct WillingServerState {
    std::size_t lineStart = 0;
    bool inData = false;
    ServerRefusal refusal;   // kNone once it has been given
    std::size_t lines = 0;   // received so far
    // Lines past this count get no reply; SIZE_MAX never cuts.
    std::size_t cutAt = SIZE_MAX;
    ModelServerTrace trace;
};

std::string UpperAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

}   // namespace

// Looks only at the first line and the first "refuse " in it, case as written. "refuse RCPT 550"
// gives kRecipient with 550; "refuse RCPT 55" is too short and gives the default, no refusal.
// Characters behind the three digits are ignored.
ServerRefusal RefusalAskedBy(const std::string& item) {
    const std::string firstLine = item.substr(0, item.find_first_of("\r\n"));
    static const struct {
        const char* word;
        RefusedStage stage;
    } kStages[] = {{"MAIL ", RefusedStage::kSender},
                   {"RCPT ", RefusedStage::kRecipient},
                   {"DATA ", RefusedStage::kData},
                   {"DOT ", RefusedStage::kDataEnd}};
    const std::string lead = "refuse ";
    const std::size_t at = firstLine.find(lead);
    if (at == std::string::npos) return {};
    const std::string rest = firstLine.substr(at + lead.size());
    for (const auto& stage : kStages) {
        const std::string word = stage.word;
        if (rest.rfind(word, 0) != 0 || rest.size() < word.size() + 3) continue;
        const std::string digits = rest.substr(word.size(), 3);
        bool allDigits = true;
        for (char c : digits) allDigits = allDigits && c >= '0' && c <= '9';
        if (allDigits) return {stage.stage, std::stoi(digits)};
    }
    return {};
}

bool PipelineAskedBy(const std::string& item) {
    return item.substr(0, item.find_first_of("\r\n")).find("pipeline") != std::string::npos;
}

// Reads at most four digits, so "cut 12" gives 12 and "cut 12345" gives 1234. "cut 0" is a real
// answer, a server that never replies, while "cut x" has no digit and gives SIZE_MAX.
std::size_t CutAskedBy(const std::string& item) {
    const std::string firstLine = item.substr(0, item.find_first_of("\r\n"));
    const std::size_t at = firstLine.find("cut ");
    if (at == std::string::npos) return SIZE_MAX;
    std::size_t line = 0;
    std::size_t digits = 0;
    for (std::size_t i = at + 4; i < firstLine.size() && digits < 4; ++i, ++digits) {
        const char c = firstLine[i];
        if (c < '0' || c > '9') break;
        line = line * 10 + static_cast<std::size_t>(c - '0');
    }
    return digits == 0 ? SIZE_MAX : line;
}

// The code must lie within 0 to 999, as RefusalAskedBy ensures: the padding is an unsigned
// subtraction and would wrap on a fourth digit. 7 becomes "007 refused".
std::string RefusalLine(const ServerRefusal& refusal) {
    const std::string digits = std::to_string(refusal.code);
    return std::string(3 - digits.size(), '0') + digits + " refused";
}

// The callback replies by appending to port.received, and only in answer to a line; it adds no
// greeting. Command words are matched as prefixes in either case, and a line that matches none
// gets "250 ok".
std::shared_ptr<const ModelServerTrace> AttachWillingServer(FakeSerialPort& serial,
                                                            const ServerRefusal& refusal,
                                                            std::size_t cutAt) {
    auto state = std::make_shared<WillingServerState>();
    state->refusal = refusal;
    state->cutAt = cutAt;
    // The reply to a step: the refusal the first time its stage comes.
    const auto answer = [state](RefusedStage stage, const char* willing) {
        if (state->refusal.stage != stage) return std::string(willing);
        const std::string line = RefusalLine(state->refusal) + "\r\n";
        // Cleared so that the refusal is given once; a second RCPT, say, is accepted again.
        state->refusal = {};
        // lines already counts the refused line, so the trace holds its index from zero.
        state->trace = {true, state->lines - 1};
        return line;
    };
    serial.onSend = [state, answer](FakeSerialPort& port) {
        // Waits until the last byte sent is a LF, then takes everything since lineStart as one
        // line.
        if (port.sent.back() != '\n') return;
        std::string line = port.sent.substr(state->lineStart);
        state->lineStart = port.sent.size();
        line.pop_back();
        if (!line.empty() && line.back() == '\r') line.pop_back();
        ++state->lines;
        // The line has been counted and lineStart moved on, but from here the server stays silent
        // for good, since lines only grows.
        if (state->lines > state->cutAt) return;
        if (state->inData) {
            if (line == ".") {
                state->inData = false;
                port.received += answer(RefusedStage::kDataEnd, "250 ok\r\n");
            }
            return;
        }
        const std::string upper = UpperAscii(line);
        if (upper.rfind("DATA", 0) == 0) {
            const std::string reply = answer(RefusedStage::kData, "354 go ahead\r\n");
            // Decided by the reply, not by the command: after a refused DATA the next line is a
            // command again. A refusal with code 354 still opens the data.
            state->inData = reply.rfind("354 ", 0) == 0;
            port.received += reply;
        } else if (upper.rfind("QUIT", 0) == 0) {
            port.received += "221 bye\r\n";
        } else if (upper.rfind("MAIL FROM:", 0) == 0) {
            port.received += answer(RefusedStage::kSender, "250 ok\r\n");
        } else if (upper.rfind("RCPT TO:", 0) == 0) {
            port.received += answer(RefusedStage::kRecipient, "250 ok\r\n");
        } else {
            port.received += "250 ok\r\n";
        }
    };
    // Shares ownership of the whole state but points at its trace, so the trace outlives the port
    // if need be and keeps changing while the server runs.
    return {state, &state->trace};
}

// Byte 26 ends the text only when nothing but line ends, blanks, NULs and more such bytes follow
// it. In "a", 26, "b\r\n", 26 the trailing run starts behind the "b", so the first 26 stays and
// the cut falls on the second. Without a mark the text comes back whole.
std::string ModelBeforeEndMark(const std::string& bytes) {
    const auto isMark = [](char c) {
        return c == '\r' || c == '\n' || c == ' ' || c == '\t' || c == 0 || c == 26;
    };
    std::size_t tail = bytes.size();
    while (tail > 0 && isMark(bytes[tail - 1])) --tail;
    return bytes.substr(0, bytes.find('\x1a', tail));
}

// Each piece holds up to 256 bytes of a line and a count: positive for the bytes used up with the
// line end, negative when no line end was found. "ab\r\ncd" gives {"ab", 4} and {"cd", -2}. The
// count can reach 257, when a CR is the last byte of the chunk and its LF lies beyond.
std::vector<ModelPiece> ModelPieces(const std::string& whole, std::size_t offset) {
    const std::string bytes = ModelBeforeEndMark(whole);
    std::vector<ModelPiece> pieces;
    std::size_t position = offset;
    for (;;) {
        const std::size_t left = position < bytes.size() ? bytes.size() - position : 0;
        const std::size_t k = left < 256 ? left : 256;
        // substr throws for a start beyond the size, so an offset past the end is clamped and
        // yields one empty piece with count 0.
        const std::string chunk =
            bytes.substr(position < bytes.size() ? position : bytes.size(), k);
        const std::size_t end = chunk.find_first_of("\r\n");
        if (end != std::string::npos) {
            std::size_t n = end + 1;
            // The LF of a CR LF is taken with its CR, also from beyond the chunk.
            if (chunk[end] == '\r' && position + n < bytes.size() && bytes[position + n] == '\n')
                ++n;
            pieces.push_back({chunk.substr(0, end), static_cast<std::int16_t>(n)});
            position += n;
            continue;
        }
        pieces.push_back({chunk, static_cast<std::int16_t>(-static_cast<int>(k))});
        position += k;
        // A full chunk without a line end is followed by another look, so a text of exactly 256
        // such bytes gives a piece of -256 and then an empty one with 0.
        if (k < 256) return pieces;
    }
}

namespace {

struct ModelLine {
    std::string text;
    bool ended;   // by a line end; false: by the end of the text
};

// CR LF, LF alone and CR alone each end a line; what follows the last line
// end (perhaps nothing) is a last line that did not end.
std::vector<ModelLine> ModelWholeLines(const std::string& text) {
    std::vector<ModelLine> lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back({text.substr(start), false});
            return lines;
        }
        lines.push_back({text.substr(start, end - start), true});
        start = end + 1;
        if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
    }
}

}   // namespace

// result is 0 when the script ends at a plain "QUIT" or runs out between commands, and -1 when
// another spelling such as "quit" or "QUIT now" was sent, or when the text ended inside the data.
// Data lines go out as they stand, with no dot doubled.
std::string ModelScriptWire(const std::string& script, std::int16_t& result) {
    const std::vector<ModelLine> lines = ModelWholeLines(ModelBeforeEndMark(script));
    std::string wire;
    result = 0;
    std::size_t i = 1;   // the first line is not sent
    // An exact "QUIT" stops the script without being sent. A last line with no line end is not
    // sent either.
    while (i < lines.size() && lines[i].ended && lines[i].text != "QUIT") {
        const std::string& command = lines[i++].text;
        wire += command + "\r\n";
        const std::string upper = UpperAscii(command);
        if (upper.rfind("QUIT", 0) == 0) {
            result = -1;
            return wire;
        }
        if (upper.rfind("DATA", 0) != 0) continue;
        for (;;) {
            // Needs no bounds check: ModelWholeLines always closes with one line that did not end,
            // the DATA line itself did end, and this loop leaves at the unended one.
            const ModelLine& line = lines[i++];
            if (line.text == ".") {
                wire += ".\r\n";
                if (!line.ended) return wire;
                break;
            }
            if (!line.ended) {
                // Every piece but the last, short one went out.
                const std::size_t sent = line.text.size() / 256 * 256;
                if (sent > 0) wire += line.text.substr(0, sent) + "\r\n";
                result = -1;
                return wire;
            }
            wire += line.text + "\r\n";
        }
    }
    return wire;
}

// Every kind of line end becomes CR LF, a last line without one gets it, and a leading dot is
// doubled. ".a\n\nb" becomes "..a\r\n\r\nb\r\n". An empty body gives nothing, and the closing dot
// line is not added.
std::string ModelWireBody(const std::string& body) {
    std::string wire;
    std::size_t start = 0;
    while (start < body.size()) {
        std::size_t end = body.find_first_of("\r\n", start);
        if (end == std::string::npos) end = body.size();
        const std::string line = body.substr(start, end - start);
        start = end + 1;
        if (end < body.size() && body[end] == '\r' && start < body.size() && body[start] == '\n')
            ++start;
        if (!line.empty() && line[0] == '.') wire += '.';
        wire += line;
        wire += "\r\n";
    }
    return wire;
}

namespace {

// Unlike ModelWholeLines, adds no empty line behind a final line end: "a\r\n" is one line here and
// two there.
std::vector<std::string> ModelLines(const std::string& bytes) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find_first_of("\r\n", start);
        if (end == std::string::npos) end = bytes.size();
        lines.push_back(bytes.substr(start, end - start));
        start = end + 1;
        if (end < bytes.size() && bytes[end] == '\r' && start < bytes.size() &&
            bytes[start] == '\n')
            ++start;
    }
    return lines;
}

// The name keeps its colon, so callers can skip name.size() bytes to reach the value. A line
// without a colon gives an empty name, which matches no field.
std::string FieldNameOf(const std::string& line) {
    const std::size_t colon = line.find(':');
    return colon == std::string::npos ? "" : UpperAscii(line.substr(0, colon + 1));
}

// The header's fields, each its first line and its continuation lines.
std::vector<std::vector<std::string>> ModelFields(const std::string& header) {
    std::vector<std::string> lines = ModelLines(header);
    // Drops the blank line that closes the header; just one, so a blank line further up stays as a
    // field of its own.
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    std::vector<std::vector<std::string>> fields;
    for (const std::string& line : lines) {
        // A folded line at the very top has no field to join and starts one itself, so each field
        // has at least one line.
        const bool folded = !line.empty() && (line[0] == ' ' || line[0] == '\t');
        if (folded && !fields.empty()) {
            fields.back().push_back(line);
        } else {
            fields.push_back({line});
        }
    }
    return fields;
}

}   // namespace

// Fields are taken in header order. Resent-To, or a "for" in Received, sets a route, and only the
// first that yields an address counts. With ccIgnore, only the first To field that yields an
// address is used.
std::vector<std::string> ModelRecipients(const std::string& header, bool ccIgnore) {
    std::vector<std::string> recipients;
    bool routed = false;
    const auto route = [&](const std::vector<std::string>& addresses) {
        if (routed || addresses.empty()) return;
        if (recipients.empty()) {
            recipients = addresses;
        } else {
            // Recipients gathered before the route are cut to the first one, and the routed
            // addresses are not added.
            recipients.resize(1);
        }
        routed = true;
        ccIgnore = true;
    };
    for (const auto& field : ModelFields(header)) {
        const std::string name = FieldNameOf(field.front());
        std::string value = field.front().substr(name.size());
        for (std::size_t i = 1; i < field.size(); ++i) value += field[i];
        if (name == "RESENT-TO:") {
            route(AddressList(value));
        } else if (name == "RECEIVED:") {
            for (std::size_t i = 1; i < field.size(); ++i) {
                // Starts at 1 to pass the blank or tab that marks the continuation, then skips
                // blanks only. "for " must open the line: "\tfor <a@b>" is found, "\tby x for
                // <a@b>" is not.
                const std::size_t start = field[i].find_first_not_of(' ', 1);
                if (start == std::string::npos || UpperAscii(field[i].substr(start, 4)) != "FOR ")
                    continue;
                const std::string address = ExtractAddress(field[i].substr(start + 4));
                if (!address.empty()) route({address});
            }
        } else if (name == "TO:" || name == "CC:" || name == "BCC:") {
            // After a route the list is not empty and ccIgnore is set, so neither half holds and
            // no later field adds to it.
            if (!ccIgnore || (name == "TO:" && recipients.empty())) {
                for (const std::string& address : AddressList(value)) recipients.push_back(address);
            }
        }
    }
    return recipients;
}

// Quoted strings may hold anything, the rest no blank or angle bracket: "\"a b\"@c" passes, "a
// b@c" does not. The empty address passes too, which the callers below take as a valid sender.
bool ModelCommandAddress(const std::string& address) {
    std::string outside;   // the address without its quoted strings
    std::size_t i = 0;
    while (i < address.size()) {
        if (address[i] != '"') {
            outside += address[i++];
            continue;
        }
        std::size_t end = i + 1;
        while (end < address.size() && address[end] != '"') end += address[end] == '\\' ? 2 : 1;
        if (end >= address.size()) return false;   // never closed
        i = end + 1;
    }
    return outside.find_first_of("<> \"") == std::string::npos;
}

// A given userAddress wins unless msgFrom is set. Otherwise each From field with an acceptable
// first address replaces the sender, so the last one stands, and userAddress remains when none is
// acceptable.
std::string ModelSender(const std::string& header, const std::string& userAddress, bool msgFrom) {
    std::string sender = userAddress;
    if (!userAddress.empty() && !msgFrom) return sender;
    for (const auto& field : ModelFields(header)) {
        const std::string name = FieldNameOf(field.front());
        if (name != "FROM:") continue;
        std::string value = field.front().substr(name.size());
        for (std::size_t i = 1; i < field.size(); ++i) value += field[i];
        const std::vector<std::string> addresses = AddressList(value);
        const std::string first = addresses.empty() ? "" : addresses.front();
        if (ModelCommandAddress(first)) sender = first;
    }
    return sender;
}

// The first line is not looked at, the second holds the sender and the others one recipient each.
// With fewer than two lines the envelope keeps its defaults.
ModelEnvelope ModelQueueEnvelope(const std::vector<std::string>& lines,
                                 const std::string& userAddress) {
    ModelEnvelope envelope;
    if (lines.size() < 2) return envelope;
    envelope.complete = true;
    const std::string sender = ExtractAddress(lines[1]);
    // Only the sender is checked and has a fallback; recipients are taken as ExtractAddress
    // returns them.
    envelope.sender = ModelCommandAddress(sender) ? sender : userAddress;
    for (std::size_t i = 2; i < lines.size(); ++i) {
        if (!lines[i].empty()) envelope.recipients.push_back(ExtractAddress(lines[i]));
    }
    return envelope;
}

std::string ModelWireHeader(const std::string& header, bool msgDate, const std::string& xMailer) {
    const std::vector<std::vector<std::string>> fields = ModelFields(header);
    std::vector<std::vector<std::string>> sent;
    std::size_t xMailerField = std::string::npos;
    for (const auto& field : fields) {
        const std::string name = FieldNameOf(field.front());
        if (name == "BCC:" || (name == "DATE:" && !msgDate)) continue;
        // An index into sent, not into fields, as dropped fields shift the two apart. With several
        // X-Mailer fields the last one is changed.
        if (name == "X-MAILER:") xMailerField = sent.size();
        sent.push_back(field);
    }
    // With "X-Mailer: A" in the header, "B" gives "X-Mailer: A via B" and "-B" gives "X-Mailer:
    // B". The " via " part goes on the field's last line, which may be a continuation.
    if (!xMailer.empty()) {
        if (xMailerField == std::string::npos) {
            sent.push_back({"X-Mailer: " + xMailer});
        } else if (xMailer[0] == '-') {
            sent[xMailerField] = {"X-Mailer: " + xMailer.substr(1)};
        } else {
            sent[xMailerField].back() += " via " + xMailer;
        }
    }
    std::string wire;
    for (const auto& field : sent) {
        for (const std::string& line : field) {
            // Leaves out a mailbox separator line such as "From a@b"; the From: field has a colon
            // as its fifth byte and is kept.
            if (UpperAscii(line.substr(0, 5)) == "FROM ") continue;
            if (!line.empty() && line[0] == '.') wire += '.';
            wire += line + "\r\n";
        }
    }
    // The blank line that parts header and body is added even when no field is left.
    return wire + "\r\n";
}

// Only CR LF ends a line here. Bytes behind the last one are not returned but make complete false:
// "a\r\nb" gives "a" and false. Nothing sent counts as complete.
std::vector<std::string> WireLines(const std::string& sent, bool& complete) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = sent.find("\r\n", start);
        if (end == std::string::npos) break;
        lines.push_back(sent.substr(start, end - start));
        start = end + 2;
    }
    complete = start == sent.size();
    return lines;
}

// Expects a line without its CR LF, so a CR still in it is a stray one. A lone "." fails as well;
// a caller must recognise the end of the data before asking.
bool StuffedDataLine(const std::string& line) {
    if (line.find('\r') != std::string::npos) return false;
    return line.empty() || line[0] != '.' || line.compare(0, 2, "..") == 0;
}

bool EveryLfAfterCr(const std::string& sent) {
    for (std::size_t i = 0; i < sent.size(); ++i) {
        if (sent[i] == '\n' && (i == 0 || sent[i - 1] != '\r')) return false;
    }
    return true;
}

namespace {

std::vector<std::string> ModelLinesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    bool pending = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(line);
            line.clear();
            pending = false;
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            line.push_back(c);
            pending = true;
        }
    }
    // An empty line behind the last line end is not added, while blank lines in between were kept
    // above.
    if (pending) lines.push_back(line);
    return lines;
}

}   // namespace

// Stops at the first byte 26 wherever it stands, unlike ModelArticleLines: "a", 26, "b" gives the
// line "a" here, but there one line with all three bytes.
std::vector<std::string> ModelTextLines(const std::string& bytes) {
    std::string text;
    for (char c : bytes) {
        if (c == 26) break;
        // NULs go before the split, so a CR, NUL, LF counts as one line end rather than two.
        if (c != 0) text.push_back(c);
    }
    return ModelLinesOf(text);
}

std::vector<std::string> ModelArticleLines(const std::string& bytes) {
    std::string text;
    for (char c : ModelBeforeEndMark(bytes)) {
        if (c != 0) text.push_back(c);
    }
    return ModelLinesOf(text);
}
