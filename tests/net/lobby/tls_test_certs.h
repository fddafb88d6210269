// Certificates for the TLS tests, made once per test process with OpenSSL
// (EC P-256 keys, so that making them and every handshake stay quick): a test
// CA the client is told to trust, and server certificates signed by it for
// 127.0.0.1 and "localhost", one of them expired and one for another host
// name; and a second CA the client does not know, with a certificate for
// 127.0.0.1 (an impostor, or a man in the middle). PEM files in a temporary
// folder that lives as long as the process.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "platform/plat.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

struct tls_test_pair {
    std::string cert;  // the certificate, then the CA's
    std::string key;
};

struct tls_test_pki {
    std::string dir;
    std::string ca;              // the CA the tests trust
    tls_test_pair good;          // 127.0.0.1 and localhost, valid
    tls_test_pair expired;       // the same names, expired an hour ago
    tls_test_pair wrong_host;    // other.invalid only
    tls_test_pair unknown_ca;    // 127.0.0.1 and localhost, from the other CA
};

namespace tls_test_detail {

inline EVP_PKEY *p256() { return EVP_EC_gen("P-256"); }

inline void add_ext(X509 *cert, X509 *issuer, int nid, const char *value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (ext) {
        X509_add_ext(cert, ext, -1);
        X509_EXTENSION_free(ext);
    }
}

// A certificate for `key` named `cn`, signed by issuer/issuer_key (itself
// when null), valid from `from` to `to` seconds from now.
inline X509 *make_cert(EVP_PKEY *key, const char *cn, X509 *issuer, EVP_PKEY *issuer_key, long from, long to,
                       const char *alt_names, long serial) {
    X509 *x = X509_new();
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), serial);
    X509_gmtime_adj(X509_getm_notBefore(x), from);
    X509_gmtime_adj(X509_getm_notAfter(x), to);
    X509_set_pubkey(x, key);
    X509_NAME *name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, (const unsigned char *)cn, -1, -1, 0);
    X509_set_issuer_name(x, issuer ? X509_get_subject_name(issuer) : name);
    X509 *signer = issuer ? issuer : x;
    if (!alt_names) {
        add_ext(x, signer, NID_basic_constraints, "critical,CA:TRUE");
        add_ext(x, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        add_ext(x, signer, NID_basic_constraints, "critical,CA:FALSE");
        add_ext(x, signer, NID_key_usage, "critical,digitalSignature");
        add_ext(x, signer, NID_ext_key_usage, "serverAuth");
        add_ext(x, signer, NID_subject_alt_name, alt_names);
    }
    add_ext(x, signer, NID_subject_key_identifier, "hash");
    X509_sign(x, issuer_key ? issuer_key : key, EVP_sha256());
    return x;
}

inline void write_pem(const std::string &path, X509 *cert, X509 *chain, EVP_PKEY *key) {
    FILE *f = fopen(path.c_str(), "w");
    if (!f) return;
    if (cert) PEM_write_X509(f, cert);
    if (chain) PEM_write_X509(f, chain);
    if (key) PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
    fclose(f);
}

inline tls_test_pair leaf(const std::string &dir, const char *name, X509 *ca, EVP_PKEY *ca_key, long from, long to,
                          const char *alt, long serial) {
    EVP_PKEY *key = p256();
    X509 *cert = make_cert(key, name, ca, ca_key, from, to, alt, serial);
    tls_test_pair p{dir + "/" + name + ".crt", dir + "/" + name + ".key"};
    write_pem(p.cert, cert, ca, nullptr);
    write_pem(p.key, nullptr, nullptr, key);
    X509_free(cert);
    EVP_PKEY_free(key);
    return p;
}

struct holder {
    tls_test_pki pki;
    holder() {
        char templ[] = "/tmp/tobrin_tls_XXXXXX";
        if (!mkdtemp(templ)) return;
        pki.dir = templ;
        const long day = 86400;
        const char *names = "IP:127.0.0.1,DNS:localhost";
        EVP_PKEY *ca_key = p256(), *other_key = p256();
        X509 *ca = make_cert(ca_key, "Tobrin Test CA", nullptr, nullptr, -day, 30 * day, nullptr, 1);
        X509 *other = make_cert(other_key, "Somebody Else's CA", nullptr, nullptr, -day, 30 * day, nullptr, 1);
        pki.ca = pki.dir + "/ca.crt";
        write_pem(pki.ca, ca, nullptr, nullptr);
        pki.good = leaf(pki.dir, "good", ca, ca_key, -day, day, names, 2);
        pki.expired = leaf(pki.dir, "expired", ca, ca_key, -2 * day, -3600, names, 3);
        pki.wrong_host = leaf(pki.dir, "wrong_host", ca, ca_key, -day, day, "DNS:other.invalid", 4);
        pki.unknown_ca = leaf(pki.dir, "unknown_ca", other, other_key, -day, day, names, 2);
        X509_free(ca);
        X509_free(other);
        EVP_PKEY_free(ca_key);
        EVP_PKEY_free(other_key);
    }
    ~holder() {
        if (!pki.dir.empty()) plat_remove_tree(pki.dir.c_str());
    }
};

}  // namespace tls_test_detail

inline const tls_test_pki &tls_test_certs() {
    static tls_test_detail::holder h;
    return h.pki;
}
