// The record a delivery returns: the enhanced status code read from the
// text of a reply, and the record of one refused and one delivered item.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "smtp/deliver_message.h"
#include "smtp/delivery_record.h"
#include "smtp/smtp_fixture.h"

namespace {

struct StatusCase {
    const char* text;   // after the reply code and its blank
    const char* status;
};

const StatusCase kStatusCases[] = {
    {"5.1.1 User unknown", "5.1.1"},
    {"2.0.0", "2.0.0"},
    {"4.7.123 greylisted", "4.7.123"},
    {"5.10.1 x", "5.10.1"},
    {"3.1.1 no such class", ""},
    {"5.1 two parts", ""},
    {"5.1.1234 detail too long", ""},
    {"5.1234.1 subject too long", ""},
    {"5..1 empty subject", ""},
    {"5.1.1x", ""},
    {"5.1.1-more", ""},
    {"5.1.1\ttab", ""},
    {"<5.1.1>", ""},
    {"Ok 5.1.1", ""},
    {"", ""},
};

TEST(EnhancedStatusCode, OnlyAWholeCodeAtTheStartCounts) {
    for (const StatusCase& c : kStatusCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(EnhancedStatusCode(c.text), c.status);
    }
}

class DeliveryRecordTest : public SmtpTest {};

TEST_F(DeliveryRecordTest, ARefusalIsKeptWithItsEnhancedStatus) {
    WriteFile("spool/M0001.OUT", "marker\r\nTo: a, b\r\n\r\nbody\r\n");
    Serve({"250 ok", "250 ok", "250 ok", "550-5.1.1 no such user\n550 5.1.1 <b> unknown"});
    const DeliveryRecord record = DeliverMessage("spool\\M0001.OUT");
    EXPECT_EQ(record.result, delivery::kRefused);
    EXPECT_EQ(record.sender, "<>");
    EXPECT_EQ(record.recipients, (std::vector<std::string>{"<a>", "<b>"}));
    EXPECT_EQ(record.reply.code, 550);
    EXPECT_EQ(LastReplyLine(record), "550 5.1.1 <b> unknown");
    EXPECT_EQ(record.enhancedStatus, "5.1.1");
    EXPECT_EQ(record.passedOverBecause, "");
}

TEST_F(DeliveryRecordTest, AReplyThatIsNoReplyHasNoEnhancedStatus) {
    WriteFile("spool/M0001.OUT", "marker\r\nTo: a\r\n\r\nbody\r\n");
    Serve({"250 ok", "2500 5.0.0 ok"});
    const DeliveryRecord record = DeliverMessage("spool\\M0001.OUT");
    EXPECT_EQ(record.result, delivery::kFailed);
    EXPECT_EQ(LastReplyLine(record), "2500 5.0.0 ok");
    EXPECT_EQ(record.enhancedStatus, "");
}

}   // namespace
