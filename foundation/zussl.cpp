// The OpenSSL headers give the bound entry points their types; nothing here links OpenSSL.
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pkcs12.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "zussl.h"

#include "zuerror.h"
#include "zusslmap.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

ZU_IDENT("zussl.cpp", "1.1", "2026-12-27");

using namespace zussl;

#define SSLFN(name) reinterpret_cast<decltype(&::name)>(sslMapper.entry(i##name))
#define CRYPTOFN(name) reinterpret_cast<decltype(&::name)>(cryptoMapper.entry(i##name))
#define CRYPTOFN_OF(sock, name) reinterpret_cast<decltype(&::name)>((sock)->cryptoMapper.entry(i##name))

namespace {
constexpr std::uint16_t MsgVerifyOther = 7528;
constexpr std::uint16_t MsgHandshakeTimeout = 7529;
constexpr std::uint16_t MsgNotBound = 7530;
constexpr std::uint16_t MsgNoContext = 7531;
constexpr std::uint16_t MsgTrustStore = 7532;
constexpr std::uint16_t MsgTlsIo = 7533;
constexpr std::uint16_t MsgClientCertificate = 7566;
constexpr std::uint16_t MsgHostName = 7568;
constexpr std::uint16_t MsgCipherList = 7569;
constexpr std::uint16_t MsgHandshake = 7570;

const char defaultSslLibrary[] = "libssl.so.3";
const char defaultCryptoLibrary[] = "libcrypto.so.3";

// OpenSSL calls the socket's BIO and verify callbacks synchronously from within the
// socket's own SSL calls, on the socket's thread; the socket active on this thread is the
// one they serve. This keeps the callbacks free of any OpenSSL call.
thread_local ZuSSLSock* activeSock = nullptr;

struct ActiveScope {
    explicit ActiveScope(ZuSSLSock* s) : previous(activeSock) { activeSock = s; }
    ~ActiveScope() { activeSock = previous; }
    ActiveScope(const ActiveScope&) = delete;
    ActiveScope& operator=(const ActiveScope&) = delete;
    ZuSSLSock* previous;
};

void postState(std::uint16_t number, ZuSqlStateIndex index) {
    postMessageError(number)->setSqlState(index);
}

void wipeFree(char*& text) {
    if (text) {
        explicit_bzero(text, strLen(text));
        zuFree(text);
        text = nullptr;
    }
}

int replaceText(char*& field, const char* value, bool secret) {
    char* copy = nullptr;
    if (value && *value) {
        std::size_t n = strLen(value);
        copy = static_cast<char*>(zuMalloc(n + 1));
        if (!copy) {
            return 1;
        }
        copyBytes(copy, value, n + 1);
    }
    if (secret) {
        wipeFree(field);
    } else {
        zuFree(field);
    }
    field = copy;
    return 0;
}

bool isEmpty(const char* text) { return !text || !*text; }

// Host names compare in ASCII without case, over their full lengths, so that a certificate
// name with an embedded NUL or a longer name never matches.
bool sameHostName(const unsigned char* name, int length, const char* expected) {
    std::size_t n = strLen(expected);
    if (!name || length < 0 || std::size_t(length) != n) {
        return false;
    }
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char a = name[i];
        unsigned char b = static_cast<unsigned char>(expected[i]);
        if (a >= 'A' && a <= 'Z') {
            a = static_cast<unsigned char>(a + 32);
        }
        if (b >= 'A' && b <= 'Z') {
            b = static_cast<unsigned char>(b + 32);
        }
        if (a != b) {
            return false;
        }
    }
    return true;
}

int passwordCallback(char* buffer, int size, int, void* userData) {
    if (!buffer || size <= 0) {
        return 0;
    }
    const char* password = static_cast<const char*>(userData);
    if (!password) {
        buffer[0] = 0;
        return 0;
    }
    std::size_t n = strLen(password);
    if (n > std::size_t(size - 1)) {
        n = std::size_t(size - 1);
    }
    copyBytes(buffer, password, n);
    buffer[n] = 0;
    return int(n);
}
} // namespace

// ---------------------------------------------------------------------------------------
// Call mappers

ZuSSLCallMapper::ZuSSLCallMapper() { entryTable = &sslEntryTable; }

int ZuSSLCallMapper::initLibrary() {
    auto init = reinterpret_cast<decltype(&::OPENSSL_init_ssl)>(entry(iOPENSSL_init_ssl));
    return init(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr) == 1 ? 0 : 1;
}

ZuCryptoCallMapper::ZuCryptoCallMapper() { entryTable = &cryptoEntryTable; }

int ZuCryptoCallMapper::initLibrary() {
    auto poll = reinterpret_cast<decltype(&::RAND_poll)>(entry(iRAND_poll));
    if (poll() == 0) {
        return 1;
    }
    auto init = reinterpret_cast<decltype(&::OPENSSL_init_crypto)>(entry(iOPENSSL_init_crypto));
    return init(OPENSSL_INIT_LOAD_CONFIG | OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS, nullptr) == 1
               ? 0
               : 1;
}

// ---------------------------------------------------------------------------------------
// The socket BIO: reads and writes the TCP socket directly, with MSG_NOSIGNAL so that a
// peer that went away cannot raise SIGPIPE in the application, and with the read wait.

struct ZuSSLBioAccess {
    static int write(BIO*, const char* buffer, int length) {
        return activeSock ? activeSock->bioWrite(buffer, length) : -1;
    }
    static int read(BIO* bio, char* buffer, int length) {
        ZuSSLSock* s = activeSock;
        if (!s) {
            return -1;
        }
        CRYPTOFN_OF(s, BIO_clear_flags)(bio, BIO_FLAGS_RWS | BIO_FLAGS_SHOULD_RETRY);
        int n = s->bioRead(buffer, length);
        if (n < 0 && s->lastWaitResult == -3) {
            // A wait that ran out leaves the record layer resumable: the next read goes on
            // where this one stopped.
            CRYPTOFN_OF(s, BIO_set_flags)(bio, BIO_FLAGS_READ | BIO_FLAGS_SHOULD_RETRY);
        }
        return n;
    }
    static long control(BIO*, int command, long, void*) { return command == BIO_CTRL_FLUSH ? 1 : 0; }
};

int ZuSSLSock::bioWrite(const char* buffer, int length) {
    if (socketFd < 0) {
        lastSystemError = ENOTCONN;
        return -1;
    }
    for (;;) {
        ssize_t n = ::send(socketFd, buffer, std::size_t(length), MSG_NOSIGNAL | (outOfBand ? MSG_OOB : 0));
        if (n >= 0) {
            return int(n);
        }
        if (errno != EINTR) {
            lastSystemError = errno;
            return -1;
        }
    }
}

int ZuSSLSock::bioRead(char* buffer, int length) {
    lastWaitResult = 0;
    if (socketFd < 0) {
        lastWaitResult = -13;
        lastSystemError = ENOTCONN;
        return -1;
    }
    if (readWait) {
        int r = zuWaitDescriptor(socketFd, POLLIN | POLLPRI, readWait);
        if (r != 0) {
            lastWaitResult = r == -3 ? -3 : -13;
            lastSystemError = r == -3 ? 0 : errno;
            return -1;
        }
    }
    for (;;) {
        ssize_t n = ::recv(socketFd, buffer, std::size_t(length), 0);
        if (n >= 0) {
            return int(n);
        }
        if (errno != EINTR) {
            lastSystemError = errno;
            return -1;
        }
    }
}

// ---------------------------------------------------------------------------------------
// ZuSSLSock

ZuSSLSock::ZuSSLSock() { transportKind = KindSSLSock; logWithoutDump = true; }

ZuSSLSock::~ZuSSLSock() {
    freeSsl(false);
    if (context) {
        SSLFN(SSL_CTX_free)(context);
        context = nullptr;
    }
    if (bioMethod) {
        CRYPTOFN(BIO_meth_free)(bioMethod);
    }
    wipeFree(trustStorePassword);
    wipeFree(keyStorePassword);
    wipeFree(keyPassword);
    zuFree(trustStore);
    zuFree(keyStore);
    zuFree(hostNameInCertificate);
    zuFree(connectedHost);
}

int ZuSSLSock::setTrustStore(const char* file, const char* password) {
    return replaceText(trustStore, file, false) || replaceText(trustStorePassword, password, true);
}

int ZuSSLSock::setClientCertificate(const char* store, const char* storePassword, const char* privateKeyPassword) {
    return replaceText(keyStore, store, false) || replaceText(keyStorePassword, storePassword, true) ||
           replaceText(keyPassword, privateKeyPassword, true);
}

int ZuSSLSock::setHostNameInCertificate(const char* name) { return replaceText(hostNameInCertificate, name, false); }

int ZuSSLSock::setSSLLibraryName(const char* name) {
    if (isEmpty(name)) {
        return 0;
    }
    if (strLen(name) > MaxLibraryName) {
        return 1;
    }
    copyStr(sslLibraryName, name);
    sslLibraryNameGiven = true;
    return 0;
}

int ZuSSLSock::setCryptoLibraryName(const char* name) {
    if (isEmpty(name)) {
        return 0;
    }
    if (strLen(name) > MaxLibraryName) {
        return 1;
    }
    copyStr(cryptoLibraryName, name);
    cryptoLibraryNameGiven = true;
    return 0;
}

std::uint16_t ZuSSLSock::verifyErrorMessage(long code) {
    if (code == 0) {
        return 0;
    }
    if (code >= 2 && code <= 28) {
        return std::uint16_t(7534 + (code - 2));
    }
    if (code >= 29 && code <= 32) {
        return std::uint16_t(7561 + (code - 29));
    }
    if (code == 50) {
        return 7565;
    }
    return MsgVerifyOther;
}

bool ZuSSLSock::verifyErrorAccepted(long code, std::uint16_t validateSetting) {
    if (code == 0 || validateSetting == ValidateNone) {
        return true;
    }
    if (code >= 29 && code <= 31) {
        return true;
    }
    // A CA whose key usage does not allow certificate signing is what setting 2 is for.
    if (code == X509_V_ERR_KEYUSAGE_NO_CERTSIGN) {
        return validateSetting == ValidateAllowNoCertSign;
    }
    return false;
}

int ZuSSLSock::bindLibraries() {
    if (cryptoMapper.bound && sslMapper.bound) {
        return 0;
    }
    // Crypto first: the SSL library's initialisation stands on it.
    if (cryptoMapper.setLibraryName(cryptoLibraryNameGiven ? cryptoLibraryName : defaultCryptoLibrary) ||
        cryptoMapper.load() || sslMapper.setLibraryName(sslLibraryNameGiven ? sslLibraryName : defaultSslLibrary) ||
        sslMapper.load()) {
        cryptoMapper.bound = nullptr;
        sslMapper.bound = nullptr;
        if (reportErrors) {
            postState(MsgNotBound, ZuSqlStateIndex::S08001);
        }
        return -1;
    }
    if (!bioMethod) {
        int index = CRYPTOFN(BIO_get_new_index)();
        bioMethod = CRYPTOFN(BIO_meth_new)((index > 0 ? index : 0) | BIO_TYPE_SOURCE_SINK, "zusock");
        if (!bioMethod || !CRYPTOFN(BIO_meth_set_write)(bioMethod, &ZuSSLBioAccess::write) ||
            !CRYPTOFN(BIO_meth_set_read)(bioMethod, &ZuSSLBioAccess::read) ||
            !CRYPTOFN(BIO_meth_set_ctrl)(bioMethod, &ZuSSLBioAccess::control)) {
            if (bioMethod) {
                CRYPTOFN(BIO_meth_free)(bioMethod);
                bioMethod = nullptr;
            }
            if (reportErrors) {
                postState(MsgNoContext, ZuSqlStateIndex::S08001);
            }
            return -1;
        }
    }
    return 0;
}

int ZuSSLSock::createContext(bool create) {
    if (bindLibraries()) {
        return -1;
    }
    if (!create) {
        return 0;
    }
    // SSLv2 and SSLv3 are gone from the library; TLSv1 is the negotiating method held at
    // that one version.
    int onlyVersion = 0;
    switch (protocol) {
    case 2:
        method = reinterpret_cast<decltype(&::TLS_client_method)>(sslMapper.entry(iTLS_client_method_tls1))();
        onlyVersion = TLS1_VERSION;
        break;
    case 3:
    case 4:
        method = SSLFN(TLS_client_method)();
        break;
    default:
        method = nullptr;
        break;
    }
    if (!method) {
        if (reportErrors) {
            postState(MsgNoContext, ZuSqlStateIndex::S08001);
        }
        return -1;
    }
    freeSsl(false);
    if (context) {
        SSLFN(SSL_CTX_free)(context);
    }
    trustStoreX509 = nullptr;
    context = SSLFN(SSL_CTX_new)(method);
    if (!context) {
        if (reportErrors) {
            postState(MsgNoContext, ZuSqlStateIndex::S08001);
        }
        return -1;
    }
    auto ctrl = SSLFN(SSL_CTX_ctrl);
    ctrl(context, SSL_CTRL_MODE, SSL_MODE_AUTO_RETRY, nullptr);
    SSLFN(SSL_CTX_set_options)(context, options);
    ctrl(context, SSL_CTRL_MODE, mode, nullptr);
    if (onlyVersion) {
        ctrl(context, SSL_CTRL_SET_MIN_PROTO_VERSION, onlyVersion, nullptr);
        ctrl(context, SSL_CTRL_SET_MAX_PROTO_VERSION, onlyVersion, nullptr);
    }
    SSLFN(SSL_CTX_set_default_passwd_cb)(context, &passwordCallback);
    if (cipherList && SSLFN(SSL_CTX_set_cipher_list)(context, cipherList) != 1) {
        if (reportErrors) {
            postState(MsgCipherList, ZuSqlStateIndex::S08001);
        }
        return -1;
    }
    return 0;
}

int ZuSSLSock::connect(std::uint16_t port, const char16_t* hostW, const char* hostA, const char16_t* portText,
                       const ZuSockTimeout* timeout) {
    char host[1025];
    std::uint16_t checkedPort = port;
    if (prepareConnect(checkedPort, hostW, hostA, portText, host, sizeof host)) {
        return -1;
    }
    if (replaceText(connectedHost, host, false)) {
        return -1;
    }
    if (createContext(true) || ZuTCPIP::connect(port, hostW, hostA, portText, timeout)) {
        return -1;
    }
    if (handshake()) {
        freeSsl(false);
        ZuTCPIP::abort();
        return -1;
    }
    return 0;
}

int ZuSSLSock::readPkcs12(const char* file, const char* password, void** key, void** certificate, void** chain) {
    BIO* bio = CRYPTOFN(BIO_new)(CRYPTOFN(BIO_s_file)());
    if (!bio) {
        return 1;
    }
    PKCS12* p12 = nullptr;
    if (CRYPTOFN(BIO_ctrl)(bio, BIO_C_SET_FILENAME, BIO_CLOSE | BIO_FP_READ, const_cast<char*>(file)) > 0) {
        p12 = CRYPTOFN(d2i_PKCS12_bio)(bio, nullptr);
    }
    CRYPTOFN(BIO_free)(bio);
    if (!p12) {
        return 1;
    }
    EVP_PKEY* k = nullptr;
    X509* c = nullptr;
    STACK_OF(X509)* ca = nullptr;
    int ok = CRYPTOFN(PKCS12_parse)(p12, password ? password : "", &k, &c, &ca);
    CRYPTOFN(PKCS12_free)(p12);
    if (ok != 1) {
        return 2;
    }
    *key = k;
    *certificate = c;
    *chain = ca;
    return 0;
}

int ZuSSLSock::loadClientCertificate() {
    auto freeCert = CRYPTOFN(X509_free);
    bool certLoaded = SSLFN(SSL_CTX_use_certificate_chain_file)(context, keyStore) == 1 ||
                      SSLFN(SSL_CTX_use_certificate_file)(context, keyStore, SSL_FILETYPE_PEM) == 1 ||
                      SSLFN(SSL_CTX_use_certificate_file)(context, keyStore, SSL_FILETYPE_ASN1) == 1;
    bool keyLoaded = certLoaded && (SSLFN(SSL_CTX_use_PrivateKey_file)(context, keyStore, SSL_FILETYPE_PEM) == 1 ||
                                    SSLFN(SSL_CTX_use_PrivateKey_file)(context, keyStore, SSL_FILETYPE_ASN1) == 1);
    bool ok = certLoaded && keyLoaded;
    if (!ok) {
        void* key = nullptr;
        void* cert = nullptr;
        void* chain = nullptr;
        if (readPkcs12(keyStore, keyStorePassword, &key, &cert, &chain) == 0) {
            ok = cert && key && SSLFN(SSL_CTX_use_certificate)(context, static_cast<X509*>(cert)) == 1 &&
                 SSLFN(SSL_CTX_use_PrivateKey)(context, static_cast<EVP_PKEY*>(key)) == 1;
            if (cert) {
                freeCert(static_cast<X509*>(cert));
            }
            if (key) {
                CRYPTOFN(EVP_PKEY_free)(static_cast<EVP_PKEY*>(key));
            }
            if (chain) {
                CRYPTOFN(OPENSSL_sk_pop_free)(static_cast<OPENSSL_STACK*>(chain),
                                              reinterpret_cast<void (*)(void*)>(freeCert));
            }
        }
    }
    ok = ok && SSLFN(SSL_CTX_check_private_key)(context) == 1;
    CRYPTOFN(ERR_clear_error)();
    if (!ok) {
        if (reportErrors) {
            postState(MsgClientCertificate, ZuSqlStateIndex::S28000);
        }
        return -1;
    }
    return 0;
}

int ZuSSLSock::setUpVerification() {
    if (validate == ValidateNone) {
        SSLFN(SSL_CTX_set_verify)(context, SSL_VERIFY_NONE, &ZuSSLSock::verifyCallback);
        return 0;
    }
    SSLFN(SSL_CTX_set_verify)(context, SSL_VERIFY_PEER, &ZuSSLSock::verifyCallback);
    if (isEmpty(trustStore)) {
        if (reportErrors) {
            postState(MsgTrustStore, ZuSqlStateIndex::S28000);
        }
        return -1;
    }
    void* key = nullptr;
    void* cert = nullptr;
    void* chain = nullptr;
    int p12 = readPkcs12(trustStore, trustStorePassword, &key, &cert, &chain);
    bool ok = true;
    if (p12 == 0) {
        auto freeCert = CRYPTOFN(X509_free);
        auto* cas = static_cast<OPENSSL_STACK*>(chain);
        int count = cas ? CRYPTOFN(OPENSSL_sk_num)(cas) : 0;
        if (count > 0) {
            X509_STORE* store = CRYPTOFN(X509_STORE_new)();
            ok = store != nullptr;
            for (int i = 0; ok && i < count; ++i) {
                ok = CRYPTOFN(X509_STORE_add_cert)(store, static_cast<X509*>(CRYPTOFN(OPENSSL_sk_value)(cas, i))) == 1;
            }
            if (ok) {
                SSLFN(SSL_CTX_set_cert_store)(context, store);
                trustStoreX509 = store;
            } else if (store) {
                CRYPTOFN(X509_STORE_free)(store);
            }
        }
        if (cert) {
            freeCert(static_cast<X509*>(cert));
        }
        if (key) {
            CRYPTOFN(EVP_PKEY_free)(static_cast<EVP_PKEY*>(key));
        }
        if (cas) {
            CRYPTOFN(OPENSSL_sk_pop_free)(cas, reinterpret_cast<void (*)(void*)>(freeCert));
        }
    } else if (p12 == 2) {
        // A PKCS#12 file that does not open with its password.
        ok = false;
    } else {
        ok = SSLFN(SSL_CTX_load_verify_locations)(context, trustStore, nullptr) == 1;
    }
    CRYPTOFN(ERR_clear_error)();
    if (!ok) {
        if (reportErrors) {
            postState(MsgTrustStore, ZuSqlStateIndex::S28000);
        }
        return -1;
    }
    CRYPTOFN(X509_STORE_set_flags)(SSLFN(SSL_CTX_get_cert_store)(context),
                                   validate == ValidateAllowNoCertSign ? X509_V_FLAG_CB_ISSUER_CHECK : 0);
    return 0;
}

int ZuSSLSock::verifyCallback(int preverified, x509_store_ctx_st* store) {
    if (preverified) {
        return 1;
    }
    ZuSSLSock* s = activeSock;
    if (!s) {
        return 0;
    }
    if (s->validate == ValidateNone) {
        return 1;
    }
    long code = CRYPTOFN_OF(s, X509_STORE_CTX_get_error)(store);
    if (verifyErrorAccepted(code, s->validate)) {
        return 1;
    }
    s->verifyFailed = true;
    if (s->reportErrors) {
        postState(verifyErrorMessage(code), ZuSqlStateIndex::S08001);
    }
    return 0;
}

void ZuSSLSock::freeSsl(bool shutdown) {
    if (!ssl) {
        return;
    }
    ActiveScope scope(this);
    if (shutdown && socketFd >= 0) {
        readWait = &pollTimeout;
        SSLFN(SSL_shutdown)(ssl);
        readWait = nullptr;
    }
    SSLFN(SSL_free)(ssl);
    CRYPTOFN(ERR_clear_error)();
    ssl = nullptr;
    readBio = nullptr;
    sslPresent = false;
}

void ZuSSLSock::postHandshakeFailure(int result) {
    char text[1200];
    std::size_t used = 0;
    text[0] = 0;
    unsigned long code;
    while ((code = CRYPTOFN(ERR_get_error)()) != 0) {
        char one[1024];
        CRYPTOFN(ERR_error_string_n)(code, one, sizeof one);
        std::size_t n = strLen(one);
        if (used + n + 3 > sizeof text) {
            continue;
        }
        text[used++] = '[';
        copyBytes(text + used, one, n);
        used += n;
        text[used++] = ']';
        text[used] = 0;
    }
    if (!used) {
        copyStr(text, result == 0    ? "[EOF observed which violates protocol]"
                      : result == -1 ? "[Underlying BIO reported an I/O error]"
                                     : "[Unknown SSL Error]");
    }
    postMessageError(MsgHandshake)->addParamA(text)->setSqlState(ZuSqlStateIndex::S08001);
}

int ZuSSLSock::handshake() {
    if (!context) {
        if (reportErrors) {
            postState(MsgNoContext, ZuSqlStateIndex::S08001);
        }
        return -1;
    }
    freeSsl(false);
    SSLFN(SSL_CTX_set_default_passwd_cb_userdata)(context, isEmpty(keyPassword) ? nullptr : keyPassword);
    if (!isEmpty(keyStore) && loadClientCertificate()) {
        return -1;
    }
    if (setUpVerification()) {
        return -1;
    }
    ssl = SSLFN(SSL_new)(context);
    if (!ssl) {
        if (reportErrors) {
            postState(MsgNoContext, ZuSqlStateIndex::S08001);
        }
        return -1;
    }
    sslPresent = true;
    BIO* bio = CRYPTOFN(BIO_new)(bioMethod);
    if (!bio) {
        freeSsl(false);
        if (reportErrors) {
            postState(MsgNoContext, ZuSqlStateIndex::S08001);
        }
        return -1;
    }
    CRYPTOFN(BIO_set_data)(bio, this);
    CRYPTOFN(BIO_set_init)(bio, 1);
    SSLFN(SSL_set_bio)(ssl, bio, bio);
    SSLFN(SSL_set_ex_data)(ssl, 0, this);
    readBio = SSLFN(SSL_get_rbio)(ssl);
    verifyFailed = false;

    int result;
    {
        ActiveScope scope(this);
        CRYPTOFN(ERR_clear_error)();
        readWait = &handshakeTimeout;
        lastWaitResult = 0;
        result = SSLFN(SSL_connect)(ssl);
        readWait = nullptr;
    }
    if (result != 1) {
        if (lastWaitResult == -3 || lastWaitResult == -13) {
            CRYPTOFN(ERR_clear_error)();
            if (reportErrors) {
                postState(MsgHandshakeTimeout, ZuSqlStateIndex::S08001);
            }
        } else if (reportErrors) {
            postHandshakeFailure(result);
        } else {
            CRYPTOFN(ERR_clear_error)();
        }
        return -1;
    }
    if (validate == ValidateNone) {
        return 0;
    }
    long check = checkHostName();
    if (check == 0) {
        return 0;
    }
    if (check == HostNameMismatch) {
        if (reportErrors) {
            postState(MsgHostName, ZuSqlStateIndex::S28000);
        }
        return -1;
    }
    if (verifyErrorAccepted(check, validate)) {
        return 0;
    }
    if (reportErrors) {
        postState(verifyErrorMessage(check), ZuSqlStateIndex::S08001);
    }
    return -1;
}

long ZuSSLSock::checkHostName() {
    // With validation on and no name configured, the certificate must name the host that
    // was connected to: any CA-signed certificate of another host would do otherwise.
    const char* expected = hostNameInCertificate;
    if (isEmpty(expected)) {
        if (validate == ValidateNone) {
            return 0;
        }
        expected = connectedHost;
    } else if (std::strcmp(expected, "#SERVERNAME#") == 0) {
        expected = connectedHost;
    }
    if (!ssl) {
        return HostNameMismatch;
    }
    if (isEmpty(expected)) {
        return HostNameMismatch;
    }
    X509* cert = SSLFN(SSL_get1_peer_certificate)(ssl);
    if (!cert) {
        return HostNameMismatch;
    }
    // An address literal matches the certificate's IP entries by its bytes.
    unsigned char address[16];
    int addressLength = 0;
    if (inet_pton(AF_INET, expected, address) == 1) {
        addressLength = 4;
    } else if (inet_pton(AF_INET6, expected, address) == 1) {
        addressLength = 16;
    }

    bool matched = false;
    auto data = CRYPTOFN(ASN1_STRING_get0_data);
    auto length = CRYPTOFN(ASN1_STRING_length);
    int extensions = CRYPTOFN(X509_get_ext_count)(cert);
    for (int i = 0; i < extensions && !matched; ++i) {
        X509_EXTENSION* ext = CRYPTOFN(X509_get_ext)(cert, i);
        const char* name = CRYPTOFN(OBJ_nid2sn)(CRYPTOFN(OBJ_obj2nid)(CRYPTOFN(X509_EXTENSION_get_object)(ext)));
        if (!name || std::strcmp(name, "subjectAltName") != 0) {
            continue;
        }
        const X509V3_EXT_METHOD* extMethod = CRYPTOFN(X509V3_EXT_get)(ext);
        ASN1_OCTET_STRING* raw = CRYPTOFN(X509_EXTENSION_get_data)(ext);
        if (!extMethod || !raw) {
            continue;
        }
        const unsigned char* p = data(raw);
        long n = length(raw);
        void* decoded = extMethod->it
                            ? CRYPTOFN(ASN1_item_d2i)(nullptr, &p, n, ASN1_ITEM_ptr(extMethod->it))
                            : (extMethod->d2i ? extMethod->d2i(nullptr, &p, n) : nullptr);
        if (!decoded) {
            continue;
        }
        auto* names = static_cast<OPENSSL_STACK*>(decoded);
        int count = CRYPTOFN(OPENSSL_sk_num)(names);
        for (int k = 0; k < count && !matched; ++k) {
            auto* entry = static_cast<GENERAL_NAME*>(CRYPTOFN(OPENSSL_sk_value)(names, k));
            if (!entry) {
                continue;
            }
            if (entry->type == GEN_DNS && !addressLength) {
                matched = sameHostName(data(entry->d.dNSName), length(entry->d.dNSName), expected);
            } else if (entry->type == GEN_IPADD && addressLength) {
                matched = length(entry->d.iPAddress) == addressLength &&
                          std::memcmp(data(entry->d.iPAddress), address, std::size_t(addressLength)) == 0;
            }
        }
        if (extMethod->it) {
            CRYPTOFN(ASN1_item_free)(static_cast<ASN1_VALUE*>(decoded), ASN1_ITEM_ptr(extMethod->it));
        } else if (extMethod->ext_free) {
            extMethod->ext_free(decoded);
        }
    }
    if (!matched) {
        X509_NAME* subject = CRYPTOFN(X509_get_subject_name)(cert);
        for (int at = -1; subject && !matched;) {
            at = CRYPTOFN(X509_NAME_get_index_by_NID)(subject, NID_commonName, at);
            if (at < 0) {
                break;
            }
            ASN1_STRING* cn = CRYPTOFN(X509_NAME_ENTRY_get_data)(CRYPTOFN(X509_NAME_get_entry)(subject, at));
            matched = cn && sameHostName(data(cn), length(cn), expected);
        }
    }
    CRYPTOFN(X509_free)(cert);
    CRYPTOFN(ERR_clear_error)();
    if (!matched) {
        return HostNameMismatch;
    }
    return SSLFN(SSL_get_verify_result)(ssl);
}

void ZuSSLSock::postTlsIoError(int result) {
    if (!reportErrors) {
        return;
    }
    if (ssl && SSLFN(SSL_get_error)(ssl, result) == SSL_ERROR_SYSCALL) {
        postSocketError(-1, lastSystemError);
    }
    postState(MsgTlsIo, ZuSqlStateIndex::S08S01);
}

int ZuSSLSock::close() {
    freeSsl(true);
    return ZuTCPIP::close();
}

int ZuSSLSock::send(const void* buffer, std::size_t length, bool oob) {
    if (!connected || !ssl) {
        clearSecretMarks();
        postSocketError(-13, 0);
        return -13;
    }
    // The log keeps the header only: the bytes of an encrypted channel stay out of it.
    writePacketLog(buffer, int(length), RecordSend, 0, 0);
    clearSecretMarks();
    ActiveScope scope(this);
    bool savedOutOfBand = outOfBand;
    outOfBand = oob || outOfBand;
    const char* p = static_cast<const char*>(buffer);
    std::size_t left = length;
    int rc = 0;
    CRYPTOFN(ERR_clear_error)();
    // With partial writes allowed a piece may go out short; the rest follows, so that a
    // success always means the whole buffer was written.
    while (left) {
        int piece = int(left < MaxPiece ? left : MaxPiece);
        int n = SSLFN(SSL_write)(ssl, p, piece);
        if (n <= 0) {
            postTlsIoError(n);
            CRYPTOFN(ERR_clear_error)();
            rc = -1;
            break;
        }
        p += n;
        left -= std::size_t(n);
    }
    outOfBand = savedOutOfBand;
    return rc;
}

int ZuSSLSock::receive(void* buffer, std::size_t maximum, std::size_t* received, bool poll) {
    if (received) {
        *received = 0;
    }
    if (!connected || !ssl) {
        postSocketError(-13, 0);
        return -13;
    }
    if (maxReadSize && maximum > maxReadSize) {
        maximum = maxReadSize;
    }
    if (maximum > MaxPiece) {
        maximum = MaxPiece;
    }
    ActiveScope scope(this);
    readWait = poll ? &pollTimeout : ((readTimeout.seconds || readTimeout.microseconds) ? &readTimeout : nullptr);
    lastWaitResult = 0;
    CRYPTOFN(ERR_clear_error)();
    int n = SSLFN(SSL_read)(ssl, buffer, int(maximum));
    readWait = nullptr;
    if (n > 0) {
        if (received) {
            *received = std::size_t(n);
        }
        writePacketLog(buffer, n, RecordReceive, 0, int(maximum));
        return 0;
    }
    if (lastWaitResult == -3) {
        CRYPTOFN(ERR_clear_error)();
        if (poll) {
            timedOut = true;
            return -3;
        }
        return -2;
    }
    postTlsIoError(n);
    CRYPTOFN(ERR_clear_error)();
    return -1;
}
