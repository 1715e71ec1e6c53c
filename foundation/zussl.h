// TLS client sockets over an OpenSSL that is loaded by name at run time, never linked.
//
// ZuSSLSock is a ZuTCPIP whose bytes pass through OpenSSL: a context with the chosen
// protocol, options, mode and cipher list; an optional client certificate (PEM, DER or
// PKCS#12); server-certificate verification against a trust store (PKCS#12 or a PEM file of
// CA certificates); a handshake with its own time-out; a host-name check on the server
// certificate. Return codes are those of ZuSock. The client names the host it connects to
// (server name indication) unless that host is an address literal.
//
// ZuSSLSS is the variant for a wire protocol that carries the TLS handshake inside its own
// pre-login packets: it connects in plain TCP, the owner runs its pre-login exchange, then
// switches framing on and runs the handshake; from then on every TLS record travels in an
// 8-byte packet header.
#pragma once

#include "zucallmap.h"
#include "zumembuf.h"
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

    // Owned copies; 1 when a copy cannot be allocated. Passwords are kept protected under a
    // key of the socket's own and are plain only while the handshake loads the stores; they
    // are wiped when replaced or freed. A null or empty text clears the setting.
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
    // Each byte of a password is one unit of the protected text.
    ZuMemoryBuffer trustStorePassword;
    char* keyStore = nullptr;
    ZuMemoryBuffer keyStorePassword;
    ZuMemoryBuffer keyPassword;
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

protected:
    friend struct ZuSSLBioAccess;
    // Why the last read or write of the socket under OpenSSL stopped short.
    enum class IoStop : std::uint8_t { None, ReadWait, WriteWait, WaitFailed, PeerClosed };

    // What the record layer reads and writes: the socket itself here; a transport that
    // wraps the records in packets of its own puts them in and takes them out.
    virtual int recordRead(char* buffer, int length) { return bioRead(buffer, length); }
    virtual int recordWrite(const char* buffer, int length) { return bioWrite(buffer, length); }
    int bioRead(char* buffer, int length);
    int bioWrite(const char* buffer, int length);
    // Keeps the host connected to: the server name sent and the name the certificate must
    // carry by default.
    int rememberHost(const char* host);

    IoStop ioStop = IoStop::None;
    int lastSystemError = 0;

private:
    struct PlainSecret;

    int bindLibraries();
    // The handshake, ending at the handshake time-out or at the cap, whichever comes first.
    int handshakeUntil(ZuDeadline cap);
    int loadClientCertificate(const char* storePassword);
    int setUpVerification(const char* storePassword);
    int protectSecret(ZuMemoryBuffer& store, const char* value);
    int revealSecret(ZuMemoryBuffer& store, PlainSecret& out);
    void sendServerName();
    int readPkcs12(const char* file, const char* password, ZuPkcs12Contents& out);
    void postHandshakeFailure(int result);
    void postTlsIoError(int result);
    void freeSsl(bool shutdown);
    // Data-phase waits: reads until the given deadline, each write for the read time-out.
    void beginDataCall(ZuDeadline readUntil);
    bool isCaWithoutCertSign(x509_store_ctx_st* store, long code);
    static int verifyCallback(int preverified, x509_store_ctx_st* store);
    // The security policy of a context pinned to TLS 1.0: what the old protocol cannot do
    // without, and the context's own policy for everything else. OpenSSL passes the socket
    // as the callback's extra data.
    static int pinnedSecurityCallback(const ssl_st* ssl, const ssl_ctx_st* context, int operation, int bits, int nid,
                                      void* other, void* socket);

    ZuBoundPtr<bio_method_st> bioMethod;
    // The policy the pinned context had before pinnedSecurityCallback took its place.
    int (*contextSecurity)(const ssl_st*, const ssl_ctx_st*, int, int, int, void*, void*) = nullptr;
    void* contextSecurityData = nullptr;
    ZuDeadline readDeadline = ZuNoDeadline;
    // Writes wait until writeDeadline, or for the read time-out from each write on.
    ZuDeadline writeDeadline = ZuNoDeadline;
    bool writeForReadTimeout = false;
    // The peer closed its side: the BIO answers the end-of-file question with it.
    bool peerClosed = false;
    // The key the passwords are protected under; made with the first password.
    unsigned char secretKey[ZuMemoryBuffer::KeyBytes] = {};
    bool secretKeyMade = false;
    // A verification error let through because a CA lacks certificate signing in its key
    // usage (validate 2); the connection's final verification result may carry it.
    long acceptedNoCertSign = 0;
};

class ZuSSLSS : public ZuSSLSock {
public:
    static constexpr std::size_t HeaderBytes = 8;
    static constexpr std::size_t PacketBytes = 8192;
    // The packet type and status of the header that carries the records.
    static constexpr unsigned char PacketType = 0x12;
    static constexpr unsigned char PacketStatus = 0x01;

    ZuSSLSS();

    // The context and the plain TCP connect; the handshake is the owner's to start after its
    // pre-login exchange (framing on, then handshake).
    int connect(std::uint16_t port, const char16_t* hostW, const char* hostA, const char16_t* portText,
                const ZuSockTimeout* timeout) override;
    int close() override;
    int abort() override;
    // Through TLS while framing is on, else plain TCP.
    int send(const void* buffer, std::size_t length, bool outOfBand) override;
    int receive(void* buffer, std::size_t maximum, std::size_t* received, bool poll) override;

    // On: TLS is in use and its records are framed. Off: plain TCP.
    bool framing = false;
    bool changeCipherSpecBuffered = false;
    // Payload bytes of the packet being read that the record layer has not taken yet.
    std::size_t packetLeft = 0;
    // Bytes of the packet being built, its header room included.
    std::size_t packetLength = HeaderBytes;
    unsigned char packet[PacketBytes] = {};

protected:
    int recordRead(char* buffer, int length) override;
    int recordWrite(const char* buffer, int length) override;

private:
    void resetPackets();
    // Sends every byte or fails with the BIO's -1.
    int writeAll(const unsigned char* bytes, std::size_t length);
    // Sends the gathered records and then extra (may be none) as one packet.
    int sendPacket(const unsigned char* extra, std::size_t extraLength);

    unsigned char header[HeaderBytes] = {};
    std::size_t headerHave = 0;
};
