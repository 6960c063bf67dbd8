// The "$link=" forms and what each names.
#include <string>

#include "platform/link/link_target.h"
#include "support/fake_host.h"

namespace {

TEST(LinkTarget, ParsesEveryForm) {
    using Kind = LinkTarget::Kind;
    struct Case {
        const char* value;
        Kind kind;
        const char* where;   // host and port, device path or command
    };
    // The port defaults to 25 only behind the tcp: prefix; without a prefix both host and numeric
    // port are required. Ports run from 1 to 65535, so 0 and 65536 are refused. In tcp:::1 the
    // rest, ::1, is taken whole as an address, not split at its last colon.
    const Case cases[] = {
        {"", Kind::kTcp, "localhost 25"},
        {"tcp:mail.example.org:587", Kind::kTcp, "mail.example.org 587"},
        {"TCP:mail.example.org", Kind::kTcp, "mail.example.org 25"},
        {"127.0.0.1:2525", Kind::kTcp, "127.0.0.1 2525"},
        {"[::1]:2525", Kind::kTcp, "::1 2525"},
        {"tcp:[::1]", Kind::kTcp, "::1 25"},
        {"tcp:::1", Kind::kTcp, "::1 25"},
        {"serial:/dev/ttyS0", Kind::kDevice, "/dev/ttyS0"},
        {"exec:openssl s_client -quiet -connect a:465", Kind::kCommand,
         "openssl s_client -quiet -connect a:465"},
        {"mail.example.org", Kind::kUnknown, ""},
        {"mail.example.org:smtp", Kind::kUnknown, ""},
        {"tcp:host:0", Kind::kUnknown, ""},
        {"tcp:host:65536", Kind::kUnknown, ""},
        {"tcp::25", Kind::kUnknown, ""},
        {"[::1", Kind::kUnknown, ""},
        {"serial:", Kind::kUnknown, ""},
        {"exec:", Kind::kUnknown, ""},
        {"udp:host:25", Kind::kUnknown, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const LinkTarget target = ParseLinkTarget(c.value);
        EXPECT_EQ(target.kind, c.kind);
        // Stays empty for an unknown link, which is what those rows expect. Host and port are
        // joined by a space because an IPv6 host has colons of its own.
        std::string where;
        if (target.kind == Kind::kTcp) where = target.host + " " + target.port;
        if (target.kind == Kind::kDevice) where = target.path;
        if (target.kind == Kind::kCommand) where = target.command;
        EXPECT_EQ(where, c.where);
    }
}

// The parsed host holds no brackets, so the display name has to put them back; ::1:2525 would not
// show where the port begins.
TEST(LinkTarget, DisplayNameBracketsIpv6) {
    EXPECT_EQ(TcpDisplayName(ParseLinkTarget("[::1]:2525")), "[::1]:2525");
    EXPECT_EQ(TcpDisplayName(ParseLinkTarget("tcp:127.0.0.1:25")), "127.0.0.1:25");
}

}   // namespace
