// What the fuzz targets compare the program against: a willing SMTP server
// that answers every command, the pieces a spool file is cut into, and the
// wire form a message body must take (CR LF line ends, dot-stuffing).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/fuzz_host.h"

// The one step a model server refuses, with the code it refuses it with.
enum class RefusedStage { kNone, kSender, kRecipient, kData, kDataEnd };

struct ServerRefusal {
    RefusedStage stage = RefusedStage::kNone;
    int code = 0;   // three digits
};

// The refusal a spool item's first line asks of the model server: the words
// "refuse STAGE CODE" anywhere in it, STAGE one of MAIL, RCPT, DATA and DOT,
// CODE three digits. That line is never sent (a message's marker, a
// script's "HELO " line, a queue job's origin), so it costs the item nothing.
// None when the line holds no such words.
ServerRefusal RefusalAskedBy(const std::string& item);

// The line the model server refuses with ("451 refused").
std::string RefusalLine(const ServerRefusal& refusal);

// Whether the item's first line asks for the pipelined run: the word
// "pipeline" anywhere in it; and the line the model server falls silent at
// (from "cut N", N decimal, the lines received counted from 0), or SIZE_MAX
// when it never does.
bool PipelineAskedBy(const std::string& item);
std::size_t CutAskedBy(const std::string& item);

// Answers on the link like a server that accepts everything: 354 to DATA,
// then 250 once the data ends with "." alone on a line; 221 to QUIT; 250 to
// every other command. The first command of the refused stage (MAIL FROM,
// RCPT TO, DATA, or the "." that ends the data) gets RefusalLine instead.
// The trace says whether it did, and at which line received (from 0).
// From line cutAt on it answers nothing more, as a link cut there.
struct ModelServerTrace {
    bool refused = false;
    std::size_t refusedLine = 0;
};
std::shared_ptr<const ModelServerTrace> AttachWillingServer(FakeSerialPort& serial,
                                                            const ServerRefusal& refusal = {},
                                                            std::size_t cutAt = SIZE_MAX);

struct ModelPiece {
    std::string text;
    std::int16_t pieceLength;   // as ReadSpoolLine reports it
};

// The bytes a spool or text file holds before its DOS end mark: a Ctrl-Z
// that only line ends, blanks, TABs, NUL and further Ctrl-Z bytes follow;
// all of them when it has none.
std::string ModelBeforeEndMark(const std::string& bytes);

// The pieces of at most 256 bytes that reading bytes from `offset` on gives
// (the file ending at its end mark):
// up to the first CR or LF of each 256-byte chunk, that line end cut off,
// and the LF of a CR LF with it (also when the CR is the chunk's last byte).
std::vector<ModelPiece> ModelPieces(const std::string& bytes, std::size_t offset = 0);

// What a session script puts on the wire after RSET against the willing
// server, and the replay's result. Its lines are whole lines however long
// (the 256-byte piece is a unit of reading only): the first is not sent;
// each command goes out with CR LF; after a command that begins with DATA
// the lines up to and including "." alone go out as they stand. The replay
// ends at the line "QUIT" or a last line without line end (result 0), and
// after a command that begins with QUIT (its 221 is no 250: result -1).
// A data block the file ends inside stops it too (result -1): the pieces
// of its last line that were read before the end went out, ended with CR
// LF.
std::string ModelScriptWire(const std::string& script, std::int16_t& result);

// The body as it must appear between DATA's reply and the final ".": every
// line of the file (CR LF, LF alone and CR alone each end one) with a "."
// put in front when it begins with one, then CR LF; a last line without a
// line end gets one too.
std::string ModelWireBody(const std::string& body);

// The header as it must appear after DATA's reply: the lines of `header`
// (the bytes after the marker line up to the body; line ends as for the
// body), field by field, a line that begins with a blank or a TAB
// continuing the field before it; Bcc fields, and Date fields unless
// msgDate, left out whole; the X-Mailer text put in; "From " lines not
// sent; a period put in front of a line that begins with one; then the
// empty line, also when the file held none.
std::string ModelWireHeader(const std::string& header, bool msgDate, const std::string& xMailer);

// The recipients the header names, in order, by the field rules: with
// ccIgnore the first To field that names someone, otherwise every To, Cc
// and Bcc field; a Resent-To field or a "for " clause at the start of a
// Received field's continuation line gives its own when none came before,
// else keeps the first one alone, and nothing after it adds another. The
// addresses of a value are the program's own AddressList (its own table
// of cases pins that reading down), whether they can stand in a command
// or not.
std::vector<std::string> ModelRecipients(const std::string& header, bool ccIgnore);

// Whether an address, as the extraction gave it, can go between the angle
// brackets of a command: outside its quoted strings (each closed, a
// backslash in one taking the next byte with it) it holds no "<", ">",
// blank or further quote. An item with a recipient that cannot is not sent.
bool ModelCommandAddress(const std::string& address);

// The address the sender command carries: userAddress, replaced under the
// From rule (userAddress empty or msgFrom) by the first address of each
// From field that can stand in a command.
std::string ModelSender(const std::string& header, const std::string& userAddress, bool msgFrom);

// A queue job's envelope from its ".wrk" lines: the second line's address
// as the sender (the user address when it cannot stand in a command), and
// one recipient for every non-empty line after it.
struct ModelEnvelope {
    bool complete = false;   // at least two lines
    std::string sender;
    std::vector<std::string> recipients;
};
ModelEnvelope ModelQueueEnvelope(const std::vector<std::string>& lines,
                                 const std::string& userAddress);

// The bytes sent split at CR LF; `complete` is false when bytes follow the
// last CR LF.
std::vector<std::string> WireLines(const std::string& sent, bool& complete);

// The lines of a text file: NUL dropped, everything from the first Ctrl-Z
// on ignored, and CR LF, CR or LF each ending a line.
std::vector<std::string> ModelTextLines(const std::string& bytes);
// The same for an article: a Ctrl-Z ends the text only where nothing but
// line ends, blanks, NUL and Ctrl-Z bytes follow it.
std::vector<std::string> ModelArticleLines(const std::string& bytes);

// A data line holds no CR, and a period that begins it is doubled.
bool StuffedDataLine(const std::string& line);
// Every LF on the wire belongs to a CR LF.
bool EveryLfAfterCr(const std::string& sent);
