// The working record of one delivery: the envelope as complete SMTP command
// lines and the header lines to send. Filled by the envelope and header scan,
// sent by the mail transaction.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "spool/spool_reader.h"

constexpr std::size_t kMessageSlots = 101;   // slots 0 to 100

struct OutgoingMessage {
    std::string senderCommand;
    std::array<std::string, kMessageSlots> recipientCommands;
    std::int16_t recipientCount = 0;
    std::array<std::string, kMessageSlots> headerLines;
    std::int16_t headerCount = 0;
    std::string envelopeHostPath;   // the ".wrk" file read, as the host names it
};

// The host files a delivery opened: the item (and a queue job's ".wrk"
// file), so that the delete after it removes exactly what was sent.
struct SentFiles {
    std::string item;
    std::string envelope;
};

std::string ExtractAddress(const std::string& text);
// false: the ".wrk" file names more recipients than the table holds (the
// first 101 are in it, nothing beyond); the job is not offered.
bool ReadQueueJobEnvelope(const std::string& path, OutgoingMessage& message);
// true: ready, spoolFile at the first byte of the body; false: nothing to send.
bool ScanMessageHeaders(SpoolFile& spoolFile, OutgoingMessage& message);

// The greeting, and HELO unless heloDomain is empty.
void OpenSession();
// 0 delivered; > 0 refused, the item stays; -1 failure, the run stops.
std::int16_t DeliverMessage(const std::string& path);
std::int16_t DeliverMessage(const std::string& path, SentFiles& sent);
std::int16_t ReplaySessionScript(SpoolFile& spoolFile);
