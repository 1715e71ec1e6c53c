// TLS fixtures for the socket tests: certificates made at test time with the OpenSSL API
// (linked into the test binary only) into a private temporary directory, and a loopback
// TLS echo server over LoopbackServer.
#pragma once

#include "zuloopback.h"

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/params.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <pthread.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace zutest {

struct KeyAndCert {
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
};

class TlsMaterial {
public:
    static TlsMaterial& get() {
        static TlsMaterial material;
        return material;
    }
    std::string path(const std::string& name) const { return dir + "/" + name; }

    std::string dir;
    KeyAndCert ca, otherCa, localhost, expired, selfSigned, sanOther, sanEvil, untrusted, client;
    // Host-name cases: a common name beside alternative names that do not carry it; common
    // names alone; a wildcard alternative name.
    KeyAndCert cnLocalhostSanOther, cnLocalhostOnly, cnAddressOnly, sanWildcard;
    // CAs whose key usage lacks certificate signing (the second also limited to client
    // authentication), and a server certificate that each signed.
    KeyAndCert noCertSignCa, underNoCertSign, noCertSignClientCa, underNoCertSignClientCa;
    // RSA server certificates: one whose key is enough for security level 1 (and quick to
    // make), one whose key is too small for any level above 0.
    KeyAndCert rsaLocalhost, rsaTooSmall;

    ~TlsMaterial() {
        for (KeyAndCert* k :
             {&ca, &otherCa, &localhost, &expired, &selfSigned, &sanOther, &sanEvil, &untrusted, &client,
              &cnLocalhostSanOther, &cnLocalhostOnly, &cnAddressOnly, &sanWildcard, &noCertSignCa, &underNoCertSign,
              &noCertSignClientCa, &underNoCertSignClientCa, &rsaLocalhost, &rsaTooSmall}) {
            X509_free(k->cert);
            EVP_PKEY_free(k->key);
        }
        // A child that leaves through exit() destroys its copy too; the files are the maker's.
        if (getpid() == owner) {
            std::error_code ignored;
            std::filesystem::remove_all(dir, ignored);
        }
    }

private:
    pid_t owner = getpid();

    TlsMaterial() {
        char pattern[] = "/tmp/zutlsXXXXXX";
        dir = mkdtemp(pattern);
        ca = make("Zu Test CA", nullptr, true, nullptr, 0, 30, 1);
        otherCa = make("Zu Other CA", nullptr, true, nullptr, 0, 30, 2);
        localhost = make("localhost", &ca, false, "DNS:localhost,IP:127.0.0.1,IP:::1", 0, 30, 3);
        expired = make("localhost", &ca, false, "DNS:localhost", -20, -10, 4);
        selfSigned = make("localhost", nullptr, false, "DNS:localhost", 0, 30, 5);
        sanOther = make("db.example", &ca, false, "DNS:a.example", 0, 30, 6);
        sanEvil = make("other.example", &ca, false, "DNS:db.example.evil", 0, 30, 7);
        untrusted = make("localhost", &otherCa, false, "DNS:localhost", 0, 30, 8);
        client = make("zu client", &ca, false, nullptr, 0, 30, 9);
        cnLocalhostSanOther = make("localhost", &ca, false, "DNS:other.test", 0, 30, 10);
        cnLocalhostOnly = make("localhost", &ca, false, nullptr, 0, 30, 11);
        cnAddressOnly = make("127.0.0.1", &ca, false, nullptr, 0, 30, 12);
        sanWildcard = make("wildcard", &ca, false, "DNS:*.example", 0, 30, 13);
        noCertSignCa =
            make("Zu No CertSign CA", nullptr, true, nullptr, 0, 30, 14, "critical,digitalSignature,cRLSign");
        underNoCertSign = make("localhost", &noCertSignCa, false, "DNS:localhost", 0, 30, 15);
        noCertSignClientCa = make("Zu No CertSign Client CA", nullptr, true, nullptr, 0, 30, 16,
                                  "critical,digitalSignature,cRLSign", "clientAuth");
        underNoCertSignClientCa = make("localhost", &noCertSignClientCa, false, "DNS:localhost", 0, 30, 17);
        rsaLocalhost = make("localhost", &ca, false, "DNS:localhost", 0, 30, 18, nullptr, nullptr, EVP_RSA_gen(1024));
        rsaTooSmall = make("localhost", &ca, false, "DNS:localhost", 0, 30, 19, nullptr, nullptr, EVP_RSA_gen(512));
        writeCert("ca.pem", ca.cert);
        writeCert("nocertsign-ca.pem", noCertSignCa.cert);
        writeCert("nocertsign-client-ca.pem", noCertSignClientCa.cert);
        // The client's certificate and its key, encrypted under the key password, in one file.
        FILE* f = std::fopen(path("client.pem").c_str(), "w");
        PEM_write_X509(f, client.cert);
        PEM_write_PrivateKey(f, client.key, EVP_aes_256_cbc(), nullptr, 0, nullptr, const_cast<char*>("kpass"));
        std::fclose(f);
        writePkcs12("client.p12", "kspass", client.key, client.cert, nullptr);
        STACK_OF(X509)* cas = sk_X509_new_null();
        sk_X509_push(cas, ca.cert);
        writePkcs12("trust.p12", "tspass", nullptr, nullptr, cas);
        sk_X509_free(cas);
    }

    void writeCert(const std::string& name, X509* cert) {
        FILE* f = std::fopen(path(name).c_str(), "w");
        PEM_write_X509(f, cert);
        std::fclose(f);
    }

    void writePkcs12(const std::string& name, const char* password, EVP_PKEY* key, X509* cert, STACK_OF(X509) * cas) {
        PKCS12* p12 = PKCS12_create(password, "zu", key, cert, cas, 0, 0, 0, 0, 0);
        FILE* f = std::fopen(path(name).c_str(), "wb");
        i2d_PKCS12_fp(f, p12);
        std::fclose(f);
        PKCS12_free(p12);
    }

    static void addExt(X509* cert, X509V3_CTX* ctx, int nid, const char* value) {
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, ctx, nid, value);
        X509_add_ext(cert, ext, -1);
        X509_EXTENSION_free(ext);
    }

    static KeyAndCert make(const char* cn, const KeyAndCert* issuer, bool isCa, const char* san, long fromDays,
                           long toDays, long serial, const char* caKeyUsage = "critical,keyCertSign,cRLSign",
                           const char* extendedKeyUsage = nullptr, EVP_PKEY* key = nullptr) {
        KeyAndCert out;
        out.key = key ? key : EVP_EC_gen("P-256");
        X509* x = X509_new();
        X509_set_version(x, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(x), serial);
        X509_gmtime_adj(X509_getm_notBefore(x), fromDays * 86400 - 60);
        X509_gmtime_adj(X509_getm_notAfter(x), toDays * 86400);
        X509_set_pubkey(x, out.key);
        X509_NAME* name = X509_get_subject_name(x);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
        X509_set_issuer_name(x, issuer ? X509_get_subject_name(issuer->cert) : name);
        X509V3_CTX ctx;
        X509V3_set_ctx_nodb(&ctx);
        X509V3_set_ctx(&ctx, issuer ? issuer->cert : x, x, nullptr, nullptr, 0);
        addExt(x, &ctx, NID_basic_constraints, isCa ? "critical,CA:TRUE" : "CA:FALSE");
        if (isCa) {
            addExt(x, &ctx, NID_key_usage, caKeyUsage);
            addExt(x, &ctx, NID_subject_key_identifier, "hash");
        }
        if (san) {
            addExt(x, &ctx, NID_subject_alt_name, san);
        }
        if (extendedKeyUsage) {
            addExt(x, &ctx, NID_ext_key_usage, extendedKeyUsage);
        }
        X509_sign(x, issuer ? issuer->key : out.key, EVP_sha256());
        out.cert = x;
        return out;
    }
};

struct TlsServerOptions {
    bool requireClient = false;
    // >= 0: the server closes that long after the handshake, without a word.
    int closeAfterMs = -1;
    // The server completes the handshake, then reads nothing for this long and resets the
    // connection.
    int holdWithoutReadingMs = -1;
    // The protocol versions offered (0: the library's range) and the security level
    // (-1: the library's).
    int minVersion = 0;
    int maxVersion = 0;
    int securityLevel = -1;
    // The server's cipher list (null: the library's), and the named finite-field group of
    // its DHE key exchange (null: none).
    const char* ciphers = nullptr;
    const char* dhGroup = nullptr;
};

// A TLS echo server: handshake with the given certificate, optionally asking for a client
// certificate signed by the test CA, then echo. The size of every SSL_read is recorded.
class TlsServer {
public:
    TlsServer(const KeyAndCert& identity, bool requireClient = false, int closeAfterMs = -1)
        : TlsServer(identity, TlsServerOptions{requireClient, closeAfterMs}) {}
    TlsServer(const KeyAndCert& identity, const TlsServerOptions& options)
        : closeAfter(options.closeAfterMs), holdFor(options.holdWithoutReadingMs),
          context(makeContext(identity, options)), server([this](int fd, LoopbackServer& s) { serve(fd, s); }) {}
    ~TlsServer() {
        server.stop();
        SSL_CTX_free(context);
    }
    unsigned short port() const { return server.port; }
    std::vector<int> readSizes() {
        std::lock_guard<std::mutex> g(lock);
        return sizes;
    }
    std::atomic<int> handshakes{0};

private:
    static SSL_CTX* makeContext(const KeyAndCert& identity, const TlsServerOptions& options) {
        SSL_CTX* c = SSL_CTX_new(TLS_server_method());
        if (options.securityLevel >= 0) {
            SSL_CTX_set_security_level(c, options.securityLevel);
        }
        if (options.minVersion) {
            SSL_CTX_set_min_proto_version(c, options.minVersion);
        }
        if (options.maxVersion) {
            SSL_CTX_set_max_proto_version(c, options.maxVersion);
        }
        if (options.ciphers) {
            SSL_CTX_set_cipher_list(c, options.ciphers);
        }
        if (options.dhGroup) {
            SSL_CTX_set0_tmp_dh_pkey(c, namedDhGroup(options.dhGroup));
        }
        SSL_CTX_use_certificate(c, identity.cert);
        SSL_CTX_use_PrivateKey(c, identity.key);
        if (options.requireClient) {
            SSL_CTX_set_verify(c, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
            X509_STORE_add_cert(SSL_CTX_get_cert_store(c), TlsMaterial::get().ca.cert);
        }
        return c;
    }

    static EVP_PKEY* namedDhGroup(const char* group) {
        EVP_PKEY_CTX* pc = EVP_PKEY_CTX_new_from_name(nullptr, "DH", nullptr);
        OSSL_PARAM params[] = {
            OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, const_cast<char*>(group), 0),
            OSSL_PARAM_construct_end()};
        EVP_PKEY* parameters = nullptr;
        if (EVP_PKEY_paramgen_init(pc) != 1 || EVP_PKEY_CTX_set_params(pc, params) != 1 ||
            EVP_PKEY_paramgen(pc, &parameters) != 1) {
            parameters = nullptr;
        }
        EVP_PKEY_CTX_free(pc);
        return parameters;
    }

    void serve(int fd, LoopbackServer& s) {
        // A client that went away must not take the test process with it.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        SSL* ssl = SSL_new(context);
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) == 1) {
            ++handshakes;
            if (closeAfter >= 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(closeAfter));
                ::shutdown(fd, SHUT_RDWR);
            }
            if (holdFor >= 0) {
                holdWithoutReading(s, holdFor);
                resetConnection(fd);
            }
            char buffer[65536];
            while (s.waitReadable(fd) || SSL_pending(ssl)) {
                int n = SSL_read(ssl, buffer, sizeof buffer);
                if (n <= 0) {
                    break;
                }
                {
                    std::lock_guard<std::mutex> g(lock);
                    sizes.push_back(n);
                }
                if (SSL_write(ssl, buffer, n) <= 0) {
                    break;
                }
            }
        }
        SSL_free(ssl);
        ERR_clear_error();
    }

    int closeAfter;
    int holdFor;
    SSL_CTX* context = nullptr;
    LoopbackServer server;
    std::mutex lock;
    std::vector<int> sizes;
};

} // namespace zutest
