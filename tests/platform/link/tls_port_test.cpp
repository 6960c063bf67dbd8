// The TLS port over a real socket pair against a GnuTLS server in a thread,
// with a certificate authority and server certificates made here: which
// certificates verify and what the reason line says of those that do not,
// the SNI sent, handshakes that fail, and lines both ways through the link
// driver until the close after QUIT.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/fatal_error.h"
#include "link/exchange.h"
#include "link/link_lost.h"
#include "platform/link/stream_port.h"
#include "platform/link/tls_port.h"
#include "smtp/quit_session.h"
#include "support/fake_host.h"

namespace {

// In seconds, so that MakeCertificate can add it to time(): -kDay is yesterday, 30 * kDay a month
// ahead.
constexpr std::time_t kDay = 24 * 60 * 60;
constexpr char kServerName[] = "smtp.example.org";

// A key and its certificate, made with GnuTLS.
class Credential {
public:
    // Makes the key but leaves the certificate empty; MakeCertificate fills it in and signs it.
    // The key is ECDSA on P-256, which is why SpeaksTls12AtLeast can expect a cipher name with
    // ECDSA in it.
    Credential() {
        gnutls_x509_privkey_init(&key);
        gnutls_x509_privkey_generate(key, GNUTLS_PK_ECDSA,
                                     GNUTLS_CURVE_TO_BITS(GNUTLS_ECC_CURVE_SECP256R1), 0);
        gnutls_x509_crt_init(&crt);
    }
    ~Credential() {
        gnutls_x509_crt_deinit(crt);
        gnutls_x509_privkey_deinit(key);
    }
    // The destructor frees both GnuTLS handles, so a copy would free them a second time.
    Credential(const Credential&) = delete;
    Credential& operator=(const Credential&) = delete;

    gnutls_x509_privkey_t key = nullptr;
    gnutls_x509_crt_t crt = nullptr;
    std::string subject, issuer;   // as the port shows them

    // GnuTLS allocates the buffer behind `out`; the bytes are copied into the string before it is
    // freed. The size is passed along because DER is binary and may hold zero bytes.
    std::string Export(gnutls_x509_crt_fmt_t format) const {
        gnutls_datum_t out{};
        gnutls_x509_crt_export2(crt, format, &out);
        std::string bytes(reinterpret_cast<const char*>(out.data), out.size);
        gnutls_free(out.data);
        return bytes;
    }
    // SHA-256 of the DER form, "ab:cd:...".
    std::string Sha256() const {
        const std::string der = Export(GNUTLS_X509_FMT_DER);
        unsigned char digest[32];
        gnutls_hash_fast(GNUTLS_DIG_SHA256, der.data(), der.size(), digest);
        // Two hex digits and the terminating zero that snprintf writes.
        char hex[3];
        std::string text;
        for (unsigned char byte : digest) {
            std::snprintf(hex, sizeof hex, "%02x", byte);
            // The colon goes before a byte's digits unless it is the first, so 32 bytes give 64
            // digits and 31 colons, 95 characters.
            if (!text.empty()) text += ':';
            text += hex;
        }
        return text;
    }
};

// A certificate for `names` (host names, or IPv4 addresses), valid from
// now + `from` to now + `to`, signed by `issuer` or by itself.
std::unique_ptr<Credential> MakeCertificate(const std::string& commonName,
                                            const std::vector<std::string>& names, bool authority,
                                            const Credential* issuer, std::time_t from,
                                            std::time_t to) {
    // Kept across calls so that certificates of the same issuer differ in their serial number: the
    // authority, made first, gets 1, `good` gets 2.
    static unsigned char serial = 0;
    auto made = std::make_unique<Credential>();
    gnutls_x509_crt_t crt = made->crt;
    ++serial;
    // Version 3 is what allows extensions; the basic constraints, key usage and alternative names
    // set below are all extensions.
    gnutls_x509_crt_set_version(crt, 3);
    gnutls_x509_crt_set_serial(crt, &serial, 1);
    gnutls_x509_crt_set_dn_by_oid(crt, GNUTLS_OID_X520_COMMON_NAME, 0, commonName.data(),
                                  static_cast<unsigned>(commonName.size()));
    // Read once, so both ends of the validity count from the same moment. With from = -30 * kDay
    // and to = -kDay the certificate ran out yesterday; with from = kDay it starts tomorrow.
    const std::time_t now = std::time(nullptr);
    gnutls_x509_crt_set_activation_time(crt, now + from);
    gnutls_x509_crt_set_expiration_time(crt, now + to);
    gnutls_x509_crt_set_key(crt, made->key);
    // Only a certificate marked as an authority may sign others. The -1 leaves out a limit on the
    // length of the chain.
    gnutls_x509_crt_set_basic_constraints(crt, authority ? 1 : 0, -1);
    // An authority's key may sign certificates; a server's key signs only the handshake, as ECDSA
    // does when the key exchange is ephemeral.
    gnutls_x509_crt_set_key_usage(
        crt, authority ? GNUTLS_KEY_KEY_CERT_SIGN : GNUTLS_KEY_DIGITAL_SIGNATURE);
    for (const std::string& name : names) {
        unsigned char address[4];
        if (inet_pton(AF_INET, name.c_str(), address) == 1) {
            gnutls_x509_crt_set_subject_alt_name(crt, GNUTLS_SAN_IPADDRESS, address, 4,
                                                 GNUTLS_FSAN_APPEND);
        } else {
            gnutls_x509_crt_set_subject_alt_name(crt, GNUTLS_SAN_DNSNAME, name.data(),
                                                 static_cast<unsigned>(name.size()),
                                                 GNUTLS_FSAN_APPEND);
        }
    }
    // Without an issuer the new certificate signs itself with its own key.
    const Credential& signer = issuer != nullptr ? *issuer : *made;
    made->subject = "CN=" + commonName;
    // Relies on made->subject having been set just before: for a self-signed certificate `signer`
    // is `made`, so its issuer comes out as its own subject.
    made->issuer = signer.subject.empty() ? made->subject : signer.subject;
    // Signing comes last because the signature covers the fields set above; a change after it
    // would not be covered.
    gnutls_x509_crt_sign2(crt, signer.crt, signer.key, GNUTLS_DIG_SHA256, 0);
    return made;
}

// Returns the line without its CR LF. A close, an error or a receive that times out returns what
// has come so far, often "", so a caller cannot tell an empty line from the end. Reading one byte
// at a time leaves what follows the line in the session for the next call.
std::string ReadLine(gnutls_session_t session) {
    std::string line;
    char c = 0;
    // The size test comes first because size() - 2 would wrap around on a line shorter than two
    // characters.
    while (line.size() < 2 || line.compare(line.size() - 2, 2, "\r\n") != 0) {
        if (gnutls_record_recv(session, &c, 1) != 1) return line;
        line += c;
    }
    return line.substr(0, line.size() - 2);
}

// One send takes at most one record, 16384 bytes of text by default, and returns how much it took;
// the loop goes on from there. An error ends it silently, and the test then notices the missing
// text.
void WriteText(gnutls_session_t session, const std::string& text) {
    for (std::size_t at = 0; at < text.size();) {
        const ssize_t sent = gnutls_record_send(session, text.data() + at, text.size() - at);
        if (sent <= 0) return;
        at += static_cast<std::size_t>(sent);
    }
}

// A GnuTLS server on one end of the socket pair, in a thread of its own:
// the handshake with `credential`, then `play`. The end is closed when the
// thread ends; a server that hears nothing gives up after 20 s.
class TlsServer {
public:
    // `priorities`: the versions and ciphers the server offers (GnuTLS's
    // default when null).
    TlsServer(int fd, const Credential& credential, std::function<void(gnutls_session_t)> play,
              const char* priorities = nullptr)
        : fd_(fd),
          credential_(credential),
          play_(std::move(play)),
          priorities_(priorities),
          thread_([this] { Run(); }) {}
    // A std::thread destroyed while still joinable ends the program, so the destructor waits. Join
    // may be called before that as well, since joinable() is false after the first time.
    ~TlsServer() { Join(); }
    void Join() {
        if (thread_.joinable()) thread_.join();
    }
    // Written by the server's thread without a lock, so a test may read it only after Join.
    std::string sni;   // the name the client sent, "" for none
    bool handshook = false;

private:
    // Runs in the server's thread from start to end: prepares the session on the socket, shakes
    // hands, notes the name sent, hands the session to `play`, then cleans up. `play` is skipped
    // when the handshake fails, so variables it would have set keep their first values.
    void Run() {
        timeval limit{20, 0};
        // Set on the socket itself, so a receive in ReadLine that runs into the limit returns an
        // error and ReadLine treats it as the end.
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        gnutls_certificate_credentials_t credentials = nullptr;
        gnutls_certificate_allocate_credentials(&credentials);
        gnutls_x509_crt_t chain = credential_.crt;
        gnutls_certificate_set_x509_key(credentials, &chain, 1, credential_.key);
        gnutls_session_t session = nullptr;
        gnutls_init(&session, GNUTLS_SERVER);
        if (priorities_ != nullptr) {
            gnutls_priority_set_direct(session, priorities_, nullptr);
        } else {
            gnutls_set_default_priority(session);
        }
        gnutls_credentials_set(session, GNUTLS_CRD_CERTIFICATE, credentials);
        gnutls_transport_set_int(session, fd_);
        int result = 0;
        // GnuTLS may return early with an error that is not fatal, such as an interrupted call;
        // the handshake is then continued by calling it again. Only success or a fatal error
        // leaves the loop.
        do {
            result = gnutls_handshake(session);
        } while (result < 0 && !gnutls_error_is_fatal(result));
        if (result == 0) {
            handshook = true;
            char name[256];
            std::size_t size = sizeof name;
            unsigned type = 0;
            // Fails when the client sent no name, which leaves `sni` at "", the value the IP
            // address cases expect.
            if (gnutls_server_name_get(session, name, &size, &type, 0) == 0) sni = name;
            play_(session);
        }
        // The session goes before the credentials it uses, and the socket last. Freeing a session
        // sends no close_notify, so unless `play` called gnutls_bye the client sees a plain close.
        gnutls_deinit(session);
        gnutls_certificate_free_credentials(credentials);
        close(fd_);
    }

    int fd_;
    // Only a reference, so the credential must outlive the thread. The tests pass the suite's own
    // certificates, which are freed after the last test.
    const Credential& credential_;
    std::function<void(gnutls_session_t)> play_;
    const char* priorities_;
    // Declared last on purpose: members are initialised in this order, and the thread starts using
    // the ones above as soon as it is constructed.
    std::thread thread_;
};

// Keeps one set of certificates for the whole suite and gives a test its own socket pair, link and
// server. The order is WriteCa where an authority is trusted, MakeLink, then ServeTls or ServeRaw
// on the server's end, and Start for the client's handshake. Results the server's thread leaves in
// a test's variables may be read after EndClient or Finish, which join it.
class TlsPortTest : public HostTest {
protected:
    static std::unique_ptr<Credential> authority, good, selfSigned, otherName, expired, notYet,
        address;

    static void SetUpTestSuite() {
        // Made first because most of the others are signed with its key.
        authority = MakeCertificate("spoolsend test CA", {}, true, nullptr, -kDay, 30 * kDay);
        const Credential* ca = authority.get();
        good = MakeCertificate(kServerName, {kServerName}, false, ca, -kDay, 30 * kDay);
        // No issuer, so it signs itself; the name and dates are right, which leaves the missing
        // trust as the only reason to refuse it.
        selfSigned = MakeCertificate(kServerName, {kServerName}, false, nullptr, -kDay, 30 * kDay);
        // The common name "other" differs from both alternative names, so the reason line shows
        // which of them the port reports.
        otherName = MakeCertificate("other", {"other.example.org", "mx.example.org"}, false, ca,
                                    -kDay, 30 * kDay);
        expired = MakeCertificate(kServerName, {kServerName}, false, ca, -30 * kDay, -kDay);
        notYet = MakeCertificate(kServerName, {kServerName}, false, ca, kDay, 30 * kDay);
        address = MakeCertificate("127.0.0.1", {"127.0.0.1"}, false, ca, -kDay, 30 * kDay);
    }
    static void TearDownTestSuite() {
        for (auto* made : {&authority, &good, &selfSigned, &otherName, &expired, &notYet, &address})
            made->reset();
    }

    int serverEnd = -1;
    std::unique_ptr<SerialPort> link;   // the stream port on the client's end
    std::unique_ptr<SerialPort> tls;
    std::unique_ptr<TlsServer> server;   // owns serverEnd when there is one
    std::thread rawServer;               // or this, which owns it too
    std::string caFile;

    void SetUp() override {
        HostTest::SetUp();
        SetLinkLostHandler(OnLinkLost);
        // Only the path is fixed here; WriteCa writes the file.
        caFile = (workDir / "ca.pem").string();
    }
    void StartCase() override {
        HostTest::StartCase();
        clock.secondsPerRead = 1;   // lets the error countdown end by itself
    }
    void TearDown() override {
        Finish();
        SetLinkLostHandler(nullptr);
        HostTest::TearDown();
    }
    // Ends the client's side first, so a server still reading sees the
    // close, then waits for the server.
    void EndClient() {
        // The TLS port was started over *link, so it has to go before the link does.
        tls.reset();
        link.reset();
        // The server object stays after the join, so a test can still read its `sni`; Finish is
        // what destroys it.
        if (server) server->Join();
        if (rawServer.joinable()) rawServer.join();
    }
    void Finish() {
        EndClient();
        server.reset();
        serverEnd = -1;
    }
    // A row of a table starts as a test does: the last row's link and
    // server gone, the doubles fresh, the CA file written, a new link.
    void NextCase() {
        // First, because the old server's thread must have ended before its row's surroundings are
        // replaced. MakeLink comes last, so the row finds a fresh serverEnd to hand to a server.
        Finish();
        StartCase();
        WriteCa();
        MakeLink();
    }

    // The socket pair and the stream port on the client's end, named "peer".
    void MakeLink() {
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        serverEnd = pair[1];
        const int mine = pair[0];
        // Only the client's end is made non-blocking; the servers use blocking reads and writes on
        // theirs.
        fcntl(mine, F_SETFL, O_NONBLOCK);
        link = std::make_unique<StreamPort>(
            [mine] {
                LinkEnds ends;
                // A socket carries both directions, so the same descriptor serves for reading and
                // writing.
                ends.readFd = ends.writeFd = mine;
                ends.name = "peer";
                return ends;
            },
            -1, -1);
        // The link driver talks through the plain port from here until Start puts the TLS port in
        // its place.
        TheHost().serial = link.get();
    }
    void ServeTls(
        const Credential& credential,
        std::function<void(gnutls_session_t)> play = [](gnutls_session_t) {},
        const char* priorities = nullptr) {
        // The thread starts at once and waits for the client's hello, so Start may follow
        // directly. With the default `play` the server closes right after the handshake.
        server = std::make_unique<TlsServer>(serverEnd, credential, std::move(play), priorities);
    }
    // A server without TLS: `play`, then the end closed once the client
    // has closed its own.
    void ServeRaw(std::function<void(int fd)> play) {
        // The descriptor and `play` are captured by value because the thread goes on after this
        // call has returned.
        rawServer = std::thread([fd = serverEnd, play = std::move(play)] {
            play(fd);
            char block[4096];
            // Read until the client closes, so a `play` that does nothing acts as a server that
            // keeps the connection open and stays silent. After a shutdown in `play`, read returns
            // 0 at once.
            while (read(fd, block, sizeof block) > 0) {}
            close(fd);
        });
    }
    void WriteCa() { WriteFile("ca.pem", authority->Export(GNUTLS_X509_FMT_PEM)); }
    // Runs the client's side of the handshake in the calling thread. On failure `tls` is null, the
    // host keeps the plain link, and `failure` and `info` hold what StartTls put there.
    bool Start(const TlsOptions& options, TlsPeerInfo& info, std::string& failure) {
        tls = StartTls(*link, options, info, failure);
        if (tls) TheHost().serial = tls.get();
        return tls != nullptr;
    }
};

std::unique_ptr<Credential> TlsPortTest::authority, TlsPortTest::good, TlsPortTest::selfSigned,
    TlsPortTest::otherName, TlsPortTest::expired, TlsPortTest::notYet, TlsPortTest::address;

TEST_F(TlsPortTest, VerifiesTheCertificateOrSaysWhyNot) {
    struct Case {
        const char* what;
        // A reference to the suite's pointer, so the row shares the certificate and does not own
        // it.
        const std::unique_ptr<Credential>& served;
        std::string serverName;
        bool systemTrust;
        const std::unique_ptr<Credential>* pin;   // the certificate pinned, or none
        bool verifies;
        // Parts to be found in the reason line, not the whole of it, since the dates change from
        // run to run: "it expired on 20" stops after the century.
        std::vector<std::string> failureHas;
        const char* sni;
    };
    const Case cases[] = {
        {"signed by the authority, for the name",
         good,
         kServerName,
         false,
         nullptr,
         true,
         {},
         kServerName},
        {"for the IP address, no SNI", address, "127.0.0.1", false, nullptr, true, {}, ""},
        {"self-signed",
         selfSigned,
         kServerName,
         false,
         nullptr,
         false,
         {"Certificate of smtp.example.org not trusted: it is self-signed (SHA-256 " +
          selfSigned->Sha256() + ", for $tls_pin=)"},
         kServerName},
        {"an authority the system does not know",
         good,
         kServerName,
         true,
         nullptr,
         false,
         {"its authority is unknown (issued by CN=spoolsend test CA)",
          "(SHA-256 " + good->Sha256() + ", for $tls_pin=)"},
         kServerName},
        {"for other names",
         otherName,
         kServerName,
         false,
         nullptr,
         false,
         {"the certificate is for other.example.org, mx.example.org, expected smtp.example.org",
          "(SHA-256 " + otherName->Sha256() + ", for $tls_pin=)"},
         kServerName},
        {"expired",
         expired,
         kServerName,
         false,
         nullptr,
         false,
         {"it expired on 20", " UTC"},
         kServerName},
        {"not yet valid",
         notYet,
         kServerName,
         false,
         nullptr,
         false,
         {"it is not valid before 20"},
         kServerName},
        {"self-signed and pinned",
         selfSigned,
         kServerName,
         false,
         &selfSigned,
         true,
         {},
         kServerName},
        {"pinned for the IP address, named otherwise",
         selfSigned,
         "192.0.2.1",
         false,
         &selfSigned,
         true,
         {},
         ""},
        {"another certificate pinned",
         good,
         kServerName,
         false,
         &selfSigned,
         false,
         {"Certificate of smtp.example.org does not match $tls_pin=: it has SHA-256 " +
          good->Sha256() + ", the pin is " + selfSigned->Sha256()},
         kServerName},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NextCase();
        std::string served;
        // Writes to `served` in the server's thread. When the client refuses the certificate no
        // line arrives, and `served` stays or becomes "".
        ServeTls(*c.served, [&served](gnutls_session_t session) {
            WriteText(session, "220 over TLS\r\n");
            served = ReadLine(session);
        });
        TlsOptions options;
        // An empty file name stands for the system's authorities, which do not include the one
        // made here.
        options.caFile = c.systemTrust ? "" : caFile;
        options.serverName = c.serverName;
        // The CA file is given along with the pin, and the rows show that the pin decides: the
        // self-signed certificate passes even under another name, while `good` fails although its
        // authority, name and dates are right.
        if (c.pin != nullptr) {
            std::string pin = (*c.pin)->Sha256();
            // Leaves the 64 hex digits alone; the reason line is still expected to show the pin
            // with colons.
            std::erase(pin, ':');
            options.pinSha256 = pin;
        }
        TlsPeerInfo info;
        std::string failure;
        EXPECT_EQ(Start(options, info, failure), c.verifies) << failure;
        EXPECT_EQ(info.verified, c.verifies);
        for (const std::string& part : c.failureHas) {
            EXPECT_NE(failure.find(part), std::string::npos) << failure << "\nlacks " << part;
        }
        // The facts of the certificate are known either way.
        EXPECT_EQ(info.sha256, c.served->Sha256());
        // rfind with position 0 can match only at the start, so this accepts TLS1.2 and TLS1.3
        // alike.
        EXPECT_EQ(info.version.rfind("TLS1.", 0), 0u) << info.version;
        EXPECT_EQ(info.subject, c.served->subject);
        EXPECT_EQ(info.issuer, c.served->issuer);
        // Only the length is compared, 23 characters, because the date itself depends on when the
        // certificates were made.
        EXPECT_EQ(info.notAfter.size(), std::string("2027-01-04 08:00:00 UTC").size());
        if (c.verifies) {
            EXPECT_EQ(failure, "");
            EXPECT_EQ(info.cipher.rfind("TLS_", 0), 0u) << info.cipher;
            std::string line;
            EXPECT_TRUE(ReceiveReply(line));
            EXPECT_EQ(line, "220 over TLS");
            SendLine("EHLO client");
            tls->ExpectClose();   // the line goes out now; the server then closes
        }
        // Joins the server's thread, which makes `served` and `sni` safe to read below.
        EndClient();
        EXPECT_EQ(served, c.verifies ? "EHLO client" : "");
        if (c.verifies) {
            EXPECT_EQ(server->sni, c.sni);
        }
    }
}

// Handshakes that end before a certificate is seen: the reason line says
// why, and nothing ends the run.
TEST_F(TlsPortTest, FailedHandshakeIsAReasonLine) {
    struct Case {
        const char* what;
        std::function<void(int fd)> server;   // plays on the raw socket, in a thread
        int timeoutMs;
        bool ctrlB;
        const char* failure;
    };
    const Case cases[] = {
        {"a server that speaks SMTP in the clear",
         [](int fd) { (void)!write(fd, "220 plain\r\n", 11); }, -1, false,
         "TLS handshake with peer failed: "},
        {"a server that closes",
         [](int fd) {
             char block[4096];
             (void)!read(fd, block, sizeof block);   // the client's hello
             // Shuts the connection down but leaves the descriptor open, since ServeRaw closes it
             // after `play`; a close here would be a second one.
             shutdown(fd, SHUT_RDWR);
         },
         -1, false, "TLS handshake with peer failed: Connection closed by peer"},
        {"a server that does not answer", [](int) {}, 300, false,
         "TLS handshake with peer failed: no answer within 300 ms"},
        {"Ctrl-B while waiting", [](int) {}, -1, true,
         "TLS handshake with peer failed: waiting aborted with Ctrl-B"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NextCase();
        ServeRaw(c.server);
        // Set after NextCase, which starts the row with fresh doubles and would drop a key queued
        // earlier.
        if (c.ctrlB) keyboard.keys = {kCtrlB};
        TlsOptions options{caFile, "", kServerName, c.timeoutMs};
        TlsPeerInfo info;
        std::string failure;
        EXPECT_FALSE(Start(options, info, failure));
        // Compares the start only: in the clear-text row the words after the colon are left open,
        // in the others the reason is given.
        EXPECT_EQ(failure.rfind(c.failure, 0), 0u) << failure;
        EXPECT_EQ(failure.find('\n'), std::string::npos);
        EXPECT_FALSE(info.verified);
    }
}

TEST_F(TlsPortTest, SpeaksTls12AtLeast) {
    struct Case {
        // A GnuTLS priority string: -VERS-ALL takes out the protocol versions and the +VERS
        // entries put back those the server may speak. The second row leaves nothing at 1.2 or
        // above, so no version can be agreed.
        const char* serverVersions;
        const char* version;   // agreed, or "" when the handshake fails
    };
    const Case cases[] = {
        {"NORMAL:-VERS-ALL:+VERS-TLS1.2", "TLS1.2"},
        {"NORMAL:-VERS-ALL:+VERS-TLS1.1:+VERS-TLS1.0", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.serverVersions);
        NextCase();
        ServeTls(
            *good, [](gnutls_session_t) {}, c.serverVersions);
        TlsOptions options{caFile, "", kServerName, 5000};
        TlsPeerInfo info;
        std::string failure;
        const bool started = Start(options, info, failure);
        EXPECT_EQ(started, *c.version != '\0') << failure;
        if (started) {
            EXPECT_EQ(info.version, c.version);
            // In TLS 1.2 the cipher's name includes the key exchange and the kind of certificate
            // key, here the ECDSA key that Credential makes.
            EXPECT_EQ(info.cipher.rfind("TLS_ECDHE_ECDSA_WITH_", 0), 0u) << info.cipher;
        } else {
            EXPECT_EQ(failure.rfind("TLS handshake with peer failed: ", 0), 0u) << failure;
        }
    }
}

TEST_F(TlsPortTest, PinThatIsNoFingerprintFailsBeforeTheHandshake) {
    // No server is started, so nothing could answer a hello: the exact message below has to come
    // from the check of the pin. "AB:CD" is two bytes where a SHA-256 has 32, and it is quoted as
    // given.
    MakeLink();
    TlsOptions options{"", "AB:CD", kServerName, -1};
    TlsPeerInfo info;
    std::string failure;
    EXPECT_FALSE(Start(options, info, failure));
    EXPECT_EQ(failure, "$tls_pin= is no SHA-256 fingerprint: 'AB:CD'");
}

// Lines both ways, far more than a record, then the end: after QUIT the
// server's close_notify or a plain close ends the session normally; a
// close_notify before it is a lost link.
TEST_F(TlsPortTest, CarriesTheSessionToItsEnd) {
    struct Case {
        const char* what;
        bool quit;
        bool closeNotify;
    };
    const Case cases[] = {
        {"QUIT, close_notify", true, true},
        {"QUIT, plain close", true, false},
        {"close_notify before QUIT", false, true},
    };
    const std::string sent(1000, 'd');
    const std::string answer(1000, 'e');
    // 200 lines of 1000 characters and a CR LF are 200400 bytes each way, against at most 16384 in
    // a record, so lines are split across records at varying places.
    constexpr int kLines = 200;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NextCase();
        int linesServed = 0;
        std::string quit;
        ServeTls(*good, [&](gnutls_session_t session) {
            // Any other line ends the count: "END" from the client, or "" if the connection is
            // lost. The answer is written only after that, so the two sides do not both send large
            // amounts at once.
            for (std::string line = ReadLine(session); line == sent; line = ReadLine(session)) {
                ++linesServed;
            }
            std::string reply;
            for (int i = 0; i < kLines; ++i) reply += "250-" + answer + "\r\n";
            // The last line returns the server's own count, so "250 200 lines" shows that nothing
            // was lost on the way there.
            WriteText(session, reply + "250 " + std::to_string(linesServed) + " lines\r\n");
            if (c.quit) {
                quit = ReadLine(session);
                WriteText(session, "221 bye\r\n");
            }
            // SHUT_WR sends the close_notify without waiting for the client's. Without this call
            // Run simply closes the socket.
            if (c.closeNotify) gnutls_bye(session, GNUTLS_SHUT_WR);
        });
        TlsOptions options{caFile, "", kServerName, 5000};
        TlsPeerInfo info;
        std::string failure;
        ASSERT_TRUE(Start(options, info, failure)) << failure;
        for (int i = 0; i < kLines; ++i) SendLine(sent);
        SendLine("END");
        std::string line;
        int answers = 0;
        // Stops at the first line that is not a full "250-" answer; `line` then holds the closing
        // "250 200 lines" checked below.
        for (ReceiveReply(line); line == "250-" + answer; ReceiveReply(line)) ++answers;
        EXPECT_EQ(answers, kLines);
        EXPECT_EQ(line, "250 200 lines");
        if (c.quit) {
            QuitSession();
            EXPECT_TRUE(tls->Closed());
            EXPECT_NE(terminal.Screen().find("221 bye\n"), std::string::npos) << terminal.Screen();
        } else {
            // The server has said its goodbye before a QUIT, so the next read ends the run with
            // the link error status instead of returning a reply.
            EXPECT_EQ(ExpectEnd([&] { ReceiveReply(line); }), exit_status::kLinkError);
            EXPECT_NE(terminal.Screen().find("Connection closed by peer\n"), std::string::npos)
                << terminal.Screen();
        }
        // Joins the thread before its counts are read, and destroys the server, whose `play`
        // refers to variables of this row.
        Finish();
        EXPECT_EQ(linesServed, kLines);
        EXPECT_EQ(quit, c.quit ? "QUIT" : "");
    }
}

// The look before the end of a message's data sees a record the server has
// sent, opened, and leaves the session whole.
TEST_F(TlsPortTest, FindsAReplyWaitingWithoutWaiting) {
    WriteCa();
    MakeLink();
    // The two promises put the threads in step: the server holds back "250 early" until the first
    // look has found nothing, and the test looks again only after that line has been sent. No
    // sleep is needed on either side.
    std::promise<void> greetingRead;
    std::promise<void> earlySent;
    std::string served;
    ServeTls(*good, [&](gnutls_session_t session) {
        WriteText(session, "220 hi\r\n");
        greetingRead.get_future().wait();
        WriteText(session, "250 early\r\n");
        earlySent.set_value();
        // Both lines are read after the early reply was sent, in two statements so that their
        // order is fixed: "body" first, then ".".
        served = ReadLine(session);
        served += "|" + ReadLine(session);
        WriteText(session, "250 done\r\n");
    });
    TlsOptions options{caFile, "", kServerName, 5000};
    TlsPeerInfo info;
    std::string failure;
    ASSERT_TRUE(Start(options, info, failure)) << failure;
    std::string line;
    EXPECT_TRUE(ReceiveReply(line));   // the wait ends the handshake on the wire
    EXPECT_EQ(line, "220 hi");
    SendLine("body");
    // Only the greeting has been sent and it has been read, so this look must report nothing and
    // return without waiting.
    EXPECT_FALSE(ReplyWaiting());
    greetingRead.set_value();
    earlySent.get_future().wait();
    // The look must not use up the record it finds: the ReceiveReply after it still gets the whole
    // line, and the exchange of "." and "250 done" shows that the session goes on.
    EXPECT_TRUE(ReplyWaiting());
    EXPECT_TRUE(ReceiveReply(line));
    EXPECT_EQ(line, "250 early");
    SendLine(".");
    EXPECT_TRUE(ReceiveReply(line));
    EXPECT_EQ(line, "250 done");
    EndClient();
    EXPECT_EQ(served, "body|.");
}

}   // namespace
