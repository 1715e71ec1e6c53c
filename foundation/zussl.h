// TLS client sockets over an OpenSSL that is loaded by name at run time, never linked.
//
// ZuSSLSock is a ZuTCPIP whose bytes pass through OpenSSL: a context with the chosen
// protocol, options, mode and cipher list; an optional client certificate (PEM, DER or
// PKCS#12); server-certificate verification against a trust store (PKCS#12 or a PEM file of
// CA certificates); a handshake with its own time-out; a host-name check on the server
// certificate. Return codes are those of ZuSock.
#pragma once

#include "zucallmap.h"
#include "zusock.h"

#include <cstdint>
#include <memory>

struct ssl_st;
struct ssl_ctx_st;
struct ssl_method_st;
struct x509_store_st;
struct x509_store_ctx_st;
struct bio_st;
struct bio_method_st;

// An OpenSSL object held through the free function that was bound at run time.
template <class T, class R = void> struct ZuBoundFree {
    R (*freeFunction)(T*) = nullptr;
    void operator()(T* object) const {
        if (freeFunction) {
            freeFunction(object);
        }
    }
};
template <class T, class R = void> using ZuBoundPtr = std::unique_ptr<T, ZuBoundFree<T, R>>;

template <class T, class R> ZuBoundPtr<T, R> zuBound(T* object, R (*freeFunction)(T*)) {
    return ZuBoundPtr<T, R>(object, ZuBoundFree<T, R>{freeFunction});
}

struct ZuPkcs12Contents;

class ZuSSLCallMapper : public UtlLibCallMapper {
public:
    ZuSSLCallMapper();
    int initLibrary() override;
};

class ZuCryptoCallMapper : public UtlLibCallMapper {
public:
    ZuCryptoCallMapper();
    int initLibrary() override;
};

class ZuSSLSock : public ZuTCPIP {
public:
    enum : std::uint16_t { ValidateNone = 0, ValidateOn = 1, ValidateAllowNoCertSign = 2 };
    // checkHostName's result for a missing certificate or a name that does not match.
    static constexpr long HostNameMismatch = 50;
    // Largest plain-text piece handed to one SSL_write or SSL_read.
    static constexpr std::size_t MaxPiece = 16300;
    static constexpr std::size_t MaxLibraryName = 260;

    ZuSSLSock();
    ~ZuSSLSock() override;

    int connect(std::uint16_t port, const char16_t* hostW, const char* hostA, const char16_t* portText,
                const ZuSockTimeout* timeout) override;
    int close() override;
    int send(const void* buffer, std::size_t length, bool outOfBand) override;
    int receive(void* buffer, std::size_t maximum, std::size_t* received, bool poll) override;

    // Owned copies; 1 when a copy cannot be allocated. Passwords are wiped when replaced or
    // freed. A null or empty text clears the setting.
    int setTrustStore(const char* file, const char* password);
    int setClientCertificate(const char* keyStore, const char* keyStorePassword, const char* keyPassword);
    int setHostNameInCertificate(const char* name);
    int setSSLLibraryName(const char* name);
    int setCryptoLibraryName(const char* name);

    // Binds the libraries and, with create set, makes a new context. Success or Failure.
    int createContext(bool create);
    // The whole handshake is bounded by the handshake time-out.
    int handshake() { return handshakeUntil(ZuNoDeadline); }
    // 0 when no check is wanted; the connection's verification result when the name
    // matched; HostNameMismatch when there is no certificate or no name matched.
    long checkHostName();

    // The message of an X509 verification result (0 for none) and whether the handshake
    // may go on despite it under a validate setting.
    static std::uint16_t verifyErrorMessage(long code);
    static bool verifyErrorAccepted(long code, std::uint16_t validate);

    const ssl_method_st* method = nullptr;
    ZuBoundPtr<ssl_ctx_st> context;
    ZuBoundPtr<ssl_st> ssl;
    // Handed to the context, which owns it from then on.
    x509_store_st* trustStoreX509 = nullptr;
    bio_st* readBio = nullptr;
    std::uint64_t options = 0;
    long mode = 0;
    bool sslPresent = false;
    char* trustStore = nullptr;
    char* trustStorePassword = nullptr;
    char* keyStore = nullptr;
    char* keyStorePassword = nullptr;
    char* keyPassword = nullptr;
    char* hostNameInCertificate = nullptr;
    char* connectedHost = nullptr;
    std::uint16_t validate = ValidateOn;
    std::uint16_t protocol = 4;
    // Not owned: the owner keeps it alive while the socket connects.
    const char* cipherList = nullptr;
    ZuSSLCallMapper sslMapper;
    ZuCryptoCallMapper cryptoMapper;
    bool sslLibraryNameGiven = false;
    char sslLibraryName[MaxLibraryName + 1] = {};
    bool cryptoLibraryNameGiven = false;
    char cryptoLibraryName[MaxLibraryName + 1] = {};
    ZuSockTimeout handshakeTimeout{30, 0};
    bool verifyFailed = false;

private:
    friend struct ZuSSLBioAccess;
    // Why the last read or write of the socket under OpenSSL stopped short.
    enum class IoStop : std::uint8_t { None, ReadWait, WriteWait, WaitFailed, PeerClosed };

    int bindLibraries();
    // The handshake, ending at the handshake time-out or at the cap, whichever comes first.
    int handshakeUntil(ZuDeadline cap);
    int loadClientCertificate();
    int setUpVerification();
    int readPkcs12(const char* file, const char* password, ZuPkcs12Contents& out);
    void postHandshakeFailure(int result);
    void postTlsIoError(int result);
    void freeSsl(bool shutdown);
    // Data-phase waits: reads until the given deadline, each write for the read time-out.
    void beginDataCall(ZuDeadline readUntil);
    int bioRead(char* buffer, int length);
    int bioWrite(const char* buffer, int length);
    bool isCaWithoutCertSign(x509_store_ctx_st* store, long code);
    static int verifyCallback(int preverified, x509_store_ctx_st* store);

    ZuBoundPtr<bio_method_st> bioMethod;
    ZuDeadline readDeadline = ZuNoDeadline;
    // Writes wait until writeDeadline, or for the read time-out from each write on.
    ZuDeadline writeDeadline = ZuNoDeadline;
    bool writeForReadTimeout = false;
    IoStop ioStop = IoStop::None;
    // The peer closed its side: the BIO answers the end-of-file question with it.
    bool peerClosed = false;
    int lastSystemError = 0;
    // A verification error let through because a CA lacks certificate signing in its key
    // usage (validate 2); the connection's final verification result may carry it.
    long acceptedNoCertSign = 0;
};
