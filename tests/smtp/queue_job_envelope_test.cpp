// The envelope of a KA9Q queue job, read from its ".wrk" file.
#include <gtest/gtest.h>

#include <string>

#include "base/failure.h"
#include "smtp/outgoing_message.h"
#include "smtp/queue_job_envelope.h"
#include "support/fake_host.h"

namespace {

class QueueJobEnvelopeTest : public HostTest {
protected:
    OutgoingMessage message;
};

TEST_F(QueueJobEnvelopeTest, SenderFromTheSecondLineRecipientsFromTheRest) {
    WriteFile("nos.d/mqueue/12.wrk",
              "origin.host\r\nJo <jo@a>\r\nann@b\r\n\r\n   \r\nBob (boss) <bob@c>\r\n");
    message.headerLines.assign(5, "stale");
    ASSERT_TRUE(ReadQueueJobEnvelope("nos.d\\mqueue\\12.txt", message));
    EXPECT_EQ(message.senderCommand, "MAIL FROM:<jo@a>");
    ASSERT_EQ(message.recipientCommands.size(), 3u);
    EXPECT_EQ(message.recipientCommands[0], "RCPT TO:<ann@b>");
    EXPECT_EQ(message.recipientCommands[1], "RCPT TO:<>");        // blanks only: not empty
    EXPECT_EQ(message.recipientCommands[2], "RCPT TO:<bob@c>");   // the comment cut out
    EXPECT_TRUE(message.headerLines.empty());
}

TEST_F(QueueJobEnvelopeTest, NoRecipientLines) {
    WriteFile("mqueue/3.wrk", "origin\r\nsender@a\r\n\r\n");
    EXPECT_FALSE(ReadQueueJobEnvelope("mqueue\\3.txt", message));
    // The sender is already in place when the lack of recipients is found.
    EXPECT_EQ(message.senderCommand, "MAIL FROM:<sender@a>");
    EXPECT_TRUE(message.recipientCommands.empty());
    EXPECT_EQ(message.unsendable, "no recipient in mqueue\\3.wrk");
}

TEST_F(QueueJobEnvelopeTest, UpTo1000RecipientsAreOffered) {
    std::string lines = "origin\r\nsender@a\r\n";
    for (int i = 1; i <= 1000; ++i) lines += "r" + std::to_string(i) + "\r\n";
    WriteFile("mqueue/4.wrk", lines);
    ASSERT_TRUE(ReadQueueJobEnvelope("mqueue\\4.txt", message));
    ASSERT_EQ(message.recipientCommands.size(), 1000u);
    EXPECT_EQ(message.recipientCommands[999], "RCPT TO:<r1000>");

    WriteFile("mqueue/4.wrk", lines + "r1001\r\nr1002\r\n");
    // A new message, so that the 1000 counted below come from this read alone.
    message = OutgoingMessage{};
    EXPECT_FALSE(ReadQueueJobEnvelope("mqueue\\4.txt", message));
    EXPECT_EQ(message.recipientCommands.size(), 1000u);   // none beyond the limit held
    EXPECT_EQ(message.unsendable, "more than 1000 recipients in mqueue\\4.wrk");
}

// A missing file is the caller's to judge; a short one cannot be sent.
TEST_F(QueueJobEnvelopeTest, MissingOrShortEnvelopeFile) {
    // The file does not exist yet, so this call has to come before the WriteFile below. Absence
    // throws, while a short file returns false with a reason.
    EXPECT_THROW(ReadQueueJobEnvelope("mqueue\\9.txt", message), UnexpectedError);
    WriteFile("mqueue/9.wrk", "origin only\r\n");
    EXPECT_FALSE(ReadQueueJobEnvelope("mqueue\\9.txt", message));
    EXPECT_EQ(message.unsendable, "fewer than two lines in mqueue\\9.wrk");
}

}   // namespace
