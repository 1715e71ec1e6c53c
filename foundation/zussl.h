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

struct ssl_st;
struct ssl_ctx_st;
struct ssl_method_st;
struct x509_store_st;
struct x509_store_ctx_st;
struct bio_st;
struct bio_method_st;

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

    // Binds the libraries and, with create set, makes a new context. 0 or -1.
    int createContext(bool create);
    int handshake();
    // 0 when no check is wanted; the connection's verification result when the name
    // matched; HostNameMismatch when there is no certificate or no name matched.
    long checkHostName();

    // The message of an X509 verification result (0 for none) and whether the handshake
    // may go on despite it under a validate setting.
    static std::uint16_t verifyErrorMessage(long code);
    static bool verifyErrorAccepted(long code, std::uint16_t validate);

    const ssl_method_st* method = nullptr;
    ssl_ctx_st* context = nullptr;
    ssl_st* ssl = nullptr;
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
    int bindLibraries();
    int loadClientCertificate();
    int setUpVerification();
    int readPkcs12(const char* file, const char* password, void** key, void** certificate, void** chain);
    void postHandshakeFailure(int result);
    void postTlsIoError(int result);
    void freeSsl(bool shutdown);
    int bioRead(char* buffer, int length);
    int bioWrite(const char* buffer, int length);
    static int verifyCallback(int preverified, x509_store_ctx_st* store);

    bio_method_st* bioMethod = nullptr;
    // The wait before each read of the socket (null: a plain blocking read) and the
    // outcome of the last wait: 0, -3 timed out, -13 the wait failed.
    const ZuSockTimeout* readWait = nullptr;
    int lastWaitResult = 0;
    int lastSystemError = 0;
};
