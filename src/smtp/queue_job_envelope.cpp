// The envelope of a KA9Q queue job from its ".wrk" file: the second line
// names the sender, every non-empty line after it a recipient. A job whose
// ".wrk" file has fewer than two lines, names no recipient or one that is
// no address cannot be sent; a sender that is no address gives way to the
// user address, as a header without From does. A ".wrk" file that cannot
// be read raises HostFailure for the caller to judge.
#include "smtp/queue_job_envelope.h"

#include <string>

#include "base/settings.h"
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
    const std::string sender = ExtractAddress(envelope.ReadLine());
    message.senderCommand =
        SenderCommand(AddressFault(sender).empty() ? sender : settings.userAddress);
    std::size_t named = 0;
    std::string refused;   // why the first recipient that is no address is none
    while (!envelope.AtEnd()) {
        const std::string line = envelope.ReadLine();
        if (line.empty()) continue;
        // Lines beyond the limit are counted, never held.
        if (named < kMaxRecipients) {
            const std::string address = ExtractAddress(line);
            const std::string fault = AddressFault(address);
            if (!fault.empty() && refused.empty())
                refused = smtp_text::NotAnAddress(envelopePath, fault, address);
            message.recipientCommands.push_back(RecipientCommand(address));
        }
        ++named;
    }
    if (!refused.empty()) {
        message.unsendable = refused;
        return false;
    }
    if (named == 0) {
        message.unsendable = smtp_text::kNoEnvelopeRecipient + envelopePath;
        return false;
    }
    if (named <= kMaxRecipients) return true;
    message.unsendable = smtp_text::TooManyRecipients(envelopePath);
    return false;
}
