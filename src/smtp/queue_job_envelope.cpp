// The envelope of a KA9Q queue job from its ".wrk" file: the second line
// names the sender, every non-empty line after it a recipient. A job whose
// ".wrk" file has fewer than two lines or names no recipient cannot be sent;
// one that cannot be read raises HostFailure for the caller to judge.
#include "smtp/queue_job_envelope.h"

#include <string>

#include "smtp/address_list.h"
#include "smtp/outgoing_message.h"
#include "smtp/smtp_protocol.h"
#include "smtp/smtp_texts.h"
#include "spool/ka9q_queue.h"
#include "spool/text_file.h"

bool ReadQueueJobEnvelope(const std::string& path, OutgoingMessage& message) {
    const std::string envelopePath = EnvelopeFileName(path);
    TextFileReader envelope(envelopePath);
    message.envelopeHostPath = envelope.hostPath();
    message.recipientCommands.clear();
    message.headerLines.clear();
    if (!envelope.AtEnd()) envelope.ReadLine();   // the job's origin, not needed for sending
    if (envelope.AtEnd()) {
        message.unsendable = smtp_text::kShortEnvelope + envelopePath;
        return false;
    }
    message.senderCommand = SenderCommand(ExtractAddress(envelope.ReadLine()));
    std::size_t named = 0;
    while (!envelope.AtEnd()) {
        const std::string line = envelope.ReadLine();
        if (line.empty()) continue;
        // Lines beyond the limit are counted, never held.
        if (named < kMaxRecipients)
            message.recipientCommands.push_back(RecipientCommand(ExtractAddress(line)));
        ++named;
    }
    if (named == 0) {
        message.unsendable = smtp_text::kNoEnvelopeRecipient + envelopePath;
        return false;
    }
    if (named <= kMaxRecipients) return true;
    message.unsendable = smtp_text::TooManyRecipients(envelopePath);
    return false;
}
