// The TLS port. GnuTLS runs without blocking and reads and writes only the
// port's own buffers (its transport callbacks touch nothing else): sealed
// records wait in cipherOut_ until the inner link takes them, and what the
// link received waits in cipherIn_ until GnuTLS opens it. The port moves
// bytes between those buffers and the inner link in its own calls, outside
// GnuTLS, so a link that is lost may end the run from there (the link-lost
// handler does not return) without unwinding through the library.
#include "platform/link/tls_port.h"

#include <gnutls/gnutls.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/clock/coarse_clock.h"
#include "platform/link/stream_port.h"
#include "platform/link/tls_certificate.h"

namespace {

// TLS 1.3 and 1.2, GnuTLS's usual ciphers and groups for each.
constexpr char kPriorities[] = "NORMAL:-VERS-ALL:+VERS-TLS1.3:+VERS-TLS1.2";
// Bytes handed over are sealed into a record once a record's worth is
// gathered (the largest plain text one record carries).
constexpr std::size_t kRecordPayload = 16 * 1024;
// Plain text opened in one go, as the stream port reads in blocks.
constexpr std::size_t kPlainInSize = 64 * 1024;
// Warnings and requests GnuTLS answers itself that one status query reads
// past before it leaves the rest for the next.
constexpr int kQuietErrorsPerQuery = 16;
constexpr int kMillisecondsPerSecond = 1000;

// GnuTLS's text for an error, without its closing full stop.
std::string GnutlsText(int error) {
    std::string text = gnutls_strerror(error);
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

std::string NoAnswerWithin(int timeoutMs) {
    if (timeoutMs < kMillisecondsPerSecond) {
        return "no answer within " + std::to_string(timeoutMs) + " ms";
    }
    return "no answer within " +
           std::to_string((timeoutMs + kMillisecondsPerSecond / 2) / kMillisecondsPerSecond) + " s";
}

// The inner link lost during the handshake: its reason becomes the
// handshake's failure instead of ending the run.
struct HandshakeLinkLost {
    std::string reason;
};

[[noreturn]] void ThrowHandshakeLinkLost(const std::string& reason) {
    throw HandshakeLinkLost{reason};
}

class HandshakeLinkLostHandler {
public:
    HandshakeLinkLostHandler() : replaced_(SetLinkLostHandler(ThrowHandshakeLinkLost)) {}
    ~HandshakeLinkLostHandler() { SetLinkLostHandler(replaced_); }
    HandshakeLinkLostHandler(const HandshakeLinkLostHandler&) = delete;
    HandshakeLinkLostHandler& operator=(const HandshakeLinkLostHandler&) = delete;

private:
    LinkLostHandler replaced_;
};

class TlsPort : public SerialPort {
public:
    explicit TlsPort(SerialPort& inner)
        : inner_(inner),
          plainOut_(new std::uint8_t[kRecordPayload]),
          plainIn_(new std::uint8_t[kPlainInSize]) {}
    ~TlsPort() override {
        if (session_ != nullptr) gnutls_deinit(session_);
        if (credentials_ != nullptr) gnutls_certificate_free_credentials(credentials_);
    }
    TlsPort(const TlsPort&) = delete;
    TlsPort& operator=(const TlsPort&) = delete;

    // Sets up the session and runs the handshake; false with the reason in
    // `failure` when it did not end in a verified session.
    bool Handshake(const TlsOptions& options, TlsPeerInfo& info, std::string& failure);

    std::uint8_t SendByte(std::uint8_t byte) override {
        if (plainOutEnd_ < kRecordPayload) {
            plainOut_[plainOutEnd_++] = byte;
            handedOver_ = true;
            return line_status::kTransmitterIdle;
        }
        return SendByteWithSeal(byte);
    }
    std::uint8_t ReceiveByte(std::uint8_t& byte) override;
    std::uint16_t GetStatus() override;
    std::size_t SendBytes(const std::uint8_t* bytes, std::size_t count) override;
    std::size_t PeekReceived(const std::uint8_t** bytes) override {
        *bytes = plainIn_.get() + plainInAt_;
        return PlainInCount();
    }
    void TakeReceived(std::size_t count) override;
    bool ByteWaiting() override;
    void ExpectClose() override;
    bool Closed() override { return endOfInput_ && PlainInCount() == 0; }
    std::string Name() override { return inner_.Name(); }
    void HandOverPending() override;

private:
    static ssize_t Push(gnutls_transport_ptr_t self, const void* data, std::size_t size);
    static ssize_t Pull(gnutls_transport_ptr_t self, void* data, std::size_t size);
    static int PullTimeout(gnutls_transport_ptr_t self, unsigned int ms);
    static int VerifyPeer(gnutls_session_t session);

    bool SetUpSession(const TlsOptions& options, std::string& failure);
    bool CheckCertificate();
    // Waits for the server's next bytes during the handshake, at most the
    // time-out; false with the reason when none come.
    bool WaitForServer(int timeoutMs, std::string& why);
    std::string HandshakeFailure(int error);
    void FillPeerInfo();

    // A full record's worth is gathered: sealed and handed to the link
    // first, unless the link has not yet taken the record before it.
    std::uint8_t SendByteWithSeal(std::uint8_t byte);
    // Seals the gathered plain text into records; false when GnuTLS
    // failed, with the reason in sealFailure_.
    bool SealGathered();
    void SealGatheredOrLoseLink();
    // Hands sealed records to the link as far as it takes them; true when
    // it took any.
    bool HandCipherToInner();
    // Takes what the link has received into cipherIn_, without waiting.
    void FillFromInner();
    // One status query of the link: it writes what it gathered and waits
    // at most a tick for the server.
    void QueryInner();
    // Opens the records received into plainIn_, which is empty, and takes
    // the end of the session once nothing is left before it.
    void ReceiveRecords();
    void OpenRecords();
    void LinkGone(const std::string& reason);
    std::size_t PlainInCount() const { return plainInEnd_ - plainInAt_; }
    std::size_t CipherInCount() const { return cipherIn_.size() - cipherInAt_; }
    std::size_t CipherOutCount() const { return cipherOut_.size() - cipherOutAt_; }

    SerialPort& inner_;
    gnutls_session_t session_ = nullptr;
    gnutls_certificate_credentials_t credentials_ = nullptr;
    // For the certificate check, which GnuTLS calls during the handshake.
    const TlsOptions* options_ = nullptr;
    TlsPeerInfo* info_ = nullptr;
    std::string certificateFailure_;

    std::unique_ptr<std::uint8_t[]> plainOut_;   // handed over, not yet sealed
    std::size_t plainOutEnd_ = 0;
    std::unique_ptr<std::uint8_t[]> plainIn_;   // opened, not yet taken
    std::size_t plainInAt_ = 0;
    std::size_t plainInEnd_ = 0;
    std::vector<std::uint8_t> cipherOut_;   // sealed, not yet taken by the link
    std::size_t cipherOutAt_ = 0;
    std::vector<std::uint8_t> cipherIn_;   // received, not yet opened
    std::size_t cipherInAt_ = 0;
    std::string sealFailure_;
    std::string endReason_;        // why no record can follow: the server closed, or an error
    bool handedOver_ = false;      // a byte was handed over since the last status query
    bool handedToInner_ = false;   // the link took bytes since its last status query
    bool innerFailed_ = false;     // the link's last status carried the failure bit
    bool failed_ = false;          // the session is broken; bytes go nowhere
    bool expectClose_ = false;
    bool endOfInput_ = false;
};

ssize_t TlsPort::Push(gnutls_transport_ptr_t self, const void* data, std::size_t size) {
    auto& port = *static_cast<TlsPort*>(self);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    port.cipherOut_.insert(port.cipherOut_.end(), bytes, bytes + size);
    return static_cast<ssize_t>(size);
}

ssize_t TlsPort::Pull(gnutls_transport_ptr_t self, void* data, std::size_t size) {
    auto& port = *static_cast<TlsPort*>(self);
    const std::size_t count = std::min(size, port.CipherInCount());
    if (count == 0) {
        if (port.inner_.Closed()) return 0;
        gnutls_transport_set_errno(port.session_, EAGAIN);
        return -1;
    }
    std::memcpy(data, port.cipherIn_.data() + port.cipherInAt_, count);
    port.cipherInAt_ += count;
    return static_cast<ssize_t>(count);
}

// GnuTLS asks whether bytes are there; the waiting is the port's.
int TlsPort::PullTimeout(gnutls_transport_ptr_t self, unsigned int) {
    auto& port = *static_cast<TlsPort*>(self);
    return port.CipherInCount() > 0 || port.inner_.Closed() ? 1 : 0;
}

int TlsPort::VerifyPeer(gnutls_session_t session) {
    auto& port = *static_cast<TlsPort*>(gnutls_session_get_ptr(session));
    try {
        return port.CheckCertificate() ? 0 : GNUTLS_E_CERTIFICATE_ERROR;
    } catch (...) {   // nothing may unwind through GnuTLS
        port.certificateFailure_ = "Certificate of " + port.options_->serverName + " not checked";
        return GNUTLS_E_CERTIFICATE_ERROR;
    }
}

// The pin alone, or the chain to a trusted authority, its validity and the
// name; the certificate's facts are kept either way.
bool TlsPort::CheckCertificate() {
    const TlsOptions& options = *options_;
    TlsPeerInfo& info = *info_;
    FillPeerInfo();
    unsigned int count = 0;
    const gnutls_datum_t* chain = gnutls_certificate_get_peers(session_, &count);
    if (chain == nullptr || count == 0) {
        certificateFailure_ = "The server sent no certificate";
        return false;
    }
    DescribeCertificate(chain[0], info);
    const std::string name = options.serverName;
    if (!options.pinSha256.empty()) {
        const std::string pin = ColonFingerprint(options.pinSha256);
        info.verified = info.sha256 == pin;
        if (!info.verified) {
            certificateFailure_ = "Certificate of " + name +
                                  " does not match $tls_pin=: it has SHA-256 " + info.sha256 +
                                  ", the pin is " + pin;
        }
        return info.verified;
    }
    const std::string expected = NameToVerify(name);
    unsigned int status = 0;
    const int checked = gnutls_certificate_verify_peers3(session_, expected.c_str(), &status);
    if (checked < 0) {
        certificateFailure_ = "Certificate of " + name + " not checked: " + GnutlsText(checked);
        return false;
    }
    info.verified = status == 0;
    if (!info.verified) {
        certificateFailure_ = "Certificate of " + name + " not trusted: " +
                              VerificationProblem(chain[0], status, expected, info) + " (SHA-256 " +
                              info.sha256 + ", for $tls_pin=)";
    }
    return info.verified;
}

void TlsPort::FillPeerInfo() {
    const char* version = gnutls_protocol_get_name(gnutls_protocol_get_version(session_));
    if (version != nullptr) info_->version = version;
    const char* cipher = gnutls_ciphersuite_get(session_);
    if (cipher != nullptr) info_->cipher = cipher;
}

bool TlsPort::SetUpSession(const TlsOptions& options, std::string& failure) {
    if (!options.pinSha256.empty() && ColonFingerprint(options.pinSha256).empty()) {
        failure = "$tls_pin= is no SHA-256 fingerprint: '" + options.pinSha256 + "'";
        return false;
    }
    if (options.pinSha256.empty() && options.serverName.empty()) {
        failure = "No server name to verify the certificate against";
        return false;
    }
    if (gnutls_certificate_allocate_credentials(&credentials_) < 0) {
        credentials_ = nullptr;
        failure = "Cannot set up TLS: out of memory";
        return false;
    }
    if (options.pinSha256.empty()) {
        const int loaded = options.caFile.empty()
                               ? gnutls_certificate_set_x509_system_trust(credentials_)
                               : gnutls_certificate_set_x509_trust_file(
                                     credentials_, options.caFile.c_str(), GNUTLS_X509_FMT_PEM);
        if (loaded <= 0) {
            const std::string from =
                options.caFile.empty() ? "the system's trust store" : "'" + options.caFile + "'";
            failure = "No trusted certificate authorities in " + from +
                      (loaded < 0 ? ": " + GnutlsText(loaded) : "");
            return false;
        }
    }
    gnutls_certificate_set_verify_function(credentials_, VerifyPeer);
    const char* badPriority = nullptr;
    if (gnutls_init(&session_, GNUTLS_CLIENT | GNUTLS_NONBLOCK) < 0) {
        session_ = nullptr;
        failure = "Cannot set up TLS: out of memory";
        return false;
    }
    int set = gnutls_priority_set_direct(session_, kPriorities, &badPriority);
    if (set == 0) set = gnutls_credentials_set(session_, GNUTLS_CRD_CERTIFICATE, credentials_);
    if (set == 0 && !IsIpLiteral(options.serverName) && !options.serverName.empty()) {
        set = gnutls_server_name_set(session_, GNUTLS_NAME_DNS, options.serverName.data(),
                                     options.serverName.size());
    }
    if (set < 0) {
        failure = "Cannot set up TLS: " + GnutlsText(set);
        return false;
    }
    gnutls_session_set_ptr(session_, this);
    gnutls_transport_set_ptr(session_, this);
    gnutls_transport_set_push_function(session_, Push);
    gnutls_transport_set_pull_function(session_, Pull);
    gnutls_transport_set_pull_timeout_function(session_, PullTimeout);
    gnutls_handshake_set_timeout(session_, 0);   // each wait is bounded here instead
    return true;
}

bool TlsPort::Handshake(const TlsOptions& options, TlsPeerInfo& info, std::string& failure) {
    options_ = &options;
    info_ = &info;
    info = TlsPeerInfo{};
    if (!SetUpSession(options, failure)) return false;
    // The first hand-over opens a link not yet open; a link that cannot be
    // opened ends the run as it would in the clear. From then on its loss
    // is the handshake's failure.
    int result = gnutls_handshake(session_);
    HandCipherToInner();
    const HandshakeLinkLostHandler lossIsFailure;
    try {
        while (result < 0) {
            if (result != GNUTLS_E_AGAIN && result != GNUTLS_E_INTERRUPTED &&
                gnutls_error_is_fatal(result)) {
                failure = HandshakeFailure(result);
                return false;
            }
            if (result == GNUTLS_E_AGAIN) {
                std::string why;
                if (!WaitForServer(options.timeoutMs, why)) {
                    failure = "TLS handshake with " + Name() + " failed: " + why;
                    return false;
                }
            }
            result = gnutls_handshake(session_);
            HandCipherToInner();
        }
    } catch (const HandshakeLinkLost& lost) {
        FillPeerInfo();
        failure = "TLS handshake with " + Name() + " failed: " + lost.reason;
        return false;
    }
    FillPeerInfo();
    return true;
}

std::string TlsPort::HandshakeFailure(int error) {
    FillPeerInfo();
    if (error == GNUTLS_E_CERTIFICATE_ERROR && !certificateFailure_.empty()) {
        return certificateFailure_;
    }
    std::string text = GnutlsText(error);
    if (error == GNUTLS_E_FATAL_ALERT_RECEIVED || error == GNUTLS_E_WARNING_ALERT_RECEIVED) {
        const char* alert = gnutls_alert_get_name(gnutls_alert_get(session_));
        if (alert != nullptr) text += std::string(" (") + alert + ")";
    }
    return "TLS handshake with " + Name() + " failed: " + text;
}

bool TlsPort::WaitForServer(int timeoutMs, std::string& why) {
    const long deadline = MonotonicMilliseconds() + timeoutMs;
    for (;;) {
        HandCipherToInner();
        FillFromInner();
        if (CipherInCount() > 0 || inner_.Closed()) return true;
        if (CtrlBWaiting()) {
            why = "waiting aborted with Ctrl-B";
            return false;
        }
        if (timeoutMs >= 0 && MonotonicMilliseconds() >= deadline) {
            why = NoAnswerWithin(timeoutMs);
            return false;
        }
        QueryInner();
    }
}

std::uint8_t TlsPort::SendByteWithSeal(std::uint8_t byte) {
    if (failed_) return line_status::kTransmitterIdle;
    HandCipherToInner();
    if (CipherOutCount() > 0) return line_status::kFailure;
    SealGatheredOrLoseLink();
    HandCipherToInner();
    plainOut_[plainOutEnd_++] = byte;
    handedOver_ = true;
    return line_status::kTransmitterIdle;
}

std::size_t TlsPort::SendBytes(const std::uint8_t* bytes, std::size_t count) {
    std::size_t taken = 0;
    while (taken < count) {
        if (plainOutEnd_ < kRecordPayload) {
            const std::size_t run = std::min(count - taken, kRecordPayload - plainOutEnd_);
            std::memcpy(plainOut_.get() + plainOutEnd_, bytes + taken, run);
            plainOutEnd_ += run;
            taken += run;
            handedOver_ = true;
            continue;
        }
        if ((SendByteWithSeal(bytes[taken]) & line_status::kFailure) != 0) break;
        ++taken;
    }
    return taken;
}

bool TlsPort::SealGathered() {
    std::size_t at = 0;
    bool sealed = true;
    while (at < plainOutEnd_ && !failed_) {
        const ssize_t sent = gnutls_record_send(session_, plainOut_.get() + at, plainOutEnd_ - at);
        if (sent > 0) {
            at += static_cast<std::size_t>(sent);
            continue;
        }
        // Records go into cipherOut_, which takes them all: GnuTLS never
        // has to wait, and any error is the session's end.
        failed_ = true;
        sealed = false;
        sealFailure_ = "Cannot send to " + Name() + ": " + GnutlsText(static_cast<int>(sent));
    }
    plainOutEnd_ = 0;
    return sealed;
}

void TlsPort::SealGatheredOrLoseLink() {
    if (!SealGathered()) LinkGone(sealFailure_);
}

bool TlsPort::HandCipherToInner() {
    if (CipherOutCount() == 0) return false;
    const std::size_t taken = inner_.SendBytes(cipherOut_.data() + cipherOutAt_, CipherOutCount());
    cipherOutAt_ += taken;
    if (cipherOutAt_ == cipherOut_.size()) {
        cipherOut_.clear();
        cipherOutAt_ = 0;
    }
    if (taken > 0) handedToInner_ = true;
    return taken > 0;
}

void TlsPort::FillFromInner() {
    if (cipherInAt_ == cipherIn_.size()) {
        cipherIn_.clear();
        cipherInAt_ = 0;
    }
    const std::uint8_t* bytes = nullptr;
    const std::size_t count = inner_.PeekReceived(&bytes);
    if (count > 0) {
        cipherIn_.insert(cipherIn_.end(), bytes, bytes + count);
        inner_.TakeReceived(count);
        return;
    }
    // A link that does not offer its bytes in a block hands them out one
    // by one.
    std::uint8_t byte = 0;
    for (std::size_t i = 0; i < kPlainInSize; ++i) {
        if ((inner_.ReceiveByte(byte) & line_status::kFailure) != 0) break;
        cipherIn_.push_back(byte);
    }
}

void TlsPort::QueryInner() {
    // After a hand-over the first query only ends the link's sending; the
    // second writes and waits.
    std::uint16_t status = inner_.GetStatus();
    if (handedToInner_ && (status & (line_status::kDataReady << kLineStatusShift)) == 0) {
        status = inner_.GetStatus();
    }
    handedToInner_ = false;
    innerFailed_ = (status & (line_status::kFailure << kLineStatusShift)) != 0;
}

// As the stream port does: the driver starts to wait when a status query
// finds nothing received and no byte was handed over since the query before.
// The gathered bytes are sealed and handed to the link then, and the query
// waits at most a tick for the server's records.
std::uint16_t TlsPort::GetStatus() {
    const bool driverWaits = !handedOver_;
    handedOver_ = false;
    if (PlainInCount() == 0 && driverWaits && !endOfInput_) {
        SealGatheredOrLoseLink();
        HandCipherToInner();
        ReceiveRecords();
        if (PlainInCount() == 0 && !endOfInput_) {
            QueryInner();
            HandCipherToInner();
            ReceiveRecords();
        }
    }
    std::uint8_t line = 0;
    if (PlainInCount() > 0) line |= line_status::kDataReady;
    if (plainOutEnd_ == 0 && CipherOutCount() == 0) line |= line_status::kTransmitterIdle;
    if (innerFailed_ || failed_) line |= line_status::kFailure;
    return static_cast<std::uint16_t>((line << kLineStatusShift) | kModemReady);
}

// The plain text opened already, else the records the link holds or finds
// without waiting, opened; what is gathered is neither sealed nor sent.
bool TlsPort::ByteWaiting() {
    if (PlainInCount() > 0) return true;
    if (endOfInput_ || failed_) return false;
    if (CipherInCount() == 0 && !inner_.ByteWaiting()) return false;
    ReceiveRecords();
    return PlainInCount() > 0;
}

void TlsPort::ReceiveRecords() {
    plainInAt_ = 0;
    plainInEnd_ = 0;
    if (endReason_.empty()) OpenRecords();
    // The session's end is taken once the driver has every byte before it:
    // a server's last words are read before its close ends the run.
    if (!endReason_.empty() && PlainInCount() == 0) {
        endOfInput_ = true;
        if (!expectClose_) LinkGone(endReason_);
    }
    // GnuTLS may have answered what it read (a key update).
    HandCipherToInner();
}

void TlsPort::OpenRecords() {
    FillFromInner();
    int quietErrors = 0;
    while (plainInEnd_ < kPlainInSize) {
        const ssize_t got =
            gnutls_record_recv(session_, plainIn_.get() + plainInEnd_, kPlainInSize - plainInEnd_);
        if (got > 0) {
            plainInEnd_ += static_cast<std::size_t>(got);
            continue;
        }
        if (got == GNUTLS_E_AGAIN || got == GNUTLS_E_INTERRUPTED) return;
        const int error = static_cast<int>(got);
        if (got != 0 && !gnutls_error_is_fatal(error) && error != GNUTLS_E_PREMATURE_TERMINATION) {
            if (++quietErrors < kQuietErrorsPerQuery) continue;
            return;
        }
        // A close_notify, or the link closed without one (after QUIT a
        // server may simply close), or a session GnuTLS cannot go on with.
        if (got == 0 || error == GNUTLS_E_PREMATURE_TERMINATION) {
            endReason_ = "Connection closed by " + Name();
        } else {
            endReason_ = "TLS failure on the link to " + Name() + ": " + GnutlsText(error);
        }
        return;
    }
}

std::uint8_t TlsPort::ReceiveByte(std::uint8_t& byte) {
    if (PlainInCount() == 0) return line_status::kFailure;
    byte = plainIn_[plainInAt_];
    TakeReceived(1);
    return line_status::kTransmitterIdle;
}

void TlsPort::TakeReceived(std::size_t count) {
    plainInAt_ += std::min(count, PlainInCount());
    if (plainInAt_ == plainInEnd_) {
        plainInAt_ = 0;
        plainInEnd_ = 0;
    }
}

// What is gathered (QUIT) goes out now, as the stream port sends it.
void TlsPort::ExpectClose() {
    expectClose_ = true;
    SealGatheredOrLoseLink();
    HandCipherToInner();
    inner_.ExpectClose();
    if (HandCipherToInner()) inner_.ExpectClose();
}

// Before the run ends on an error of its own: no second error from here.
void TlsPort::HandOverPending() {
    if (failed_) return;
    SealGathered();
    HandCipherToInner();
    inner_.HandOverPending();
    while (CipherOutCount() > 0 && HandCipherToInner()) inner_.HandOverPending();
}

void TlsPort::LinkGone(const std::string& reason) {
    endOfInput_ = true;
    ReportLinkLost(reason);
}

}   // namespace

std::unique_ptr<SerialPort> StartTls(SerialPort& inner, const TlsOptions& options,
                                     TlsPeerInfo& info, std::string& failure) {
    auto port = std::make_unique<TlsPort>(inner);
    if (!port->Handshake(options, info, failure)) return nullptr;
    return port;
}
