// The network endpoint of a connection whose driver talks to a server over TCP.
//
// The transport follows the connection's options: plain TCP, TLS, or TLS whose handshake
// travels inside the packets of the driver's own wire protocol (the driver then runs the
// handshake itself after its pre-login exchange). createTransport runs before every connect.
#pragma once

#include "zuobject.h"
#include "zusock.h"

#include <cstdint>
#include <optional>

class BaseConnection;
class ZuMemoryBuffer;

class BaseSocket : public ZuObject {
public:
    // The driver whose wire protocol carries the TLS handshake in its own pre-login packets.
    static constexpr std::uint32_t FramedHandshakeDriver = 16;
    static constexpr std::int32_t BufferGranule = 4096;

    explicit BaseSocket(BaseConnection& connection);
    ~BaseSocket() override;

    // 0, or 1 after posting.
    int createTransport();
    // The passwords are the connection's stores, protected with its key; they are plain only
    // while they are handed to the transport, which keeps them protected under its own key.
    int setupTls(const char* trustStore, ZuMemoryBuffer& trustStorePassword, const char* keyStore,
                 ZuMemoryBuffer& keyStorePassword, ZuMemoryBuffer& keyPassword, const char* hostNameInCertificate,
                 std::uint16_t validate, const char* sslLibraryName, const char* cryptoLibraryName,
                 std::uint32_t encryptionMethod);
    // The transport's result: 0, or negative with the transport's diagnostics. With a suffix
    // the port text and the suffix go to the transport as "port@suffix".
    int connect(const char16_t* host, const char16_t* portText, const char16_t* suffix, const ZuSockTimeout* timeout);
    int connectHost(const char16_t* host, std::uint16_t port, const ZuSockTimeout* timeout);
    int connectHostNarrow(const char* host, std::uint16_t port, const ZuSockTimeout* timeout);

    // The port of a port text: leading white space, then the digits up to the first other
    // character; a text without digits is port 0 (the transport then refuses it). 1 when the
    // number does not fit in 16 bits.
    static int parsePort(const char16_t* text, std::uint16_t* port);

    BaseConnection* connection;
    ZuSock* transport = nullptr;
    std::uint32_t reserved[2] = {};
    std::uint32_t state = 4;

private:
    int connectFailed();
    // The connection's packet-log trace as the transport's sink; it outlives the transport.
    std::optional<ZuTracingPacketLog> packetLogSink;
};
