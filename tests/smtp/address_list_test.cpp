// Addresses out of header values: one bare address, the addresses of an
// address list, and which of them can stand in a command, as To, From and
// ".wrk" lines give them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/settings.h"
#include "smtp/address_list.h"
#include "smtp/header_scan.h"
#include "smtp/outgoing_message.h"
#include "smtp/queue_job_envelope.h"
#include "spool/spool_reader.h"
#include "support/fake_host.h"

namespace {

using namespace std::string_literals;

// The value is a std::string because one row holds a NUL byte; the expected address can stay a C
// string, as no result contains one.
struct AddressCase {
    const char* name;
    std::string value;
    const char* address;
};

// The rows follow the order of the steps. In "Jo (the boss) <jo.smith>" the comment goes first,
// then the brackets give "jo.smith". Quotes shield what they enclose: the "<" in a quoted name
// opens nothing, and "(x)" in a quoted local part stays. A comma has no meaning here, so "
// jo.smith, ann " is trimmed but not split. The s suffix on the NUL row keeps the bytes after the
// NUL, which a plain literal would lose.
const AddressCase kAddressCases[] = {
    {"angle brackets", "Jo Smith <jo.smith>", "jo.smith"},
    {"comment after", "jo.smith (Jo Smith)", "jo.smith"},
    {"comment before the brackets", "Jo (the boss) <jo.smith>", "jo.smith"},
    {"comments on both sides", "(c) <a> (d)", "a"},
    {"nested comment with a bracket inside", "Jo (x (<y>) z) <jo@a>", "jo@a"},
    {"escaped parenthesis in a comment", "Jo (a \\) <b>) <jo@a>", "jo@a"},
    {"comment inside the address", "<jo(home)@a>", "jo@a"},
    {"comment left open", "jo@a (unclosed <x>", "jo@a"},
    {"bracket inside a quoted name", "\"a<b>\" <c@d>", "c@d"},
    {"parenthesis inside a quoted local part", "\"jo (x)\"@a", "\"jo (x)\"@a"},
    {"no closing bracket", "<jo.smith", "jo.smith"},
    {"blanks trimmed, list kept", "   jo.smith, ann ", "jo.smith, ann"},
    {"empty", "", ""},
    {"blanks only", "    ", ""},
    {"only the first bracket pair", "<a> <b>", "a"},
    {"bare address", " jo@example.org", "jo@example.org"},
    // No control byte reaches a command: a CR or LF could end it early on a
    // server that takes either as a line end, a NUL cut it short.
    {"CR inside the brackets", "<victim@x\rRCPT TO:<evil@y>", "victim@xRCPT TO:<evil@y"},
    {"CR LF inside a bare value", "jo@x\r\nRSET", "jo@xRSET"},
    {"trailing CR", " jo@x \r", "jo@x"},
    {"LF alone", "a\nb", "ab"},
    {"NUL inside", "ann\0@example.net"s, "ann@example.net"},
    {"tabs, escape and DEL", "\tjo\x1b\x7f@a\t", "jo@a"},
};

TEST(ExtractAddress, CutsCommentsThenTakesBracketsThenTrims) {
    for (const auto& c : kAddressCases) {
        SCOPED_TRACE(c.name);
        // Both sides pass through Visible so that a control byte left in the result can be read in
        // the failure message.
        EXPECT_EQ(Visible(ExtractAddress(c.value)), Visible(c.address));
    }
}

using Addresses = std::vector<std::string>;

struct ListCase {
    const char* name;
    std::string value;
    Addresses addresses;
};

const ListCase kListCases[] = {
    {"bare address and name with brackets",
     " ann@example.net, Bob <bob@example.net>",
     {"ann@example.net", "bob@example.net"}},
    {"one address as today", " Jo Smith <jo@example.org> (boss)", {"jo@example.org"}},
    {"comma inside a quoted name",
     " \"Smith, Jo\" <jo@example.org>, ann@x",
     {"jo@example.org", "ann@x"}},
    {"escaped quote inside a quoted name", " \"a\\\", b\" <c@x>", {"c@x"}},
    {"comma inside a comment", " ann@x (Ann, at home), bob@y", {"ann@x", "bob@y"}},
    {"comma inside angle brackets", " <\"a,b\"@x>, c@y", {"\"a,b\"@x", "c@y"}},
    {"group", " team: a@x.org, b@x.org;", {"a@x.org", "b@x.org"}},
    {"group among addresses", " c@y, team: a@x, B <b@x>; , d@z", {"c@y", "a@x", "b@x", "d@z"}},
    {"empty group", " undisclosed-recipients:;", {}},
    {"colon inside a quoted name", " \"Re: x\" <a@x>", {"a@x"}},
    {"trailing comma", " carol@example.net,", {"carol@example.net"}},
    {"unfolded value",
     " carol@example.net,  dave@example.net",
     {"carol@example.net", "dave@example.net"}},
    {"unfolded at a TAB", " a@x,\tb@y", {"a@x", "b@y"}},
    // Without a comma the two stay one item, which the server refuses
    // rather than a joined "a@xb@y" that might exist.
    {"a TAB is a blank, never a join", " a@x\tb@y", {"a@x b@y"}},
    {"empty items", " a@x,, ,b@y", {"a@x", "b@y"}},
    {"empty value", "", {}},
    {"null address", " <>", {}},
    {"NUL inside an address", " ann\0@example.net, bob@x"s, {"ann@example.net", "bob@x"}},
};

TEST(AddressList, EachAddressInOrder) {
    for (const auto& c : kListCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AddressList(c.value), c.addresses);
    }
}

TEST(AddressList, KeepsAtMostTheNumberAsked) {
    // The third address is dropped without an error, and the comment before b does not use up a
    // place.
    EXPECT_EQ(AddressList(" a, (c) b, c", 2), (Addresses{"a", "b"}));
    std::string many;
    for (int i = 0; i < 5000; ++i) many += "a,";
    // Without a second argument the list stops one above the limit, so a caller can tell a list
    // that is too long from one that is just full. The 5000 items are the same address, which
    // shows that duplicates are kept and counted.
    EXPECT_EQ(AddressList(many).size(), kMaxRecipients + 1);
}

// What is left of a value after the comments, the display name and the
// angle brackets went goes between the brackets of a command as it stands,
// so a ">", "<" or blank there would put bytes on the wire the message did
// not mean. address: the address offered; nullptr: no address, for the
// reason given, so a recipient like that refuses the item and a sender
// like that gives way to the user address.
struct CommandCase {
    const char* name;
    const char* value;
    const char* address;
    const char* fault;
};

const CommandCase kCommandCases[] = {
    {"bare address", "ann@example.net", "ann@example.net", ""},
    {"name and brackets", "Ann Lee <ann@example.net>", "ann@example.net", ""},
    {"comment with blanks", "ann@example.net (Ann Lee)", "ann@example.net", ""},
    {"quoted local part with a blank", "\"john doe\"@example.org", "\"john doe\"@example.org", ""},
    {"quoted local part in brackets", "John <\"john doe\"@example.org>", "\"john doe\"@example.org",
     ""},
    {"brackets inside a quoted local part", "\"a<b>c\"@example.org", "\"a<b>c\"@example.org", ""},
    {"escaped quote inside a quoted local part", "\"a\\\" b\"@example.org",
     "\"a\\\" b\"@example.org", ""},
    {"text after the closing bracket is left out", "<ann@example.net> NOTIFY=NEVER",
     "ann@example.net", ""},
    {"a \">\" without \"<\"", "ann@example.net> NOTIFY=NEVER", nullptr, "holds \">\""},
    {"a parameter inside the brackets", "<ann@example.net NOTIFY=NEVER>", nullptr,
     "holds a blank outside quotes"},
    {"a second \"<\" inside the brackets", "<<ann@example.net>", nullptr, "holds \"<\""},
    {"a \">\" after a quoted part", "\"ann\"@example.net>SIZE=1", nullptr, "holds \">\""},
    {"a name without brackets", "Ann Lee", nullptr, "holds a blank outside quotes"},
    {"a quote left open", "\"ann@example.net> NOTIFY=NEVER", nullptr, "leaves a quote open"},
};

class AddressCommandTest : public HostTest {};

TEST_F(AddressCommandTest, OnlyAnAddressGoesBetweenTheBrackets) {
    for (const auto& c : kCommandCases) {
        SCOPED_TRACE(c.name);
        StartCase();
        settings.userAddress = "me@h";
        settings.msg_from = 1;
        const std::string cut = ExtractAddress(c.value);
        const std::string sender = c.address ? std::string("MAIL FROM:<") + c.address + ">"
                                             : std::string("MAIL FROM:<me@h>");
        const auto refused = [&](const std::string& where) {
            return "a recipient in " + where + " " + c.fault + ": " + cut;
        };
        EXPECT_EQ(AddressFault(cut), c.fault);

        WriteFile("spool/m0001.out",
                  std::string("marker\r\nFrom: ") + c.value + "\r\nTo: " + c.value + "\r\n\r\n");
        OutgoingMessage message;
        {
            SpoolFile spoolFile("spool\\m0001.out");
            std::int16_t pieceLength = 0;
            ReadSpoolLine(spoolFile, pieceLength);
            EXPECT_EQ(ScanMessageHeaders(spoolFile, message), c.address != nullptr);
        }
        EXPECT_EQ(message.senderCommand, sender);
        if (c.address) {
            EXPECT_EQ(message.recipientCommands,
                      std::vector<std::string>{std::string("RCPT TO:<") + c.address + ">"});
        } else {
            EXPECT_EQ(message.unsendable, refused("its header"));
            EXPECT_TRUE(message.recipientCommands.empty());
        }

        WriteFile("mqueue/7.wrk", std::string("origin\r\n") + c.value + "\r\nbob@example.net\r\n" +
                                      c.value + "\r\n");
        message = OutgoingMessage{};
        EXPECT_EQ(ReadQueueJobEnvelope("mqueue\\7.txt", message), c.address != nullptr);
        EXPECT_EQ(message.senderCommand, sender);
        EXPECT_EQ(message.unsendable, c.address ? "" : refused("mqueue\\7.wrk"));
    }
}

// The notice names a long address by its start alone.
TEST_F(AddressCommandTest, ALongAddressIsShownByItsStart) {
    const std::string address = std::string(100, 'a') + "> NOTIFY=NEVER";
    WriteFile("mqueue/7.wrk", "origin\r\nme@h\r\n" + address + "\r\n");
    OutgoingMessage message;
    EXPECT_FALSE(ReadQueueJobEnvelope("mqueue\\7.txt", message));
    EXPECT_EQ(message.unsendable,
              "a recipient in mqueue\\7.wrk holds \">\": " + std::string(80, 'a') + "...");
}

}   // namespace
