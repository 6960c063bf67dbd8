// The server's certificate read with GnuTLS's X.509 functions. Names and
// distinguished names come from the server: they are shown with control
// bytes replaced, so a certificate cannot write to the screen.
#include "platform/link/tls_certificate.h"

#include <arpa/inet.h>
#include <gnutls/x509.h>

#include <cstdint>
#include <ctime>
#include <vector>

namespace {

// A certificate may name hundreds of hosts; a reason line shows this many.
constexpr std::size_t kNamesShown = 4;
constexpr std::size_t kSha256Bytes = 32;
constexpr std::size_t kNameBufferSize = 512;

// Owns one parsed certificate for the length of a scope. The constructor does not throw on bad
// input: get() returns null when the handle could not be made or the DER bytes could not be read,
// so callers test it before passing it on. Copying is deleted because two owners would free the
// same handle.
class Certificate {
public:
    explicit Certificate(const gnutls_datum_t& der) {
        if (gnutls_x509_crt_init(&crt_) < 0) {
            crt_ = nullptr;
            return;
        }
        if (gnutls_x509_crt_import(crt_, &der, GNUTLS_X509_FMT_DER) < 0) {
            gnutls_x509_crt_deinit(crt_);
            crt_ = nullptr;
        }
    }
    ~Certificate() {
        if (crt_ != nullptr) gnutls_x509_crt_deinit(crt_);
    }
    Certificate(const Certificate&) = delete;
    Certificate& operator=(const Certificate&) = delete;
    gnutls_x509_crt_t get() const { return crt_; }

private:
    gnutls_x509_crt_t crt_ = nullptr;
};

// Keeps the length and swaps bytes below 0x20 and 0x7f for '?'. The cast to unsigned char matters:
// where char is signed, bytes from 0x80 up would be negative, compare below 0x20 and be replaced,
// which would ruin UTF-8 names.
std::string Shown(const char* bytes, std::size_t size) {
    std::string shown(bytes, size);
    for (char& c : shown) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) c = '?';
    }
    return shown;
}

// A datum GnuTLS allocated, taken as text and freed.
std::string TakeText(gnutls_datum_t& datum) {
    std::string text = Shown(reinterpret_cast<const char*>(datum.data), datum.size);
    gnutls_free(datum.data);
    // DescribeCertificate uses one datum for both names, so it must not keep a pointer to freed
    // memory.
    datum.data = nullptr;
    return text;
}

std::string UtcTime(std::time_t when) {
    // GnuTLS reports a time it cannot read as -1; the result is then empty instead of a date in
    // 1969.
    if (when == static_cast<std::time_t>(-1)) return "";
    std::tm parts{};
    if (gmtime_r(&when, &parts) == nullptr) return "";
    char text[40];
    return std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts) > 0 ? text : "";
}

// 32 bytes become 95 characters, 64 digits and 31 colons. ColonFingerprint gives the same form, so
// a pin and a digest can be compared as strings.
std::string ColonHex(const std::uint8_t* bytes, std::size_t size) {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (std::size_t i = 0; i < size; ++i) {
        if (i > 0) hex += ':';
        hex += kDigits[bytes[i] >> 4];
        hex += kDigits[bytes[i] & 0x0f];
    }
    return hex;
}

// The host names and addresses the certificate is for: its subject
// alternative names, or its common name where it has none.
std::vector<std::string> CertificateNames(gnutls_x509_crt_t crt) {
    std::vector<std::string> names;
    char buffer[kNameBufferSize];
    for (unsigned index = 0;; ++index) {
        // Reset on each turn, since the call overwrites it with the length of the name it found.
        std::size_t size = sizeof buffer;
        unsigned critical = 0;
        const int type = gnutls_x509_crt_get_subject_alt_name(crt, index, buffer, &size, &critical);
        // A name longer than the buffer is left out and the search goes on with the next index;
        // any other negative result, such as the one after the last name, ends the loop.
        if (type == GNUTLS_E_SHORT_MEMORY_BUFFER) continue;
        if (type < 0) break;
        if (type == GNUTLS_SAN_DNSNAME) names.push_back(Shown(buffer, size));
        if (type == GNUTLS_SAN_IPADDRESS && (size == 4 || size == 16)) {
            char address[INET6_ADDRSTRLEN];
            if (inet_ntop(size == 4 ? AF_INET : AF_INET6, buffer, address, sizeof address)) {
                names.push_back(address);
            }
        }
    }
    // The common name is also used when the alternative names held neither a DNS name nor an
    // address, for example only a mail address.
    if (!names.empty()) return names;
    std::size_t size = sizeof buffer;
    if (gnutls_x509_crt_get_dn_by_oid(crt, GNUTLS_OID_X520_COMMON_NAME, 0, 0, buffer, &size) == 0) {
        names.push_back(Shown(buffer, size));
    }
    return names;
}

// Six names a to f give "a, b, c, d and 2 more".
std::string NamesText(const std::vector<std::string>& names) {
    if (names.empty()) return "no name";
    std::string text;
    for (std::size_t i = 0; i < names.size() && i < kNamesShown; ++i) {
        if (i > 0) text += ", ";
        text += names[i];
    }
    if (names.size() > kNamesShown) {
        text += " and " + std::to_string(names.size() - kNamesShown) + " more";
    }
    return text;
}

struct StatusWords {
    unsigned bit;
    const char* words;
};

// The status bits without a clause of their own below.
const StatusWords kOtherProblems[] = {
    {GNUTLS_CERT_REVOKED, "it is revoked"},
    {GNUTLS_CERT_SIGNER_NOT_CA, "its issuer is no certificate authority"},
    {GNUTLS_CERT_INSECURE_ALGORITHM, "it is signed with an insecure algorithm"},
    {GNUTLS_CERT_SIGNATURE_FAILURE, "its signature does not verify"},
    {GNUTLS_CERT_SIGNER_CONSTRAINTS_FAILURE, "its authority may not issue it"},
    {GNUTLS_CERT_PURPOSE_MISMATCH, "it is not meant for a server"},
};

}   // namespace

// The digest is taken from the raw bytes before parsing, so sha256 is filled even when the result
// is false; the pin check in CheckCertificate needs only that. A name that cannot be read leaves
// its field as it was.
bool DescribeCertificate(const gnutls_datum_t& der, TlsPeerInfo& info) {
    std::uint8_t digest[kSha256Bytes];
    std::size_t digestSize = sizeof digest;
    if (gnutls_fingerprint(GNUTLS_DIG_SHA256, &der, digest, &digestSize) == 0) {
        info.sha256 = ColonHex(digest, digestSize);
    }
    const Certificate certificate(der);
    if (certificate.get() == nullptr) return false;
    gnutls_datum_t text{};
    if (gnutls_x509_crt_get_dn3(certificate.get(), &text, 0) == 0) info.subject = TakeText(text);
    if (gnutls_x509_crt_get_issuer_dn3(certificate.get(), &text, 0) == 0) {
        info.issuer = TakeText(text);
    }
    info.notBefore = UtcTime(gnutls_x509_crt_get_activation_time(certificate.get()));
    info.notAfter = UtcTime(gnutls_x509_crt_get_expiration_time(certificate.get()));
    return true;
}

// Upper-case digits and a pin that already has colons give "" too. SetUpSession relies on this to
// refuse a malformed pin before the handshake starts.
std::string ColonFingerprint(const std::string& hex) {
    if (hex.size() != 2 * kSha256Bytes) return "";
    std::string withColons;
    for (std::size_t i = 0; i < hex.size(); ++i) {
        const char c = hex[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return "";
        // A colon goes before each even index but the first: "abcd" at the start becomes "ab:cd".
        if (i > 0 && i % 2 == 0) withColons += ':';
        withColons += c;
    }
    return withColons;
}

bool IsIpLiteral(const std::string& name) {
    std::uint8_t address[16];
    return inet_pton(AF_INET, name.c_str(), address) == 1 ||
           inet_pton(AF_INET6, NameToVerify(name).c_str(), address) == 1;
}

std::string NameToVerify(const std::string& serverName) {
    // "[::1]" has five characters and yields the three between the brackets; "[]" stays as it is,
    // so the result is not emptied.
    if (serverName.size() > 2 && serverName.front() == '[' && serverName.back() == ']') {
        return serverName.substr(1, serverName.size() - 2);
    }
    return serverName;
}

// Expects `info` already filled by DescribeCertificate, since the issuer and the dates are quoted
// from it. The certificate is parsed again here for the self-signed test and its names; if that
// fails, the clauses fall back to the unknown authority and "?".
std::string VerificationProblem(const gnutls_datum_t& der, unsigned status,
                                const std::string& expectedName, const TlsPeerInfo& info) {
    const Certificate certificate(der);
    std::vector<std::string> clauses;
    if ((status & GNUTLS_CERT_SIGNER_NOT_FOUND) != 0) {
        // A certificate that counts as its own issuer is self-signed.
        const bool selfSigned = certificate.get() != nullptr &&
                                gnutls_x509_crt_check_issuer(certificate.get(), certificate.get());
        clauses.push_back(selfSigned ? "it is self-signed"
                                     : "its authority is unknown (issued by " + info.issuer + ")");
    }
    if ((status & GNUTLS_CERT_EXPIRED) != 0) clauses.push_back("it expired on " + info.notAfter);
    if ((status & GNUTLS_CERT_NOT_ACTIVATED) != 0) {
        clauses.push_back("it is not valid before " + info.notBefore);
    }
    if ((status & GNUTLS_CERT_UNEXPECTED_OWNER) != 0) {
        const std::string names =
            certificate.get() != nullptr ? NamesText(CertificateNames(certificate.get())) : "?";
        clauses.push_back("the certificate is for " + names + ", expected " + expectedName);
    }
    for (const StatusWords& other : kOtherProblems) {
        if ((status & other.bit) != 0) clauses.push_back(other.words);
    }
    // Bits without a clause are put into words only when no other clause was found, so the reason
    // is not left empty.
    if (clauses.empty()) {
        gnutls_datum_t text{};
        if (gnutls_certificate_verification_status_print(status, GNUTLS_CRT_X509, &text, 0) == 0) {
            clauses.push_back(TakeText(text));
        } else {
            clauses.push_back("verification status " + std::to_string(status));
        }
    }
    std::string joined;
    for (const std::string& clause : clauses) {
        if (!joined.empty()) joined += "; ";
        joined += clause;
    }
    return joined;
}
