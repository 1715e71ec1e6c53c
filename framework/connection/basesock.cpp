/*
 * Prepares the transport for a server connection and opens it with the settings of the owning
 * connection. createTransport picks plain TCP or, through setupTls, one of two TLS kinds, and
 * keeps the existing transport object when its kind still matches. It must succeed before a
 * connect method is called, since those only use the transport it left behind and report an error
 * when there is none. Stored passwords are decrypted into short-lived UTF-8 copies for the TLS
 * setup alone. connect also parses the port text, adds an optional suffix and sets the read
 * timeout once connected.
 */
#include "basesock.h"

#include "baseconn.h"
#include "baseenv.h"
#include "zuerror.h"
#include "zumembuf.h"
#include "zussl.h"

#include <cstring>
#include <unicode/ustring.h>

ZU_IDENT("basesock.cpp", "1.1", "2027-01-04");

namespace {
constexpr std::uint16_t MsgHostOrPortMissing = 7508;
constexpr std::size_t StackPortUnits = 256;

// A password of the connection in UTF-8 for the moment the transport copies it; wiped when
// it goes. The transport protects its copy again.
class PlainPassword {
public:
    ~PlainPassword() {
        if (text) {
            explicit_bzero(text, size);
            zuFree(text);
        }
    }
    // 0, or 1 after posting.
    int reveal(BaseConnection& connection, ZuMemoryBuffer& store) {
        // An empty store counts as success and leaves text null, so get() then hands the transport
        // a null pointer, not an empty string.
        if (!store.data || !store.length) {
            return 0;
        }
        unsigned char key[ZuMemoryBuffer::KeyBytes];
        connection.foldConnectionKey(key);
        ZuMemoryBuffer plain;
        int rc = plain.unprotectFrom(store, key);
        // The key is wiped before rc is tested, so the failure path does not leave it on the stack
        // either.
        explicit_bzero(key, sizeof key);
        if (rc) {
            return 1;
        }
        // One UTF-16 unit needs at most 3 bytes in UTF-8, and a surrogate pair takes 4 for its two
        // units. Eight units therefore get 8 * 3 + 1 = 25 bytes, the last one for the terminator.
        size = std::size_t(plain.length) * 3 + 1;
        text = static_cast<char*>(zuMalloc(size));
        if (!text) {
            return 1;
        }
        UErrorCode status = U_ZERO_ERROR;
        std::int32_t produced = 0;
        u_strToUTF8(text, std::int32_t(size), &produced, reinterpret_cast<const UChar*>(plain.data),
                    std::int32_t(plain.length), &status);
        if (U_FAILURE(status)) {
            // Unpaired surrogates: the bytes could not be any password the stores accept.
            text[0] = 0;
        }
        return 0;
    }
    const char* get() const { return text; }

private:
    char* text = nullptr;
    // The allocated byte count, not the length of the text, so the destructor wipes the whole
    // buffer.
    std::size_t size = 0;
};

bool isWhite(char16_t unit) { return unit == u' ' || unit == u'\t'; }

// The size a buffer option asks for: 0 leaves the system's. A value below 1 from the option
// falls to the driver's default; sizes are whole granules.
std::int32_t bufferSize(std::int32_t option, std::int32_t fallback) {
    std::int64_t value = option == 0 ? fallback : option;
    if (value < 1) {
        return 0;
    }
    // Rounds up to whole granules: 5000 becomes (5000 + 4095) / 4096 = 2 granules, or 8192, while
    // 4096 stays as it is. The 64-bit value keeps the addition from overflowing for options near
    // the 32-bit limit.
    value = (value + BaseSocket::BufferGranule - 1) / BaseSocket::BufferGranule * BaseSocket::BufferGranule;
    // 0x7FFFF000 is the largest multiple of 4096 that a signed 32-bit size can hold.
    return value > 0x7FFFF000 ? 0x7FFFF000 : std::int32_t(value);
}
} // namespace

BaseSocket::BaseSocket(BaseConnection& owner) : connection(&owner) {}

// Members are destroyed after this body, so the sink in packetLogSink still exists while the
// transport is deleted.
BaseSocket::~BaseSocket() { delete transport; }

int BaseSocket::connectFailed() {
    postMessageError(MsgHostOrPortMissing)->setSqlState(ZuSqlStateIndex::S08001);
    return ZuSock::Failure;
}

int BaseSocket::createTransport() {
    BaseConnection& c = *connection;
    // Methods 0 and 2 stay on plain TCP unless tlsTunnel is set, which forces TLS whatever the
    // method.
    bool tls = (c.encryptionMethod != 0 && c.encryptionMethod != 2) || c.tlsTunnel;
    if (tls) {
        if (setupTls(c.trustStore, c.trustStorePassword, c.keyStore, c.keyStorePassword, c.keyPassword,
                     c.hostNameInCertificate, c.validateServerCertificate, c.sslLibraryName, c.cryptoLibraryName,
                     c.encryptionMethod)) {
            return 1;
        }
    } else if (transport && transport->transportKind == ZuSock::KindTCPIP) {
        transport->abort();
    } else {
        delete transport;
        transport = new ZuTCPIP;
        if (!transport) {
            return 1;
        }
    }
    // Every transport is a TCP socket underneath.
    auto* tcp = static_cast<ZuTCPIP*>(transport);
    // From here on the settings are written on each call, for new and kept transports alike, so
    // changed connection options take effect at the next connect.
    tcp->sendBufferSize = bufferSize(std::int32_t(c.socketSendBufferSize), c.getDefaultSendBufferSize());
    tcp->receiveBufferSize = bufferSize(std::int32_t(c.socketReceiveBufferSize), c.getDefaultReceiveBufferSize());
    tcp->maxReadSize = c.socketMaxReadSize;
    if (c.packetLog) {
        // emplace replaces the sink of an earlier call, so the transport's pointer is set again
        // right after it.
        packetLogSink.emplace(c.packetLog);
        tcp->tracing = &*packetLogSink;
    } else {
        tcp->tracing = nullptr;
    }
    tcp->packetLogOptions = c.packetLogOptions;
    tcp->setPacketLogging(c.packetLoggingOn);
    tcp->keepAlive = c.keepAlive != 0;
    return 0;
}

int BaseSocket::setupTls(const char* trustStore, ZuMemoryBuffer& trustStorePassword, const char* keyStore,
                         ZuMemoryBuffer& keyStorePassword, ZuMemoryBuffer& keyPassword,
                         const char* hostNameInCertificate, std::uint16_t validate, const char* sslLibraryName,
                         const char* cryptoLibraryName, std::uint32_t encryptionMethod) {
    BaseConnection& c = *connection;
    // A tunnel alone does not select the framed handshake: with method 0 or 2 even the framed
    // driver gets the ordinary TLS transport.
    bool framed = encryptionMethod != 0 && encryptionMethod != 2 && c.environment &&
                  c.environment->driverNumber == FramedHandshakeDriver;
    std::uint32_t kind = framed ? ZuSock::KindSSLSS : ZuSock::KindSSLSock;
    // Only a transport of exactly this kind is reused; a plain TCP one, or the other TLS kind, is
    // deleted and replaced.
    if (transport && transport->transportKind == kind) {
        transport->abort();
    } else {
        delete transport;
        transport = framed ? static_cast<ZuSock*>(new ZuSSLSS) : static_cast<ZuSock*>(new ZuSSLSock);
        if (!transport) {
            return 1;
        }
    }
    auto* tls = static_cast<ZuSSLSock*>(transport);
    // A transport kept from an earlier connect takes this connect's settings whole.
    tls->options = 0;
    tls->mode = 0;
    tls->cipherList = nullptr;
    if (!framed) {
        tls->options = c.opensslOptions;
        tls->mode = long(c.opensslMode);
        tls->cipherList = c.cipherList && *c.cipherList ? c.cipherList : nullptr;
    }
    // createTransport passes method 0 only with tlsTunnel set, which gives protocol 3, the same as
    // methods 1, 6 and 7. Method 2 with a tunnel has no case of its own and takes the default.
    switch (encryptionMethod) {
    case 0:
        tls->protocol = c.tlsTunnel ? 3 : 4;
        break;
    case 1:
    case 6:
    case 7:
        tls->protocol = 3;
        break;
    case 3:
        tls->protocol = 1;
        break;
    case 4:
        tls->protocol = 0;
        break;
    case 5:
        tls->protocol = 2;
        break;
    default:
        tls->protocol = 4;
        break;
    }
    // These live until the function returns, so the plain texts outlast the setter calls below and
    // are wiped on the error returns too.
    PlainPassword trustPassword, storePassword, privateKeyPassword;
    if (trustPassword.reveal(c, trustStorePassword) || storePassword.reveal(c, keyStorePassword) ||
        privateKeyPassword.reveal(c, keyPassword)) {
        return 1;
    }
    tls->validate = validate;
    tls->sslLibraryNameGiven = false;
    tls->cryptoLibraryNameGiven = false;
    // The chain stops at the first setter that fails, leaving the transport partly configured;
    // createTransport then returns 1 and it should not be connected.
    if (tls->setTrustStore(trustStore, trustPassword.get()) ||
        tls->setClientCertificate(keyStore, storePassword.get(), privateKeyPassword.get()) ||
        tls->setHostNameInCertificate(hostNameInCertificate) || tls->setSSLLibraryName(sslLibraryName) ||
        tls->setCryptoLibraryName(cryptoLibraryName)) {
        return 1;
    }
    return 0;
}

int BaseSocket::parsePort(const char16_t* text, std::uint16_t* port) {
    *port = 0;
    // A missing text is not an error here: it gives port 0 and success.
    if (!text) {
        return 0;
    }
    while (isWhite(*text)) {
        ++text;
    }
    std::uint32_t value = 0;
    for (; *text >= u'0' && *text <= u'9'; ++text) {
        // value is at most 65535 before this step, so the result is at most 655359 and cannot
        // overflow 32 bits.
        value = value * 10 + std::uint32_t(*text - u'0');
        // Cutting to 16 bits would reach some other port: "70000" is not 4464.
        if (value > 0xFFFF) {
            return 1;
        }
    }
    *port = std::uint16_t(value);
    return 0;
}

// Unlike connect, this and the narrow variant do not apply the connection's timeout as a read
// timeout.
int BaseSocket::connectHost(const char16_t* host, std::uint16_t port, const ZuSockTimeout* timeout) {
    if (!transport) {
        return connectFailed();
    }
    return transport->connect(port, host, nullptr, nullptr, timeout);
}

int BaseSocket::connectHostNarrow(const char* host, std::uint16_t port, const ZuSockTimeout* timeout) {
    if (!transport) {
        return connectFailed();
    }
    return transport->connect(port, nullptr, host, nullptr, timeout);
}

int BaseSocket::connect(const char16_t* host, const char16_t* portText, const char16_t* suffix,
                        const ZuSockTimeout* timeout) {
    if (!transport) {
        return connectFailed();
    }
    std::uint16_t port = 0;
    // The text is checked even when a suffix follows, so an oversized port fails before the
    // transport is tried.
    if (parsePort(portText, &port)) {
        return connectFailed();
    }
    int rc;
    if (!suffix) {
        rc = connectHost(host, port, timeout);
    } else {
        std::size_t portUnits = portText ? strLenW(portText) : 0;
        std::size_t suffixUnits = strLenW(suffix);
        // Room for the port, the '@', the suffix and the terminator: "1433" with "abc" needs 4 + 1
        // + 3 + 1 = 9 units. Up to 256 units fit on the stack; longer texts go to the heap.
        std::size_t units = portUnits + 1 + suffixUnits + 1;
        char16_t onStack[StackPortUnits];
        char16_t* joined =
            units <= StackPortUnits ? onStack : static_cast<char16_t*>(zuMalloc(units * sizeof(char16_t)));
        if (!joined) {
            return ZuSock::Failure;
        }
        copyBytes(joined, portText ? portText : u"", portUnits * sizeof(char16_t));
        joined[portUnits] = u'@';
        // The extra unit copies the suffix's terminator, which ends the joined text.
        copyBytes(joined + portUnits + 1, suffix, (suffixUnits + 1) * sizeof(char16_t));
        // The numeric port is 0 here because the joined text carries it.
        rc = transport->connect(0, host, nullptr, joined, timeout);
        if (joined != onStack) {
            zuFree(joined);
        }
    }
    std::uint32_t seconds = connection->statementDefaults.connectionTimeout;
    // A timeout of 0 leaves the transport's read timeout untouched, and a failed connect skips
    // this step.
    if (rc == ZuSock::Success && seconds) {
        // Cut here: the 32-bit option would turn negative as a signed count of seconds.
        transport->setReadTimeout(seconds > std::uint32_t(ZuSock::MaxReadTimeoutSeconds) ? ZuSock::MaxReadTimeoutSeconds
                                                                                         : std::int32_t(seconds),
                                  0);
    }
    return rc;
}
