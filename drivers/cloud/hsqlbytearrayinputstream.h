// The connection's reply buffer: one whole reply, read in network byte order with text
// converted from UTF-8 to UTF-16. In server mode it fills itself from the socket.
#pragma once

#include "zusock.h"

#include <cstddef>
#include <cstdint>

// Where server-mode replies come from: one receive of the transport at a time.
class HsqlReplyReader {
public:
    virtual ~HsqlReplyReader() = default;
    // ZuSock's return codes; received gets the bytes that arrived.
    virtual int receive(void* buffer, std::size_t maximum, std::size_t* received) = 0;
    // While the connection is being closed or cancelled a time-out is expected and adds no
    // message of its own.
    virtual bool closing() const { return false; }
};

// A reader over a foundation socket. The state word, when given, is the owning socket's:
// above 2 the connection is on its way down. Past the deadline every receive times out.
class HsqlSockReader : public HsqlReplyReader {
public:
    explicit HsqlSockReader(ZuSock& sock, const std::int32_t* stateWord = nullptr, ZuDeadline deadline = ZuNoDeadline)
        : sock(sock), stateWord(stateWord), deadline(deadline) {}
    int receive(void* buffer, std::size_t maximum, std::size_t* received) override;
    bool closing() const override { return stateWord && *stateWord > 2; }

private:
    ZuSock& sock;
    const std::int32_t* stateWord;
    ZuDeadline deadline;
};

class HsqlByteArrayInputStream {
public:
    static constexpr std::uint32_t InitialCapacity = 32768;
    // The smallest frame: length, mode and the two session ids.
    static constexpr std::uint32_t MinReplyLength = 16;
    // The largest reply a socket may announce unless the owner sets another bound. Far above
    // any block the engine sends, far below what a garbled length word could ask for.
    static constexpr std::uint32_t DefaultMaxReplyLength = 0x40000000u;

    HsqlByteArrayInputStream() = default;
    ~HsqlByteArrayInputStream();
    HsqlByteArrayInputStream(const HsqlByteArrayInputStream&) = delete;
    HsqlByteArrayInputStream& operator=(const HsqlByteArrayInputStream&) = delete;

    int init(std::uint32_t size = InitialCapacity);
    void releaseBuffer();

    // Reads the caller's bytes from the start; the stream does not take them over.
    void attach(const unsigned char* buffer, std::uint32_t length);

    int readByte(std::uint8_t* value);
    int readBoolean(std::uint32_t* flag);
    int readShort(std::uint16_t* value);
    int readInt(std::uint32_t* value);
    int readLong(std::uint64_t* value);
    int readFully(void* buffer, std::size_t n);
    std::size_t skipBytes(std::size_t n);
    // A length-prefixed UTF-8 string into a new terminated block (zuFree it; it stays with
    // the caller after a failed conversion too).
    int readUtf8String(char16_t** block, std::uint32_t* produced);
    // The same into the caller's buffer of capacity units, the terminator included; a longer
    // text is cut with warning 01004 and still consumed whole.
    int readUtf8String(char16_t* buffer, std::uint32_t capacity, std::uint32_t* produced);

    // Server mode: receives one whole reply and leaves the position behind its length word.
    int fillFromSocket(HsqlReplyReader& reader);

    std::uint32_t remaining() const { return count - position; }
    const unsigned char* current() const { return data + position; }

    const unsigned char* data = nullptr;
    std::uint32_t capacity = 0;
    std::uint32_t count = 0;
    std::uint32_t position = 0;
    std::uint32_t truncateFractions = 0;
    std::uint32_t maxReplyLength = DefaultMaxReplyLength;

private:
    int endOfData();
    int receiveSome(HsqlReplyReader& reader, std::uint32_t at, std::uint32_t maximum, std::uint32_t* received);
    int convert(char16_t* target, std::size_t units, std::uint32_t n, bool truncating, std::uint32_t* produced);

    unsigned char* ownBuffer = nullptr;
    std::uint32_t ownCapacity = 0;
};
