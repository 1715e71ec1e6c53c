// The OpenSSL headers give the bound entry points their types; nothing here links OpenSSL.
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pkcs12.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "zussl.h"

#include "zuascii.h"

#include "zuerror.h"
#include "zusslmap.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

ZU_IDENT("zussl.cpp", "1.1", "2026-12-27");

using namespace zussl;

#define SSLFN(name) reinterpret_cast<decltype(&::name)>(sslMapper.entry(i##name))
#define CRYPTOFN(name) reinterpret_cast<decltype(&::name)>(cryptoMapper.entry(i##name))
#define CRYPTOFN_OF(sock, name) reinterpret_cast<decltype(&::name)>((sock)->cryptoMapper.entry(i##name))

namespace {
constexpr std::uint16_t MsgConnectionLost = 7503;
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

void postState(std::uint16_t number, ZuSqlStateIndex index) { postMessageError(number)->setSqlState(index); }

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
    return zuAsciiEqualNoCase(name, expected, n);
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
// Owned OpenSSL objects

namespace {
struct ChainFree {
    decltype(&::OPENSSL_sk_pop_free) popFree = nullptr;
    decltype(&::X509_free) certificateFree = nullptr;
    void operator()(OPENSSL_STACK* chain) const { popFree(chain, reinterpret_cast<void (*)(void*)>(certificateFree)); }
};
} // namespace

// What a PKCS#12 file holds; each part is freed with the crypto library's own functions.
struct ZuPkcs12Contents {
    ZuBoundPtr<EVP_PKEY> key;
    ZuBoundPtr<X509> certificate;
    std::unique_ptr<OPENSSL_STACK, ChainFree> chain;
};

namespace {
// A decoded certificate extension, freed the way its method decoded it.
class DecodedExtension {
public:
    DecodedExtension(void* value, const X509V3_EXT_METHOD* method, decltype(&::ASN1_item_free) itemFree)
        : value(value), method(method), itemFree(itemFree) {}
    ~DecodedExtension() {
        if (!value) {
            return;
        }
        if (method->it) {
            itemFree(static_cast<ASN1_VALUE*>(value), ASN1_ITEM_ptr(method->it));
        } else if (method->ext_free) {
            method->ext_free(value);
        }
    }
    DecodedExtension(const DecodedExtension&) = delete;
    DecodedExtension& operator=(const DecodedExtension&) = delete;
    void* get() const { return value; }

private:
    void* value;
    const X509V3_EXT_METHOD* method;
    decltype(&::ASN1_item_free) itemFree;
};

bool isLostConnection(int error) {
    return error == ECONNRESET || error == EPIPE || error == ECONNABORTED || error == ENOTCONN;
}
} // namespace

// ---------------------------------------------------------------------------------------
// The socket BIO: reads and writes the TCP socket directly, with MSG_NOSIGNAL so that a
// peer that went away cannot raise SIGPIPE in the application, and with the waits of the
// current call.

struct ZuSSLBioAccess {
    static int write(BIO*, const char* buffer, int length) {
        return activeSock ? activeSock->recordWrite(buffer, length) : -1;
    }
    static int read(BIO* bio, char* buffer, int length) {
        ZuSSLSock* s = activeSock;
        if (!s) {
            return -1;
        }
        CRYPTOFN_OF(s, BIO_clear_flags)(bio, BIO_FLAGS_RWS | BIO_FLAGS_SHOULD_RETRY);
        int n = s->recordRead(buffer, length);
        if (n < 0 && s->ioStop == ZuSSLSock::IoStop::ReadWait) {
            // A wait that ran out leaves the record layer resumable: the next read goes on
            // where this one stopped.
            CRYPTOFN_OF(s, BIO_set_flags)(bio, BIO_FLAGS_READ | BIO_FLAGS_SHOULD_RETRY);
        }
        return n;
    }
    // The record layer asks for end-of-file to tell a peer's close from a failed read.
    static long control(BIO*, int command, long, void*) {
        switch (command) {
        case BIO_CTRL_FLUSH:
            return 1;
        case BIO_CTRL_EOF:
            return activeSock && activeSock->peerClosed ? 1 : 0;
        default:
            return 0;
        }
    }
};

int ZuSSLSock::bioWrite(const char* buffer, int length) {
    if (!socketFd) {
        lastSystemError = ENOTCONN;
        return -1;
    }
    int error = 0;
    long n = sendSome(buffer, std::size_t(length), outOfBand ? MSG_OOB : 0,
                      writeForReadTimeout ? sendDeadline() : writeDeadline, error);
    if (n >= 0) {
        return int(n);
    }
    lastSystemError = error;
    ioStop = n == TimedOut ? IoStop::WriteWait : (isLostConnection(error) ? IoStop::PeerClosed : IoStop::None);
    return -1;
}

int ZuSSLSock::bioRead(char* buffer, int length) {
    if (!socketFd) {
        ioStop = IoStop::WaitFailed;
        lastSystemError = ENOTCONN;
        return -1;
    }
    int r = zuWaitDescriptorUntil(socketFd.get(), POLLIN | POLLPRI, readDeadline);
    if (r != Success) {
        ioStop = r == NothingToRead ? IoStop::ReadWait : IoStop::WaitFailed;
        lastSystemError = r == NothingToRead ? 0 : errno;
        return -1;
    }
    for (;;) {
        ssize_t n = ::recv(socketFd.get(), buffer, std::size_t(length), 0);
        if (n > 0 || (n == 0 && length == 0)) {
            return int(n);
        }
        if (n == 0) {
            peerClosed = true;
            ioStop = IoStop::PeerClosed;
            return 0;
        }
        if (errno != EINTR) {
            lastSystemError = errno;
            ioStop = isLostConnection(errno) ? IoStop::PeerClosed : IoStop::None;
            return -1;
        }
    }
}

void ZuSSLSock::beginDataCall(ZuDeadline readUntil) {
    readDeadline = readUntil;
    writeForReadTimeout = true;
    ioStop = IoStop::None;
}

// ---------------------------------------------------------------------------------------
// ZuSSLSock

ZuSSLSock::ZuSSLSock() {
    transportKind = KindSSLSock;
    logWithoutDump = true;
}

ZuSSLSock::~ZuSSLSock() {
    // The SSL object holds a BIO of the socket's own method: it goes first.
    freeSsl(false);
    context.reset();
    explicit_bzero(secretKey, sizeof secretKey);
    zuFree(trustStore);
    zuFree(keyStore);
    zuFree(hostNameInCertificate);
    zuFree(connectedHost);
}

// A password's plain bytes for the moment OpenSSL reads them; wiped when it goes.
struct ZuSSLSock::PlainSecret {
    PlainSecret() = default;
    ~PlainSecret() { wipeFree(text); }
    PlainSecret(const PlainSecret&) = delete;
    PlainSecret& operator=(const PlainSecret&) = delete;
    const char* get() const { return text; }
    char* text = nullptr;
};

int ZuSSLSock::protectSecret(ZuMemoryBuffer& store, const char* value) {
    store.clear();
    if (isEmpty(value)) {
        return 0;
    }
    if (!secretKeyMade) {
        if (getrandom(secretKey, sizeof secretKey, 0) != ssize_t(sizeof secretKey)) {
            postMessageError(ZuMemoryBuffer::MessageBufferState)->addSignedParam(ZuMemoryBuffer::FacilityFailed);
            return 1;
        }
        secretKeyMade = true;
    }
    // Byte for byte, so that any password (whatever its encoding) comes back as it was.
    std::size_t n = strLen(value);
    auto* units = static_cast<char16_t*>(zuMalloc((n + 1) * sizeof(char16_t)));
    if (!units) {
        return 1;
    }
    for (std::size_t i = 0; i < n; ++i) {
        units[i] = char16_t(static_cast<unsigned char>(value[i]));
    }
    units[n] = 0;
    int rc = store.setProtected(units, std::int32_t(n), secretKey);
    explicit_bzero(units, (n + 1) * sizeof(char16_t));
    zuFree(units);
    return rc;
}

int ZuSSLSock::revealSecret(ZuMemoryBuffer& store, PlainSecret& out) {
    wipeFree(out.text);
    if (!store.data || !store.length) {
        return 0;
    }
    ZuMemoryBuffer plain;
    if (plain.unprotectFrom(store, secretKey)) {
        return 1;
    }
    out.text = static_cast<char*>(zuMalloc(std::size_t(plain.length) + 1));
    if (!out.text) {
        return 1;
    }
    for (std::uint32_t i = 0; i < plain.length; ++i) {
        out.text[i] = char(plain.data[i]);
    }
    out.text[plain.length] = 0;
    return 0;
}

int ZuSSLSock::setTrustStore(const char* file, const char* password) {
    return replaceText(trustStore, file, false) || protectSecret(trustStorePassword, password);
}

int ZuSSLSock::setClientCertificate(const char* store, const char* storePassword, const char* privateKeyPassword) {
    return replaceText(keyStore, store, false) || protectSecret(keyStorePassword, storePassword) ||
           protectSecret(keyPassword, privateKeyPassword);
}

int ZuSSLSock::rememberHost(const char* host) { return replaceText(connectedHost, host, false); }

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
        return Success;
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
        return Failure;
    }
    if (!bioMethod) {
        int index = CRYPTOFN(BIO_get_new_index)();
        auto made = zuBound(CRYPTOFN(BIO_meth_new)((index > 0 ? index : 0) | BIO_TYPE_SOURCE_SINK, "zusock"),
                            CRYPTOFN(BIO_meth_free));
        if (!made || !CRYPTOFN(BIO_meth_set_write)(made.get(), &ZuSSLBioAccess::write) ||
            !CRYPTOFN(BIO_meth_set_read)(made.get(), &ZuSSLBioAccess::read) ||
            !CRYPTOFN(BIO_meth_set_ctrl)(made.get(), &ZuSSLBioAccess::control)) {
            if (reportErrors) {
                postState(MsgNoContext, ZuSqlStateIndex::S08001);
            }
            return Failure;
        }
        bioMethod = std::move(made);
    }
    return Success;
}

int ZuSSLSock::createContext(bool create) {
    if (bindLibraries()) {
        return Failure;
    }
    if (!create) {
        return Success;
    }
    // SSLv2 and SSLv3 are gone from the library; TLSv1 is the negotiating method held at
    // that one version. The negotiating selectors never go below TLS 1.2: an older peer is
    // reached only by naming its version.
    int lowest = TLS1_2_VERSION;
    int highest = 0;
    switch (protocol) {
    case 2:
        method = reinterpret_cast<decltype(&::TLS_client_method)>(sslMapper.entry(iTLS_client_method_tls1))();
        lowest = highest = TLS1_VERSION;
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
        return Failure;
    }
    freeSsl(false);
    trustStoreX509 = nullptr;
    context = zuBound(SSLFN(SSL_CTX_new)(method), SSLFN(SSL_CTX_free));
    if (!context) {
        if (reportErrors) {
            postState(MsgNoContext, ZuSqlStateIndex::S08001);
        }
        return Failure;
    }
    auto ctrl = SSLFN(SSL_CTX_ctrl);
    ctrl(context.get(), SSL_CTRL_MODE, SSL_MODE_AUTO_RETRY, nullptr);
    SSLFN(SSL_CTX_set_options)(context.get(), options);
    ctrl(context.get(), SSL_CTRL_MODE, mode, nullptr);
    ctrl(context.get(), SSL_CTRL_SET_MIN_PROTO_VERSION, lowest, nullptr);
    contextSecurity = nullptr;
    contextSecurityData = nullptr;
    if (highest) {
        ctrl(context.get(), SSL_CTRL_SET_MAX_PROTO_VERSION, highest, nullptr);
        // A context pinned to TLS 1.0 on purpose keeps its security level: only what that
        // version cannot do without is let through, see pinnedSecurityCallback.
        contextSecurity = SSLFN(SSL_CTX_get_security_callback)(context.get());
        contextSecurityData = SSLFN(SSL_CTX_get0_security_ex_data)(context.get());
        if (contextSecurity) {
            SSLFN(SSL_CTX_set0_security_ex_data)(context.get(), this);
            SSLFN(SSL_CTX_set_security_callback)(context.get(), &ZuSSLSock::pinnedSecurityCallback);
        }
    }
    SSLFN(SSL_CTX_set_default_passwd_cb)(context.get(), &passwordCallback);
    if (cipherList && SSLFN(SSL_CTX_set_cipher_list)(context.get(), cipherList) != 1) {
        if (reportErrors) {
            postState(MsgCipherList, ZuSqlStateIndex::S08001);
        }
        return Failure;
    }
    return Success;
}

int ZuSSLSock::connect(std::uint16_t port, const char16_t* hostW, const char* hostA, const char16_t* portText,
                       const ZuSockTimeout* timeout) {
    // The caller's time-out covers the whole connect: the TCP connect and the handshake.
    ZuDeadline cap = timeout && !timeout->isZero() ? zuDeadlineAfter(*timeout) : ZuNoDeadline;
    char host[1025];
    std::uint16_t checkedPort = port;
    if (prepareConnect(checkedPort, hostW, hostA, portText, host, sizeof host)) {
        return Failure;
    }
    if (rememberHost(host)) {
        return Failure;
    }
    if (createContext(true) || ZuTCPIP::connect(port, hostW, hostA, portText, timeout)) {
        return Failure;
    }
    if (handshakeUntil(cap)) {
        freeSsl(false);
        ZuTCPIP::abort();
        return Failure;
    }
    return Success;
}

int ZuSSLSock::readPkcs12(const char* file, const char* password, ZuPkcs12Contents& out) {
    auto bio = zuBound(CRYPTOFN(BIO_new)(CRYPTOFN(BIO_s_file)()), CRYPTOFN(BIO_free));
    if (!bio) {
        return 1;
    }
    ZuBoundPtr<PKCS12> p12;
    if (CRYPTOFN(BIO_ctrl)(bio.get(), BIO_C_SET_FILENAME, BIO_CLOSE | BIO_FP_READ, const_cast<char*>(file)) > 0) {
        p12 = zuBound(CRYPTOFN(d2i_PKCS12_bio)(bio.get(), nullptr), CRYPTOFN(PKCS12_free));
    }
    if (!p12) {
        return 1;
    }
    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;
    STACK_OF(X509)* chain = nullptr;
    int ok = CRYPTOFN(PKCS12_parse)(p12.get(), password ? password : "", &key, &certificate, &chain);
    out.key = zuBound(key, CRYPTOFN(EVP_PKEY_free));
    out.certificate = zuBound(certificate, CRYPTOFN(X509_free));
    out.chain = std::unique_ptr<OPENSSL_STACK, ChainFree>(
        reinterpret_cast<OPENSSL_STACK*>(chain), ChainFree{CRYPTOFN(OPENSSL_sk_pop_free), CRYPTOFN(X509_free)});
    return ok == 1 ? 0 : 2;
}

int ZuSSLSock::loadClientCertificate(const char* storePassword) {
    SSL_CTX* c = context.get();
    bool certLoaded = SSLFN(SSL_CTX_use_certificate_chain_file)(c, keyStore) == 1 ||
                      SSLFN(SSL_CTX_use_certificate_file)(c, keyStore, SSL_FILETYPE_PEM) == 1 ||
                      SSLFN(SSL_CTX_use_certificate_file)(c, keyStore, SSL_FILETYPE_ASN1) == 1;
    bool keyLoaded = certLoaded && (SSLFN(SSL_CTX_use_PrivateKey_file)(c, keyStore, SSL_FILETYPE_PEM) == 1 ||
                                    SSLFN(SSL_CTX_use_PrivateKey_file)(c, keyStore, SSL_FILETYPE_ASN1) == 1);
    bool ok = certLoaded && keyLoaded;
    if (!ok) {
        ZuPkcs12Contents p12;
        ok = readPkcs12(keyStore, storePassword, p12) == 0 && p12.certificate && p12.key &&
             SSLFN(SSL_CTX_use_certificate)(c, p12.certificate.get()) == 1 &&
             SSLFN(SSL_CTX_use_PrivateKey)(c, p12.key.get()) == 1;
    }
    ok = ok && SSLFN(SSL_CTX_check_private_key)(c) == 1;
    CRYPTOFN(ERR_clear_error)();
    if (!ok) {
        if (reportErrors) {
            postState(MsgClientCertificate, ZuSqlStateIndex::S28000);
        }
        return Failure;
    }
    return Success;
}

int ZuSSLSock::setUpVerification(const char* storePassword) {
    SSL_CTX* c = context.get();
    if (validate == ValidateNone) {
        SSLFN(SSL_CTX_set_verify)(c, SSL_VERIFY_NONE, &ZuSSLSock::verifyCallback);
        return Success;
    }
    SSLFN(SSL_CTX_set_verify)(c, SSL_VERIFY_PEER, &ZuSSLSock::verifyCallback);
    if (isEmpty(trustStore)) {
        if (reportErrors) {
            postState(MsgTrustStore, ZuSqlStateIndex::S28000);
        }
        return Failure;
    }
    ZuPkcs12Contents p12;
    int read = readPkcs12(trustStore, storePassword, p12);
    bool ok = true;
    if (read == 0) {
        OPENSSL_STACK* cas = p12.chain.get();
        int count = cas ? CRYPTOFN(OPENSSL_sk_num)(cas) : 0;
        if (count > 0) {
            auto store = zuBound(CRYPTOFN(X509_STORE_new)(), CRYPTOFN(X509_STORE_free));
            ok = bool(store);
            for (int i = 0; ok && i < count; ++i) {
                ok = CRYPTOFN(X509_STORE_add_cert)(store.get(),
                                                   static_cast<X509*>(CRYPTOFN(OPENSSL_sk_value)(cas, i))) == 1;
            }
            if (ok) {
                // The context owns the store from here on.
                trustStoreX509 = store.release();
                SSLFN(SSL_CTX_set_cert_store)(c, trustStoreX509);
            }
        }
    } else if (read == 2) {
        // A PKCS#12 file that does not open with its password.
        ok = false;
    } else {
        ok = SSLFN(SSL_CTX_load_verify_locations)(c, trustStore, nullptr) == 1;
    }
    CRYPTOFN(ERR_clear_error)();
    if (!ok) {
        if (reportErrors) {
            postState(MsgTrustStore, ZuSqlStateIndex::S28000);
        }
        return Failure;
    }
    CRYPTOFN(X509_STORE_set_flags)
    (SSLFN(SSL_CTX_get_cert_store)(c), validate == ValidateAllowNoCertSign ? X509_V_FLAG_CB_ISSUER_CHECK : 0);
    return Success;
}

// The library reports a CA whose key usage lacks certificate signing under several codes
// (the CA found invalid, its purpose refused, the issuer not allowed to sign), and the one
// that comes first is not the one the setting was named after: setting 2 looks at the
// certificate itself.
bool ZuSSLSock::isCaWithoutCertSign(x509_store_ctx_st* store, long code) {
    X509* cert = CRYPTOFN(X509_STORE_CTX_get_current_cert)(store);
    if (!cert) {
        return false;
    }
    std::uint32_t flags = CRYPTOFN(X509_get_extension_flags)(cert);
    if (!(flags & EXFLAG_CA) || !(flags & EXFLAG_KUSAGE) || (CRYPTOFN(X509_get_key_usage)(cert) & KU_KEY_CERT_SIGN)) {
        return false;
    }
    switch (code) {
    case X509_V_ERR_INVALID_CA:
    case X509_V_ERR_KEYUSAGE_NO_CERTSIGN:
    case X509_V_ERR_PATHLEN_WITHOUT_KU_KEY_CERT_SIGN:
        return true;
    case X509_V_ERR_INVALID_PURPOSE:
        // The key usage alone fails the purpose of such a CA; one whose extended key usage
        // or Netscape type keeps it from vouching for servers is still refused.
        return !(flags & EXFLAG_NSCERT) && (!(flags & EXFLAG_XKUSAGE) ||
                                            (CRYPTOFN(X509_get_extended_key_usage)(cert) & (XKU_SSL_SERVER | XKU_SGC)));
    default:
        return false;
    }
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
    if (s->validate == ValidateAllowNoCertSign && s->isCaWithoutCertSign(store, code)) {
        s->acceptedNoCertSign = code;
        return 1;
    }
    if (verifyErrorAccepted(code, s->validate)) {
        return 1;
    }
    s->verifyFailed = true;
    if (s->reportErrors) {
        postState(verifyErrorMessage(code), ZuSqlStateIndex::S08001);
    }
    return 0;
}

// OpenSSL 3 refuses a TLS 1.0 handshake above security level 0 at two points: the version
// itself (at the higher levels), and the hash of the handshake's own signature, which
// before TLS 1.2 the key type fixes (SHA-1 for ECDSA and DSA, MD5-SHA1 for RSA) and which
// is rated below the 80 bits of level 1. Only those two are let through. Key sizes, DH and
// curve strength, cipher strength and the hashes that signed the certificates stay at the
// context's level; from level 4 on no TLS 1.0 cipher suite is strong enough, and the pinned
// handshake fails as it should.
int ZuSSLSock::pinnedSecurityCallback(const SSL* ssl, const SSL_CTX* c, int operation, int bits, int nid, void* other,
                                      void* socket) {
    auto* s = static_cast<ZuSSLSock*>(socket);
    if (operation == SSL_SECOP_VERSION && (nid == TLS1_VERSION || nid == TLS1_1_VERSION)) {
        return 1;
    }
    if (operation == SSL_SECOP_SIGALG_SUPPORTED && (nid == NID_sha1 || nid == NID_md5_sha1)) {
        return 1;
    }
    return s->contextSecurity(ssl, c, operation, bits, nid, other, s->contextSecurityData);
}

void ZuSSLSock::freeSsl(bool shutdown) {
    if (!ssl) {
        return;
    }
    ActiveScope scope(this);
    if (shutdown && socketFd) {
        // A close never waits on the peer for longer than a poll.
        readDeadline = writeDeadline = zuDeadlineAfter(pollTimeout);
        writeForReadTimeout = false;
        SSLFN(SSL_shutdown)(ssl.get());
    }
    ssl.reset();
    CRYPTOFN(ERR_clear_error)();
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

int ZuSSLSock::handshakeUntil(ZuDeadline cap) {
    if (!context) {
        if (reportErrors) {
            postState(MsgNoContext, ZuSqlStateIndex::S08001);
        }
        return Failure;
    }
    // One deadline for the whole handshake: a peer that trickles its bytes must not keep
    // it going by waking each wait in time.
    ZuDeadline deadline = zuDeadlineAfter(handshakeTimeout);
    if (cap < deadline) {
        deadline = cap;
    }
    freeSsl(false);
    SSL_CTX* c = context.get();
    {
        // The passwords are plain only while the stores are read.
        PlainSecret trustPassword, storePassword, privateKeyPassword;
        if (revealSecret(trustStorePassword, trustPassword) || revealSecret(keyStorePassword, storePassword) ||
            revealSecret(keyPassword, privateKeyPassword)) {
            return Failure;
        }
        SSLFN(SSL_CTX_set_default_passwd_cb_userdata)(c, const_cast<char*>(privateKeyPassword.get()));
        int rc = !isEmpty(keyStore) && loadClientCertificate(storePassword.get()) ? Failure : Success;
        rc = rc == Success ? setUpVerification(trustPassword.get()) : rc;
        SSLFN(SSL_CTX_set_default_passwd_cb_userdata)(c, nullptr);
        if (rc != Success) {
            return Failure;
        }
    }
    ssl = zuBound(SSLFN(SSL_new)(c), SSLFN(SSL_free));
    if (!ssl) {
        if (reportErrors) {
            postState(MsgNoContext, ZuSqlStateIndex::S08001);
        }
        return Failure;
    }
    sslPresent = true;
    auto bio = zuBound(CRYPTOFN(BIO_new)(bioMethod.get()), CRYPTOFN(BIO_free));
    if (!bio) {
        freeSsl(false);
        if (reportErrors) {
            postState(MsgNoContext, ZuSqlStateIndex::S08001);
        }
        return Failure;
    }
    CRYPTOFN(BIO_set_data)(bio.get(), this);
    CRYPTOFN(BIO_set_init)(bio.get(), 1);
    // The SSL object owns the BIO from here on.
    BIO* shared = bio.release();
    SSLFN(SSL_set_bio)(ssl.get(), shared, shared);
    SSLFN(SSL_set_ex_data)(ssl.get(), 0, this);
    sendServerName();
    readBio = SSLFN(SSL_get_rbio)(ssl.get());
    verifyFailed = false;
    acceptedNoCertSign = 0;
    peerClosed = false;

    int result;
    {
        ActiveScope scope(this);
        CRYPTOFN(ERR_clear_error)();
        readDeadline = writeDeadline = deadline;
        writeForReadTimeout = false;
        ioStop = IoStop::None;
        result = SSLFN(SSL_connect)(ssl.get());
    }
    if (result != 1) {
        if (ioStop == IoStop::ReadWait || ioStop == IoStop::WriteWait || ioStop == IoStop::WaitFailed) {
            CRYPTOFN(ERR_clear_error)();
            if (reportErrors) {
                postState(MsgHandshakeTimeout, ZuSqlStateIndex::S08001);
            }
        } else if (ioStop == IoStop::PeerClosed) {
            CRYPTOFN(ERR_clear_error)();
            if (reportErrors) {
                postState(MsgConnectionLost, ZuSqlStateIndex::S08001);
            }
        } else if (reportErrors) {
            postHandshakeFailure(result);
        } else {
            CRYPTOFN(ERR_clear_error)();
        }
        return Failure;
    }
    if (validate == ValidateNone) {
        return Success;
    }
    long check = checkHostName();
    if (check == 0) {
        return Success;
    }
    if (check == HostNameMismatch) {
        if (reportErrors) {
            postState(MsgHostName, ZuSqlStateIndex::S28000);
        }
        return Failure;
    }
    if (verifyErrorAccepted(check, validate) || (acceptedNoCertSign && check == acceptedNoCertSign)) {
        return Success;
    }
    if (reportErrors) {
        postState(verifyErrorMessage(check), ZuSqlStateIndex::S08001);
    }
    return Failure;
}

// Servers behind a shared front end pick their certificate by the name the client asks for,
// and refuse a handshake without one. An address literal is not a name and is never sent.
void ZuSSLSock::sendServerName() {
    if (isEmpty(connectedHost)) {
        return;
    }
    unsigned char address[16];
    if (inet_pton(AF_INET, connectedHost, address) == 1 || inet_pton(AF_INET6, connectedHost, address) == 1) {
        return;
    }
    // The name goes without the dot that makes it absolute.
    std::size_t n = strLen(connectedHost);
    if (connectedHost[n - 1] == '.') {
        --n;
    }
    if (n == 0 || n > 255) {
        return;
    }
    char name[256];
    copyBytes(name, connectedHost, n);
    name[n] = 0;
    SSLFN(SSL_ctrl)(ssl.get(), SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name, name);
    CRYPTOFN(ERR_clear_error)();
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
    auto cert = zuBound(SSLFN(SSL_get1_peer_certificate)(ssl.get()), CRYPTOFN(X509_free));
    if (!cert) {
        return HostNameMismatch;
    }
    // An address literal matches the certificate's IP entries by its bytes, and nothing else.
    unsigned char address[16];
    int addressLength = 0;
    if (inet_pton(AF_INET, expected, address) == 1) {
        addressLength = 4;
    } else if (inet_pton(AF_INET6, expected, address) == 1) {
        addressLength = 16;
    }

    bool matched = false;
    // A certificate with alternative names is named by them alone: its common name is
    // then only a label.
    bool hasAltNames = false;
    auto data = CRYPTOFN(ASN1_STRING_get0_data);
    auto length = CRYPTOFN(ASN1_STRING_length);
    int extensions = CRYPTOFN(X509_get_ext_count)(cert.get());
    for (int i = 0; i < extensions && !matched; ++i) {
        X509_EXTENSION* ext = CRYPTOFN(X509_get_ext)(cert.get(), i);
        const char* name = CRYPTOFN(OBJ_nid2sn)(CRYPTOFN(OBJ_obj2nid)(CRYPTOFN(X509_EXTENSION_get_object)(ext)));
        if (!name || std::strcmp(name, "subjectAltName") != 0) {
            continue;
        }
        hasAltNames = true;
        const X509V3_EXT_METHOD* extMethod = CRYPTOFN(X509V3_EXT_get)(ext);
        ASN1_OCTET_STRING* raw = CRYPTOFN(X509_EXTENSION_get_data)(ext);
        if (!extMethod || !raw) {
            continue;
        }
        const unsigned char* p = data(raw);
        long n = length(raw);
        DecodedExtension decoded(extMethod->it ? CRYPTOFN(ASN1_item_d2i)(nullptr, &p, n, ASN1_ITEM_ptr(extMethod->it))
                                               : (extMethod->d2i ? extMethod->d2i(nullptr, &p, n) : nullptr),
                                 extMethod, CRYPTOFN(ASN1_item_free));
        if (!decoded.get()) {
            continue;
        }
        auto* names = static_cast<OPENSSL_STACK*>(decoded.get());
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
    }
    if (!matched && !hasAltNames && !addressLength) {
        X509_NAME* subject = CRYPTOFN(X509_get_subject_name)(cert.get());
        for (int at = -1; subject && !matched;) {
            at = CRYPTOFN(X509_NAME_get_index_by_NID)(subject, NID_commonName, at);
            if (at < 0) {
                break;
            }
            ASN1_STRING* cn = CRYPTOFN(X509_NAME_ENTRY_get_data)(CRYPTOFN(X509_NAME_get_entry)(subject, at));
            matched = cn && sameHostName(data(cn), length(cn), expected);
        }
    }
    CRYPTOFN(ERR_clear_error)();
    if (!matched) {
        return HostNameMismatch;
    }
    return SSLFN(SSL_get_verify_result)(ssl.get());
}

void ZuSSLSock::postTlsIoError(int result) {
    if (!reportErrors) {
        return;
    }
    if (ssl && SSLFN(SSL_get_error)(ssl.get(), result) == SSL_ERROR_SYSCALL) {
        postSocketError(Failure, lastSystemError);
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
        postSocketError(ConnectionLost, 0);
        return ConnectionLost;
    }
    // The log keeps the header only: the bytes of an encrypted channel stay out of it.
    writePacketLog(buffer, int(length), RecordSend, 0, 0);
    clearSecretMarks();
    ActiveScope scope(this);
    bool savedOutOfBand = outOfBand;
    outOfBand = oob || outOfBand;
    const char* p = static_cast<const char*>(buffer);
    std::size_t left = length;
    int rc = Success;
    beginDataCall(sendDeadline());
    CRYPTOFN(ERR_clear_error)();
    // With partial writes allowed a piece may go out short; the rest follows, so that a
    // success always means the whole buffer was written.
    while (left) {
        int piece = int(left < MaxPiece ? left : MaxPiece);
        int n = SSLFN(SSL_write)(ssl.get(), p, piece);
        if (n <= 0) {
            if (ioStop == IoStop::WriteWait) {
                // A peer that takes nothing for the whole read time-out is taken as gone;
                // the record it holds half-written makes the channel unusable anyway.
                connected = false;
                postSocketError(ConnectionLost, 0);
                rc = ConnectionLost;
            } else {
                postTlsIoError(n);
                rc = Failure;
            }
            CRYPTOFN(ERR_clear_error)();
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
        postSocketError(ConnectionLost, 0);
        return ConnectionLost;
    }
    if (maxReadSize && maximum > maxReadSize) {
        maximum = maxReadSize;
    }
    if (maximum > MaxPiece) {
        maximum = MaxPiece;
    }
    ActiveScope scope(this);
    beginDataCall(poll ? zuDeadlineAfter(pollTimeout)
                       : (readTimeout.isZero() ? ZuNoDeadline : zuDeadlineAfter(readTimeout)));
    CRYPTOFN(ERR_clear_error)();
    int n = SSLFN(SSL_read)(ssl.get(), buffer, int(maximum));
    if (n > 0) {
        if (received) {
            *received = std::size_t(n);
        }
        writePacketLog(buffer, n, RecordReceive, 0, int(maximum));
        return Success;
    }
    if (ioStop == IoStop::ReadWait) {
        CRYPTOFN(ERR_clear_error)();
        if (poll) {
            timedOut = true;
            return NothingToRead;
        }
        return TimedOut;
    }
    postTlsIoError(n);
    CRYPTOFN(ERR_clear_error)();
    return Failure;
}

// ---------------------------------------------------------------------------------------
// ZuSSLSS

ZuSSLSS::ZuSSLSS() {
    transportKind = KindSSLSS;
    logWithoutDump = false;
}

void ZuSSLSS::resetPackets() {
    changeCipherSpecBuffered = false;
    packetLeft = 0;
    packetLength = HeaderBytes;
    headerHave = 0;
}

int ZuSSLSS::connect(std::uint16_t port, const char16_t* hostW, const char* hostA, const char16_t* portText,
                     const ZuSockTimeout* timeout) {
    char host[1025];
    std::uint16_t checkedPort = port;
    if (prepareConnect(checkedPort, hostW, hostA, portText, host, sizeof host)) {
        return Failure;
    }
    if (rememberHost(host)) {
        return Failure;
    }
    framing = false;
    resetPackets();
    if (createContext(true)) {
        return Failure;
    }
    return ZuTCPIP::connect(port, hostW, hostA, portText, timeout);
}

int ZuSSLSS::close() {
    // The close-notify goes out framed while framing is on.
    int rc = ZuSSLSock::close();
    framing = false;
    resetPackets();
    return rc;
}

int ZuSSLSS::abort() {
    framing = false;
    resetPackets();
    return ZuSSLSock::abort();
}

int ZuSSLSS::send(const void* buffer, std::size_t length, bool oob) {
    // The pre-login packets are plain on the wire anyway; the plain text of the TLS channel
    // stays out of the log.
    logWithoutDump = framing;
    return framing ? ZuSSLSock::send(buffer, length, oob) : ZuTCPIP::send(buffer, length, oob);
}

int ZuSSLSS::receive(void* buffer, std::size_t maximum, std::size_t* received, bool poll) {
    logWithoutDump = framing;
    return framing ? ZuSSLSock::receive(buffer, maximum, received, poll)
                   : ZuTCPIP::receive(buffer, maximum, received, poll);
}

int ZuSSLSS::writeAll(const unsigned char* bytes, std::size_t length) {
    while (length) {
        std::size_t piece = length < 0x40000000 ? length : 0x40000000;
        int n = bioWrite(reinterpret_cast<const char*>(bytes), int(piece));
        if (n <= 0) {
            return -1;
        }
        bytes += n;
        length -= std::size_t(n);
    }
    return 0;
}

int ZuSSLSS::sendPacket(const unsigned char* extra, std::size_t extraLength) {
    std::size_t total = packetLength + extraLength;
    if (total > 0xFFFF) {
        lastSystemError = EMSGSIZE;
        ioStop = IoStop::None;
        return -1;
    }
    packet[0] = PacketType;
    packet[1] = PacketStatus;
    packet[2] = static_cast<unsigned char>(total >> 8);
    packet[3] = static_cast<unsigned char>(total & 0xFF);
    packet[4] = packet[5] = packet[6] = packet[7] = 0;
    std::size_t gathered = packetLength;
    packetLength = HeaderBytes;
    changeCipherSpecBuffered = false;
    if (writeAll(packet, gathered)) {
        return -1;
    }
    return extraLength ? writeAll(extra, extraLength) : 0;
}

int ZuSSLSS::recordWrite(const char* buffer, int length) {
    if (!framing) {
        return bioWrite(buffer, length);
    }
    if (length <= 0) {
        return 0;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(buffer);
    std::size_t n = std::size_t(length);
    switch (bytes[0]) {
    case 0x15: // alert
    case 0x16: // handshake
    case 0x17: // application data
    case 0x80: // a version 2 hello
        // A record that ends a flight completes the packet together with what was gathered.
        if (packetLength + n > 0xFFFF && packetLength > HeaderBytes && sendPacket(nullptr, 0)) {
            return -1;
        }
        return sendPacket(bytes, n) ? -1 : length;
    default:
        if (packetLength + n > PacketBytes) {
            if (packetLength > HeaderBytes && sendPacket(nullptr, 0)) {
                return -1;
            }
            if (HeaderBytes + n > PacketBytes) {
                return sendPacket(bytes, n) ? -1 : length;
            }
        }
        copyBytes(packet + packetLength, bytes, n);
        packetLength += n;
        if (bytes[0] == 0x14) {
            changeCipherSpecBuffered = true;
        }
        return length;
    }
}

int ZuSSLSS::recordRead(char* buffer, int length) {
    if (!framing) {
        return bioRead(buffer, length);
    }
    // A wait that runs out keeps what was read of a header: the next read goes on from it.
    while (packetLeft == 0) {
        while (headerHave < HeaderBytes) {
            int n = bioRead(reinterpret_cast<char*>(header) + headerHave, int(HeaderBytes - headerHave));
            if (n <= 0) {
                return n;
            }
            headerHave += std::size_t(n);
        }
        headerHave = 0;
        std::size_t total = (std::size_t(header[2]) << 8) | header[3];
        if (total < HeaderBytes) {
            lastSystemError = EPROTO;
            ioStop = IoStop::None;
            return -1;
        }
        packetLeft = total - HeaderBytes;
    }
    if (length <= 0) {
        return 0;
    }
    int want = int(std::size_t(length) < packetLeft ? std::size_t(length) : packetLeft);
    int n = bioRead(buffer, want);
    if (n > 0) {
        packetLeft -= std::size_t(n);
    }
    return n;
}
