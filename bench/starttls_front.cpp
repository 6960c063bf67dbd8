// A STARTTLS front for Postfix's smtp-sink, which speaks no TLS itself; a
// program of the bench, not of spoolsend.
//
//   starttls_front SINK-PORT CERT.pem KEY.pem tls|clear COUNT-FILE
//
// It listens on a free loopback port, prints that port on a line of its
// own, and serves every connection in a thread of its own: a connection to
// the sink on 127.0.0.1:SINK-PORT, TCP_NODELAY on both sides. With "clear"
// it only passes bytes both ways. With "tls" it passes the clear part of
// the session line by line, adds STARTTLS to the sink's EHLO reply, answers
// the client's STARTTLS itself with 220, runs the server's side of the
// handshake (GnuTLS, the certificate given) and then passes the decrypted
// bytes both ways. Both modes relay through the same poll loop, so two runs
// through the front differ by TLS alone. Each finished handshake writes the
// number of handshakes so far to COUNT-FILE before any TLS byte is relayed;
// what goes wrong is printed on standard error.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gnutls/gnutls.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Bytes moved in one read: more than a TLS record's plain text, so that a
// record opened is passed on whole.
constexpr std::size_t kChunk = 64 * 1024;
constexpr int kBacklog = 8;
constexpr char kReadyForTls[] = "220 2.0.0 Ready to start TLS\r\n";
constexpr char kStartTlsOffer[] = "250 STARTTLS\r\n";

struct FrontConfig {
    int sinkPort = 0;
    bool tls = false;
    std::string countFile;
    gnutls_certificate_credentials_t credentials = nullptr;
};

std::mutex countLock;
int handshakes = 0;

void Complain(const std::string& what) {
    std::fprintf(stderr, "starttls front: %s\n", what.c_str());
}

void CountHandshake(const FrontConfig& config) {
    const std::lock_guard<std::mutex> hold(countLock);
    ++handshakes;
    const std::string text = std::to_string(handshakes) + "\n";
    const int fd = open(config.countFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        Complain("cannot write " + config.countFile + ": " + std::strerror(errno));
    }
    if (fd >= 0) close(fd);
}

bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t sent = write(fd, data, size);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

bool WriteAll(int fd, const std::string& text) { return WriteAll(fd, text.data(), text.size()); }

void NoDelay(int fd) {
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

int ConnectToSink(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Lines from a socket in the clear, keeping what came after them.
class LineReader {
public:
    explicit LineReader(int fd) : fd_(fd) {}

    std::optional<std::string> Line() {
        std::size_t end = buffer_.find('\n');
        while (end == std::string::npos) {
            char chunk[kChunk];
            const ssize_t got = read(fd_, chunk, sizeof chunk);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return std::nullopt;
            buffer_.append(chunk, static_cast<std::size_t>(got));
            end = buffer_.find('\n');
        }
        std::string line = buffer_.substr(0, end + 1);
        buffer_.erase(0, end + 1);
        return line;
    }

    // A whole reply: lines up to one whose fourth byte is not a hyphen.
    std::optional<std::vector<std::string>> Reply() {
        std::vector<std::string> lines;
        for (;;) {
            std::optional<std::string> line = Line();
            if (!line) return std::nullopt;
            lines.push_back(*line);
            if (line->size() < 4 || (*line)[3] != '-') return lines;
        }
    }

    bool Holds() const { return !buffer_.empty(); }

private:
    int fd_;
    std::string buffer_;
};

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line;
    return text;
}

std::string Verb(const std::string& line) {
    std::string verb = line.substr(0, 8);
    while (!verb.empty() && (verb.back() == '\r' || verb.back() == '\n')) verb.pop_back();
    for (char& c : verb) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return verb;
}

// The server's side of the handshake on `client`; the session, or nullptr.
gnutls_session_t Handshake(int client, const FrontConfig& config) {
    gnutls_session_t session = nullptr;
    if (gnutls_init(&session, GNUTLS_SERVER) < 0) return nullptr;
    int result = gnutls_set_default_priority(session);
    if (result == 0) {
        result = gnutls_credentials_set(session, GNUTLS_CRD_CERTIFICATE, config.credentials);
    }
    if (result == 0) {
        gnutls_transport_set_int(session, client);
        gnutls_handshake_set_timeout(session, GNUTLS_DEFAULT_HANDSHAKE_TIMEOUT);
        do {
            result = gnutls_handshake(session);
        } while (result < 0 && gnutls_error_is_fatal(result) == 0);
    }
    if (result < 0) {
        Complain(std::string("handshake: ") + gnutls_strerror(result));
        gnutls_deinit(session);
        return nullptr;
    }
    CountHandshake(config);
    return session;
}

// The clear part of a TLS session: the sink's greeting and replies (EHLO's
// with STARTTLS added) pass to the client until it sends STARTTLS; then the
// handshake. The TLS session, or nullptr when either side left first.
gnutls_session_t StartTls(int client, int sink, const FrontConfig& config) {
    LineReader fromClient(client), fromSink(sink);
    std::optional<std::vector<std::string>> greeting = fromSink.Reply();
    if (!greeting || !WriteAll(client, Joined(*greeting))) return nullptr;
    for (;;) {
        std::optional<std::string> line = fromClient.Line();
        if (!line) return nullptr;
        const std::string verb = Verb(*line);
        if (verb == "STARTTLS") {
            if (fromClient.Holds()) {
                Complain("client sent more behind STARTTLS");
                return nullptr;
            }
            if (!WriteAll(client, kReadyForTls)) return nullptr;
            return Handshake(client, config);
        }
        if (!WriteAll(sink, *line)) return nullptr;
        std::optional<std::vector<std::string>> reply = fromSink.Reply();
        if (!reply) return nullptr;
        if (verb.substr(0, 4) == "EHLO") {
            std::string& last = reply->back();
            if (last.size() >= 4) last[3] = '-';
            reply->push_back(kStartTlsOffer);
        }
        if (!WriteAll(client, Joined(*reply))) return nullptr;
    }
}

// Bytes both ways until either side closes; with a TLS session the
// client's side is read and written through it. Plain text GnuTLS already
// holds is passed on before waiting again.
void Relay(int client, int sink, gnutls_session_t session) {
    std::vector<char> buffer(kChunk);
    pollfd watched[2] = {{client, POLLIN, 0}, {sink, POLLIN, 0}};
    for (;;) {
        const bool pending = session != nullptr && gnutls_record_check_pending(session) > 0;
        if (!pending) {
            if (poll(watched, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
        }
        if (pending || watched[0].revents != 0) {
            ssize_t got = 0;
            if (session != nullptr) {
                do {
                    got = gnutls_record_recv(session, buffer.data(), buffer.size());
                } while (got == GNUTLS_E_AGAIN || got == GNUTLS_E_INTERRUPTED);
                if (got < 0 && got != GNUTLS_E_PREMATURE_TERMINATION) {
                    Complain(std::string("receive: ") + gnutls_strerror(static_cast<int>(got)));
                }
            } else {
                got = read(client, buffer.data(), buffer.size());
            }
            if (got <= 0 || !WriteAll(sink, buffer.data(), static_cast<std::size_t>(got))) return;
            if (pending) continue;
        }
        if (watched[1].revents != 0) {
            const ssize_t got = read(sink, buffer.data(), buffer.size());
            if (got <= 0) return;
            if (session == nullptr) {
                if (!WriteAll(client, buffer.data(), static_cast<std::size_t>(got))) return;
                continue;
            }
            for (ssize_t at = 0; at < got;) {
                const ssize_t sent = gnutls_record_send(session, buffer.data() + at,
                                                        static_cast<std::size_t>(got - at));
                if (sent == GNUTLS_E_AGAIN || sent == GNUTLS_E_INTERRUPTED) continue;
                if (sent < 0) return;
                at += sent;
            }
        }
    }
}

void Serve(int client, const FrontConfig& config) {
    const int sink = ConnectToSink(config.sinkPort);
    if (sink < 0) {
        Complain(std::string("cannot connect to the sink: ") + std::strerror(errno));
        close(client);
        return;
    }
    NoDelay(client);
    NoDelay(sink);
    gnutls_session_t session = nullptr;
    if (!config.tls || (session = StartTls(client, sink, config)) != nullptr) {
        Relay(client, sink, session);
    }
    if (session != nullptr) {
        gnutls_bye(session, GNUTLS_SHUT_WR);
        gnutls_deinit(session);
    }
    close(sink);
    close(client);
}

int Listen() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, kBacklog) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int BoundPort(int fd) {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) return -1;
    return ntohs(address.sin_port);
}

}   // namespace

int main(int argc, char** argv) {
    if (argc != 6 || (std::strcmp(argv[4], "tls") != 0 && std::strcmp(argv[4], "clear") != 0)) {
        std::fprintf(stderr, "usage: %s SINK-PORT CERT.pem KEY.pem tls|clear COUNT-FILE\n",
                     argv[0]);
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    FrontConfig config;
    config.sinkPort = std::atoi(argv[1]);
    config.tls = std::strcmp(argv[4], "tls") == 0;
    config.countFile = argv[5];
    if (gnutls_certificate_allocate_credentials(&config.credentials) < 0) return 1;
    const int loaded = gnutls_certificate_set_x509_key_file(config.credentials, argv[2], argv[3],
                                                            GNUTLS_X509_FMT_PEM);
    if (loaded < 0) {
        Complain(std::string("cannot load the certificate: ") + gnutls_strerror(loaded));
        return 1;
    }
    const int listener = Listen();
    const int port = listener < 0 ? -1 : BoundPort(listener);
    if (port < 0) {
        Complain(std::string("cannot listen: ") + std::strerror(errno));
        return 1;
    }
    std::printf("%d\n", port);
    std::fflush(stdout);
    for (;;) {
        const int client = accept(listener, nullptr, nullptr);
        if (client < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            Complain(std::string("accept: ") + std::strerror(errno));
            return 1;
        }
        std::thread(Serve, client, std::cref(config)).detach();
    }
}
