// TLS client sessions over our own sockets through the system's own TLS,
// Schannel by way of SSPI (see tls.h; ../tls.cpp is the OpenSSL one).
//
// Schannel only turns bytes into bytes: this file moves them over the
// non-blocking socket. Handshake tokens and encrypted records wait in `out`
// until the socket takes them; what arrives waits in `in` until it makes a
// whole record. The certificate is checked by us, not by Schannel (manual
// validation), so that a private server's CA file can be trusted alone, as
// the OpenSSL back end does: the chain must end in that CA (or, without one,
// in a root the system trusts), every certificate must be in its validity
// period, and the server's certificate must name the host of the URL.
#include "net/lobby/tls.h"

#define SECURITY_WIN32
#include <windows.h>
#include <wincrypt.h>
#include <schannel.h>
#include <security.h>
#include <sspi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/plat.h"

struct knet_tls {
    knet_socket sock;
    CredHandle cred;
    bool have_cred;
    CtxtHandle ctx;
    bool have_ctx;
    bool handshake_done;
    bool verified;
    bool closed;       // the server ended the session (close_notify)
    bool wants_write;
    wchar_t host[256];
    char host_text[256];
    HCERTSTORE trusted;  // the CA file's certificates; null: the system's roots
    SecPkgContext_StreamSizes sizes;
    std::vector<uint8_t> out;  // bytes for the socket, from out_at on
    size_t out_at;
    size_t out_plain;          // plaintext bytes the queued record carries (0: a handshake token)
    std::vector<uint8_t> in;   // bytes from the socket not yet taken by Schannel
    std::vector<uint8_t> plain;  // decrypted bytes not yet handed out, from plain_at on
    size_t plain_at;
    char error[256];
};

namespace {

const ULONG context_flags = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT | ISC_REQ_CONFIDENTIALITY |
                            ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM | ISC_REQ_MANUAL_CRED_VALIDATION |
                            ISC_REQ_EXTENDED_ERROR;

// The SSL policy's checks to skip (wininet.h's values, which this file does
// not otherwise need).
constexpr DWORD ignore_unknown_ca = 0x00000100;   // SECURITY_FLAG_IGNORE_UNKNOWN_CA
constexpr DWORD ignore_revocation = 0x00000080;   // SECURITY_FLAG_IGNORE_REVOCATION
constexpr DWORD ignore_name = 0x00001000;         // SECURITY_FLAG_IGNORE_CERT_CN_INVALID

void set_error(knet_tls *t, const char *text) { snprintf(t->error, sizeof t->error, "%s", text); }

// A system error as text: "<message> (0x%08lX)".
void tls_status_text(SECURITY_STATUS status, char *out, size_t size) {
    char message[160] = "";
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, (DWORD)status, 0,
                             message, sizeof message, nullptr);
    while (n > 0 && (message[n - 1] == '\r' || message[n - 1] == '\n' || message[n - 1] == '.')) message[--n] = 0;
    snprintf(out, size, "%s (0x%08lX)", n ? message : "error", (unsigned long)status);
}

// Sends what waits in `out`: 1 all gone, 0 the socket would block, -1 lost.
int flush_out(knet_tls *t) {
    while (t->out_at < t->out.size()) {
        int would_block = 0;
        int64_t n = knet_sock_send(t->sock, t->out.data() + t->out_at, t->out.size() - t->out_at, &would_block);
        if (n < 0) {
            if (would_block) {
                t->wants_write = true;
                return 0;
            }
            set_error(t, "the connection was lost");
            return -1;
        }
        t->out_at += (size_t)n;
    }
    t->out.clear();
    t->out_at = 0;
    return 1;
}

void queue_token(knet_tls *t, SecBuffer &token) {
    if (token.pvBuffer && token.cbBuffer) {
        const uint8_t *p = (const uint8_t *)token.pvBuffer;
        t->out.insert(t->out.end(), p, p + token.cbBuffer);
    }
    if (token.pvBuffer) FreeContextBuffer(token.pvBuffer);
    token.pvBuffer = nullptr;
}

// Reads what the socket has into `in`: 1 got bytes, 0 would block, -1 the
// connection ended or failed.
int fill_in(knet_tls *t) {
    uint8_t buffer[16384];
    int would_block = 0;
    int64_t n = knet_sock_recv(t->sock, buffer, sizeof buffer, &would_block);
    if (n < 0 && would_block) {
        t->wants_write = false;
        return 0;
    }
    if (n <= 0) {
        set_error(t, "the connection was lost");
        return -1;
    }
    t->in.insert(t->in.end(), buffer, buffer + n);
    return 1;
}

// Keeps the bytes Schannel did not take (the EXTRA buffer) at the front of
// `in`, or nothing.
void keep_extra(knet_tls *t, const SecBuffer *buffers, int count) {
    for (int i = 0; i < count; i++) {
        if (buffers[i].BufferType == SECBUFFER_EXTRA && buffers[i].cbBuffer > 0 &&
            buffers[i].cbBuffer <= t->in.size()) {
            t->in.erase(t->in.begin(), t->in.end() - buffers[i].cbBuffer);
            return;
        }
    }
    t->in.clear();
}

// The certificates of a PEM file into a store of their own; null when the
// file cannot be read or holds none.
HCERTSTORE load_ca_file(const char *path) {
    std::vector<uint8_t> bytes;
    char msg[256];
    if (!plat_read_file_capped(path, 4u << 20, bytes, msg, sizeof msg)) return nullptr;
    std::string text(bytes.begin(), bytes.end());
    HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr);
    if (!store) return nullptr;
    const char *begin = "-----BEGIN CERTIFICATE-----", *end = "-----END CERTIFICATE-----";
    int added = 0;
    for (size_t at = text.find(begin); at != std::string::npos; at = text.find(begin, at + 1)) {
        size_t stop = text.find(end, at);
        if (stop == std::string::npos) break;
        stop += strlen(end);
        DWORD size = 0;
        if (!CryptStringToBinaryA(text.c_str() + at, (DWORD)(stop - at), CRYPT_STRING_BASE64HEADER, nullptr, &size,
                                  nullptr, nullptr))
            continue;
        std::vector<BYTE> der(size);
        if (CryptStringToBinaryA(text.c_str() + at, (DWORD)(stop - at), CRYPT_STRING_BASE64HEADER, der.data(), &size,
                                 nullptr, nullptr) &&
            CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), size, CERT_STORE_ADD_ALWAYS,
                                             nullptr))
            added++;
    }
    if (!added) {
        CertCloseStore(store, 0);
        return nullptr;
    }
    return store;
}

// A host given as a dotted quad, as its four bytes.
bool parse_ipv4(const char *host, uint8_t out[4]) {
    int part = 0, digits = 0;
    unsigned value = 0;
    for (const char *p = host;; p++) {
        if (*p >= '0' && *p <= '9') {
            value = value * 10 + (unsigned)(*p - '0');
            if (++digits > 3 || value > 255) return false;
        } else if ((*p == '.' || *p == 0) && digits) {
            if (part > 3) return false;
            out[part++] = (uint8_t)value;
            value = 0;
            digits = 0;
            if (*p == 0) return part == 4;
        } else {
            return false;
        }
    }
}

// Whether the certificate names the address among its alternative names
// (the policy check of the system matches names, not addresses, everywhere).
bool names_address(PCCERT_CONTEXT cert, const uint8_t address[4]) {
    PCERT_EXTENSION ext =
        CertFindExtension(szOID_SUBJECT_ALT_NAME2, cert->pCertInfo->cExtension, cert->pCertInfo->rgExtension);
    if (!ext) return false;
    CERT_ALT_NAME_INFO *names = nullptr;
    DWORD size = 0;
    if (!CryptDecodeObjectEx(X509_ASN_ENCODING, X509_ALTERNATE_NAME, ext->Value.pbData, ext->Value.cbData,
                             CRYPT_DECODE_ALLOC_FLAG, nullptr, &names, &size))
        return false;
    bool found = false;
    for (DWORD i = 0; i < names->cAltEntry && !found; i++) {
        const CERT_ALT_NAME_ENTRY &e = names->rgAltEntry[i];
        found = e.dwAltNameChoice == CERT_ALT_NAME_IP_ADDRESS && e.IPAddress.cbData == 4 &&
                memcmp(e.IPAddress.pbData, address, 4) == 0;
    }
    LocalFree(names);
    return found;
}

bool in_store(HCERTSTORE store, PCCERT_CONTEXT cert) {
    PCCERT_CONTEXT found = CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, cert, nullptr);
    if (!found) return false;
    CertFreeCertificateContext(found);
    return true;
}

const char *chain_error_text(DWORD status) {
    if (status & CERT_TRUST_IS_NOT_TIME_VALID) return "certificate has expired";
    if (status & CERT_TRUST_IS_REVOKED) return "certificate revoked";
    if (status & CERT_TRUST_IS_NOT_SIGNATURE_VALID) return "certificate signature failure";
    if (status & (CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_IS_PARTIAL_CHAIN))
        return "unable to get local issuer certificate";
    if (status & CERT_TRUST_IS_NOT_VALID_FOR_USAGE) return "unsupported certificate purpose";
    return "the certificate chain is not valid";
}

const char *policy_error_text(DWORD error) {
    switch ((HRESULT)error) {
    case CERT_E_CN_NO_MATCH: return "hostname mismatch";
    case CERT_E_EXPIRED: return "certificate has expired";
    case CERT_E_UNTRUSTEDROOT:
    case CERT_E_CHAINING: return "unable to get local issuer certificate";
    case CERT_E_WRONG_USAGE: return "unsupported certificate purpose";
    case TRUST_E_CERT_SIGNATURE: return "certificate signature failure";
    default: return "the certificate is not valid for this server";
    }
}

// The server's certificate, checked as the file's head says: true, or false
// with the reason in t->error.
bool verify_server(knet_tls *t) {
    PCCERT_CONTEXT cert = nullptr;
    SECURITY_STATUS s = QueryContextAttributesW(&t->ctx, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &cert);
    if (s != SEC_E_OK || !cert) {
        snprintf(t->error, sizeof t->error, "%sthe server sent no certificate", KNET_TLS_VERIFY_FAILED);
        return false;
    }
    // What the server sent beside its certificate helps to build the chain,
    // and so does the CA file; only the CA file (or the system) is trusted.
    HCERTSTORE extra = CertOpenStore(CERT_STORE_PROV_COLLECTION, 0, 0, 0, nullptr);
    if (extra) {
        if (cert->hCertStore) CertAddStoreToCollection(extra, cert->hCertStore, 0, 0);
        if (t->trusted) CertAddStoreToCollection(extra, t->trusted, 0, 0);
    }
    CERT_CHAIN_PARA para;
    memset(&para, 0, sizeof para);
    para.cbSize = sizeof para;
    LPSTR server_auth = (LPSTR)szOID_PKIX_KP_SERVER_AUTH;
    para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
    para.RequestedUsage.Usage.cUsageIdentifier = 1;
    para.RequestedUsage.Usage.rgpszUsageIdentifier = &server_auth;
    PCCERT_CHAIN_CONTEXT chain = nullptr;
    bool ok = CertGetCertificateChain(nullptr, cert, nullptr, extra, &para, 0, nullptr, &chain) && chain &&
              chain->cChain > 0;
    const char *reason = "the certificate chain could not be built";
    DWORD ignore_flags = 0;
    if (ok) {
        const CERT_SIMPLE_CHAIN *simple = chain->rgpChain[0];
        DWORD status = chain->TrustStatus.dwErrorStatus;
        if (t->trusted) {
            // The chain must end in one of the file's certificates, which
            // the system itself need not know.
            PCCERT_CONTEXT root = simple->rgpElement[simple->cElement - 1]->pCertContext;
            if (!in_store(t->trusted, root) || (status & CERT_TRUST_IS_PARTIAL_CHAIN)) {
                ok = false;
                reason = "unable to get local issuer certificate";
            } else {
                status &= ~(DWORD)CERT_TRUST_IS_UNTRUSTED_ROOT;
                ignore_flags = ignore_unknown_ca;
            }
        }
        // No revocation lists are fetched (nor does the other back end).
        status &= ~(DWORD)(CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION);
        if (ok && status != CERT_TRUST_NO_ERROR) {
            ok = false;
            reason = chain_error_text(status);
        }
    }
    uint8_t address[4];
    if (ok && parse_ipv4(t->host_text, address)) {
        // An address is matched here; the policy then checks the rest.
        if (!names_address(cert, address)) {
            ok = false;
            reason = "IP address mismatch";
        }
        ignore_flags |= ignore_name;
    }
    if (ok) {
        SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl;
        memset(&ssl, 0, sizeof ssl);
        ssl.cbSize = sizeof ssl;
        ssl.dwAuthType = AUTHTYPE_SERVER;
        ssl.fdwChecks = ignore_flags | ignore_revocation;
        ssl.pwszServerName = t->host;
        CERT_CHAIN_POLICY_PARA policy;
        memset(&policy, 0, sizeof policy);
        policy.cbSize = sizeof policy;
        policy.pvExtraPolicyPara = &ssl;
        policy.dwFlags = CERT_CHAIN_POLICY_IGNORE_ALL_REV_UNKNOWN_FLAGS;
        CERT_CHAIN_POLICY_STATUS result;
        memset(&result, 0, sizeof result);
        result.cbSize = sizeof result;
        if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &result)) {
            ok = false;
            reason = "the certificate could not be checked";
        } else if (result.dwError != 0) {
            ok = false;
            reason = policy_error_text(result.dwError);
        }
    }
    if (chain) CertFreeCertificateChain(chain);
    if (extra) CertCloseStore(extra, 0);
    CertFreeCertificateContext(cert);
    if (!ok) snprintf(t->error, sizeof t->error, "%s%s", KNET_TLS_VERIFY_FAILED, reason);
    return ok;
}

// One step of the handshake with what `in` holds (nothing on the first).
SECURITY_STATUS handshake_step(knet_tls *t) {
    SecBuffer in_buffers[2];
    in_buffers[0].BufferType = SECBUFFER_TOKEN;
    in_buffers[0].pvBuffer = t->in.data();
    in_buffers[0].cbBuffer = (unsigned long)t->in.size();
    in_buffers[1].BufferType = SECBUFFER_EMPTY;
    in_buffers[1].pvBuffer = nullptr;
    in_buffers[1].cbBuffer = 0;
    SecBufferDesc in_desc = {SECBUFFER_VERSION, 2, in_buffers};
    SecBuffer out_buffers[1];
    out_buffers[0].BufferType = SECBUFFER_TOKEN;
    out_buffers[0].pvBuffer = nullptr;
    out_buffers[0].cbBuffer = 0;
    SecBufferDesc out_desc = {SECBUFFER_VERSION, 1, out_buffers};
    ULONG attributes = 0;
    SECURITY_STATUS s;
    if (!t->have_ctx) {
        s = InitializeSecurityContextW(&t->cred, nullptr, t->host, context_flags, 0, 0, nullptr, 0, &t->ctx,
                                       &out_desc, &attributes, nullptr);
        if (s == SEC_I_CONTINUE_NEEDED || s == SEC_E_OK) t->have_ctx = true;
    } else {
        s = InitializeSecurityContextW(&t->cred, &t->ctx, t->host, context_flags, 0, 0, &in_desc, 0, nullptr,
                                       &out_desc, &attributes, nullptr);
    }
    if (s == SEC_E_INCOMPLETE_MESSAGE) {
        if (out_buffers[0].pvBuffer) FreeContextBuffer(out_buffers[0].pvBuffer);
        return s;
    }
    // An alert for the server is sent even when the step failed.
    queue_token(t, out_buffers[0]);
    if (s == SEC_E_OK || s == SEC_I_CONTINUE_NEEDED || s == SEC_I_INCOMPLETE_CREDENTIALS) {
        if (t->have_ctx && t->in.size()) keep_extra(t, in_buffers, 2);
    }
    return s;
}

}  // namespace

knet_tls *knet_tls_client(knet_socket s, const char *host, const char *ca_file, char *msg, size_t size) {
    if (msg && size) msg[0] = 0;
    if (!host || !*host) {
        if (msg && size) snprintf(msg, size, "could not start a secure session: no host");
        return nullptr;
    }
    knet_tls *t = new (std::nothrow) knet_tls();
    if (!t) return nullptr;
    t->sock = s;
    snprintf(t->host_text, sizeof t->host_text, "%s", host);
    if (!MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, host, -1, t->host, 256)) {
        if (msg && size) snprintf(msg, size, "could not start a secure session: the host name is not valid");
        delete t;
        return nullptr;
    }
    if (ca_file && *ca_file) {
        t->trusted = load_ca_file(ca_file);
        if (!t->trusted) {
            if (msg && size) snprintf(msg, size, "the lobby's CA file %s could not be read", ca_file);
            delete t;
            return nullptr;
        }
    }
    SCHANNEL_CRED cred;
    memset(&cred, 0, sizeof cred);
    cred.dwVersion = SCHANNEL_CRED_VERSION;
    cred.grbitEnabledProtocols = SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT;
    cred.dwFlags = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS | SCH_USE_STRONG_CRYPTO;
    TimeStamp expiry;
    SECURITY_STATUS status = AcquireCredentialsHandleW(nullptr, (LPWSTR)UNISP_NAME_W, SECPKG_CRED_OUTBOUND, nullptr,
                                                       &cred, nullptr, nullptr, &t->cred, &expiry);
    if (status != SEC_E_OK) {
        // Older systems refuse the TLS 1.3 flag: TLS 1.2 alone.
        cred.grbitEnabledProtocols = SP_PROT_TLS1_2_CLIENT;
        status = AcquireCredentialsHandleW(nullptr, (LPWSTR)UNISP_NAME_W, SECPKG_CRED_OUTBOUND, nullptr, &cred,
                                           nullptr, nullptr, &t->cred, &expiry);
    }
    if (status != SEC_E_OK) {
        char reason[200];
        tls_status_text(status, reason, sizeof reason);
        if (msg && size) snprintf(msg, size, "could not start a secure session: %s", reason);
        knet_tls_close(&t);
        return nullptr;
    }
    t->have_cred = true;
    return t;
}

void knet_tls_close(knet_tls **tp) {
    if (!tp || !*tp) return;
    knet_tls *t = *tp;
    if (t->have_ctx) {
        if (t->handshake_done && !t->closed) {
            // One try at close_notify; the socket may be full.
            DWORD type = SCHANNEL_SHUTDOWN;
            SecBuffer token = {sizeof type, SECBUFFER_TOKEN, &type};
            SecBufferDesc desc = {SECBUFFER_VERSION, 1, &token};
            if (ApplyControlToken(&t->ctx, &desc) == SEC_E_OK) {
                SecBuffer out_buffer = {0, SECBUFFER_TOKEN, nullptr};
                SecBufferDesc out_desc = {SECBUFFER_VERSION, 1, &out_buffer};
                ULONG attributes = 0;
                InitializeSecurityContextW(&t->cred, &t->ctx, t->host, context_flags, 0, 0, nullptr, 0, nullptr,
                                           &out_desc, &attributes, nullptr);
                t->out.clear();
                t->out_at = 0;
                queue_token(t, out_buffer);
                flush_out(t);
            }
        }
        DeleteSecurityContext(&t->ctx);
    }
    if (t->have_cred) FreeCredentialsHandle(&t->cred);
    if (t->trusted) CertCloseStore(t->trusted, 0);
    SecureZeroMemory(t->plain.data(), t->plain.size());
    delete t;
    *tp = nullptr;
}

int knet_tls_handshake(knet_tls *t, char *msg, size_t size) {
    if (!t) return -1;
    if (t->handshake_done) return 1;
    for (;;) {
        int f = flush_out(t);
        if (f == 0) return 0;
        if (f < 0) break;
        if (t->verified) {
            t->handshake_done = true;
            return 1;
        }
        if (t->have_ctx && t->in.empty()) {
            int r = fill_in(t);
            if (r == 0) return 0;
            if (r < 0) {
                set_error(t, "the lobby closed the connection during the secure handshake");
                break;
            }
        }
        SECURITY_STATUS s = handshake_step(t);
        if (s == SEC_E_INCOMPLETE_MESSAGE) {
            int r = fill_in(t);
            if (r == 0) return 0;
            if (r < 0) {
                set_error(t, "the lobby closed the connection during the secure handshake");
                break;
            }
            continue;
        }
        if (s == SEC_I_CONTINUE_NEEDED || s == SEC_I_INCOMPLETE_CREDENTIALS) continue;
        if (s == SEC_E_OK) {
            if (QueryContextAttributesW(&t->ctx, SECPKG_ATTR_STREAM_SIZES, &t->sizes) != SEC_E_OK) {
                set_error(t, "the secure connection to the lobby failed: no record sizes");
                break;
            }
            if (!verify_server(t)) break;
            // The last token (if any) goes out before the session is used.
            t->verified = true;
            continue;
        }
        char reason[200];
        tls_status_text(s, reason, sizeof reason);
        snprintf(t->error, sizeof t->error, "the secure connection to the lobby failed: %.180s", reason);
        flush_out(t);  // the alert, if the socket takes it
        break;
    }
    if (msg && size) snprintf(msg, size, "%s", t->error);
    return -1;
}

int64_t knet_tls_send(knet_tls *t, const void *bytes, size_t length, int *would_block) {
    if (would_block) *would_block = 0;
    if (!t || !t->handshake_done) return -1;
    if (!t->out.empty()) {
        // A record made by an earlier call that would block: the caller
        // repeats the same bytes, and learns how many it carried.
        int f = flush_out(t);
        if (f == 0) {
            if (would_block) *would_block = 1;
            return -1;
        }
        if (f < 0) return -1;
        size_t carried = t->out_plain;
        t->out_plain = 0;
        return (int64_t)carried;
    }
    if (length == 0) return 0;
    size_t chunk = length < t->sizes.cbMaximumMessage ? length : t->sizes.cbMaximumMessage;
    std::vector<uint8_t> record(t->sizes.cbHeader + chunk + t->sizes.cbTrailer);
    memcpy(record.data() + t->sizes.cbHeader, bytes, chunk);
    SecBuffer buffers[4];
    buffers[0] = {t->sizes.cbHeader, SECBUFFER_STREAM_HEADER, record.data()};
    buffers[1] = {(unsigned long)chunk, SECBUFFER_DATA, record.data() + t->sizes.cbHeader};
    buffers[2] = {t->sizes.cbTrailer, SECBUFFER_STREAM_TRAILER, record.data() + t->sizes.cbHeader + chunk};
    buffers[3] = {0, SECBUFFER_EMPTY, nullptr};
    SecBufferDesc desc = {SECBUFFER_VERSION, 4, buffers};
    SECURITY_STATUS s = EncryptMessage(&t->ctx, 0, &desc, 0);
    if (s != SEC_E_OK) {
        char reason[200];
        tls_status_text(s, reason, sizeof reason);
        snprintf(t->error, sizeof t->error, "the secure session failed: %.180s", reason);
        return -1;
    }
    size_t total = buffers[0].cbBuffer + buffers[1].cbBuffer + buffers[2].cbBuffer;
    t->out.assign(record.begin(), record.begin() + (ptrdiff_t)total);
    t->out_at = 0;
    SecureZeroMemory(record.data(), record.size());
    int f = flush_out(t);
    if (f > 0) return (int64_t)chunk;
    if (f == 0) {
        t->out_plain = chunk;
        if (would_block) *would_block = 1;
    }
    return -1;
}

int64_t knet_tls_recv(knet_tls *t, void *buffer, size_t size, int *would_block) {
    if (would_block) *would_block = 0;
    if (!t || !t->handshake_done) return -1;
    for (;;) {
        if (t->plain_at < t->plain.size()) {
            size_t n = t->plain.size() - t->plain_at;
            if (n > size) n = size;
            memcpy(buffer, t->plain.data() + t->plain_at, n);
            t->plain_at += n;
            if (t->plain_at == t->plain.size()) {
                SecureZeroMemory(t->plain.data(), t->plain.size());
                t->plain.clear();
                t->plain_at = 0;
            }
            return (int64_t)n;
        }
        if (t->closed) return 0;
        if (!t->in.empty()) {
            SecBuffer buffers[4];
            buffers[0] = {(unsigned long)t->in.size(), SECBUFFER_DATA, t->in.data()};
            buffers[1] = {0, SECBUFFER_EMPTY, nullptr};
            buffers[2] = {0, SECBUFFER_EMPTY, nullptr};
            buffers[3] = {0, SECBUFFER_EMPTY, nullptr};
            SecBufferDesc desc = {SECBUFFER_VERSION, 4, buffers};
            SECURITY_STATUS s = DecryptMessage(&t->ctx, &desc, 0, nullptr);
            if (s == SEC_E_OK) {
                for (const SecBuffer &b : buffers)
                    if (b.BufferType == SECBUFFER_DATA && b.cbBuffer)
                        t->plain.insert(t->plain.end(), (uint8_t *)b.pvBuffer, (uint8_t *)b.pvBuffer + b.cbBuffer);
                // The record was decrypted in place: wipe it with what
                // follows it kept.
                size_t extra = 0;
                for (const SecBuffer &b : buffers)
                    if (b.BufferType == SECBUFFER_EXTRA) extra = b.cbBuffer;
                SecureZeroMemory(t->in.data(), t->in.size() - extra);
                t->in.erase(t->in.begin(), t->in.end() - (ptrdiff_t)extra);
                continue;
            }
            if (s == SEC_I_CONTEXT_EXPIRED) {
                t->closed = true;
                t->in.clear();
                return 0;
            }
            if (s != SEC_E_INCOMPLETE_MESSAGE) {
                char reason[200];
                if (s == SEC_I_RENEGOTIATE) snprintf(reason, sizeof reason, "the server asked to renegotiate");
                else tls_status_text(s, reason, sizeof reason);
                snprintf(t->error, sizeof t->error, "the secure session failed: %.180s", reason);
                return -1;
            }
        }
        int r = fill_in(t);
        if (r == 0) {
            if (would_block) *would_block = 1;
            return -1;
        }
        if (r < 0) return -1;
    }
}

bool knet_tls_wants_write(const knet_tls *t) { return t && t->wants_write; }

const char *knet_tls_error(const knet_tls *t) { return t ? t->error : ""; }
