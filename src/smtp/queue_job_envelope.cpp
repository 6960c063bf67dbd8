// The envelope of a KA9Q queue job from its ".wrk" file: the second line
// names the sender, every non-empty line after it a recipient. A ".wrk" file
// that is missing or has fewer than two lines is unexpected (error 0).
#include <cstdint>
#include <string>

#include "spool/text_file.h"
#include "console/console.h"
#include "link/smtp_protocol.h"
#include "smtp/outgoing_message.h"
#include "smtp/smtp_texts.h"
#include "spool/ka9q_queue.h"

bool ReadQueueJobEnvelope(const std::string& path, OutgoingMessage& message) {
    const std::string envelopePath = EnvelopeFileName(path);
    TextFileReader envelope(envelopePath);
    message.envelopeHostPath = envelope.hostPath();
    envelope.ReadLine();   // the job's origin, not needed for sending
    message.senderCommand = SenderCommand(ExtractAddress(envelope.ReadLine()));
    message.recipientCount = 0;
    message.headerCount = 0;
    std::int32_t named = 0;
    while (!envelope.AtEnd()) {
        const std::string line = envelope.ReadLine();
        if (line.empty()) continue;
        // Lines beyond the table are counted, never stored.
        if (named < static_cast<std::int32_t>(kMessageSlots)) {
            message.recipientCommands[static_cast<std::size_t>(named)] = RecipientCommand(ExtractAddress(line));
            message.recipientCount = static_cast<std::int16_t>(named + 1);
        }
        ++named;
    }
    if (named <= static_cast<std::int32_t>(kMessageSlots)) return true;
    PrintLine(smtp_text::kTooManyRecipients + envelopePath);
    return false;
}
