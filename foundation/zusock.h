// Stream sockets of the foundation: the abstract ZuSock, the plain TCP transport ZuTCPIP,
// and the packet log that every socket can write of its traffic.
//
// Return codes of connect, send and receive (ZuSock::Success and its siblings): success;
// failure; receive time-out; nothing to read in poll mode; connection lost (the connected
// flag is cleared). Failures post their numbered message only while reportErrors is set:
// "08001" while connecting, "08S01" once connected.
#pragma once

#include "zuobject.h"

#include <cstddef>
#include <cstdint>

// Where a socket's packet log goes when the owner gives one; a trace writer implements it.
// Each call receives one complete record (header line and, for sends and receives, its
// dump) as CR-LF separated text; the sink does its own locking and flushing. The sink must
// outlive the socket: closing it and destroying it may still write a record.
class ZuPacketLogSink {
public:
    virtual ~ZuPacketLogSink() = default;
    virtual void writePacketLog(const char* text, std::size_t length) = 0;
    // The secrets the sink knows, looked for in the raw bytes of one direction's stream
    // before they are dumped: head (what the socket held back so far) and then block, as
    // one run, with the contract of ZuTracing::findSecrets. A sink that knows none finds none.
    virtual std::size_t findSecrets(const unsigned char*, std::size_t, const unsigned char*, std::size_t,
                                    unsigned char*, std::size_t* open) {
        *open = 0;
        return 0;
    }
};

class ZuTracing;

// A socket's packet log kept in a trace, with the trace's registered secrets masked in the
// dumped bytes. Holds no state of its own: the sockets of a connection may share one.
class ZuTracingPacketLog : public ZuPacketLogSink {
public:
    explicit ZuTracingPacketLog(ZuTracing* trace) : trace(trace) {}
    void writePacketLog(const char* text, std::size_t length) override;
    std::size_t findSecrets(const unsigned char* head, std::size_t headCount, const unsigned char* block,
                            std::size_t count, unsigned char* masked, std::size_t* open) override;

private:
    ZuTracing* trace;
};

struct ZuSockTimeout {
    std::int32_t seconds = 0;
    std::int32_t microseconds = 0;
    bool isZero() const { return seconds == 0 && microseconds == 0; }
};

// A point on the monotonic clock in microseconds; ZuNoDeadline waits without limit.
using ZuDeadline = std::int64_t;
constexpr ZuDeadline ZuNoDeadline = INT64_MAX;
ZuDeadline zuNow();
ZuDeadline zuDeadlineAfter(const ZuSockTimeout& span);

// An owned descriptor, closed when it is replaced or destroyed.
class ZuDescriptor {
public:
    ZuDescriptor() = default;
    explicit ZuDescriptor(int fd) : fd(fd) {}
    ~ZuDescriptor() { close(); }
    ZuDescriptor(ZuDescriptor&& other) noexcept : fd(other.release()) {}
    ZuDescriptor& operator=(ZuDescriptor&& other) noexcept {
        if (this != &other) {
            close();
            fd = other.release();
        }
        return *this;
    }
    ZuDescriptor(const ZuDescriptor&) = delete;
    ZuDescriptor& operator=(const ZuDescriptor&) = delete;

    int get() const { return fd; }
    explicit operator bool() const { return fd >= 0; }
    int release() {
        int kept = fd;
        fd = -1;
        return kept;
    }
    // The result of close(2), errno set; 0 when nothing was open. The descriptor is
    // forgotten either way.
    int close();

private:
    int fd = -1;
};

// The EBCDIC column's character for a byte ('.' for anything without a printable form).
char ebcdicToAscii(unsigned char byte);

class ZuSock : public ZuObject {
public:
    enum : int {
        Success = 0,
        Failure = -1,
        TimedOut = -2,
        NothingToRead = -3,
        ConnectionLost = -13,
        // Posted as 7504 only; no operation here returns it.
        NotCompleted = -233,
    };
    enum : std::uint32_t { KindTCPIP = 0, KindSSLSock = 2, KindSSLSS = 3, KindAbstract = 4 };
    // Packet-log option bits.
    enum : std::uint32_t { LogCycleCount = 0x1, LogNoReceiveDump = 0x2, LogNoSendDump = 0x4 };
    // Record kinds of writePacketLog.
    enum : int {
        RecordSend = 0,
        RecordReceive = 1,
        RecordRcvBufChanged = 2,
        RecordRcvBufFailed = 3,
        RecordRcvBufIs = 4,
        RecordSndBufChanged = 5,
        RecordSndBufFailed = 6,
        RecordSndBufIs = 7,
        RecordRcvBufDesired = 8,
        RecordSndBufDesired = 9,
    };
    static constexpr std::int32_t MaxReadTimeoutSeconds = 1000000;
    static constexpr std::size_t MaxSecretRanges = 8;

    ZuSock();
    ~ZuSock() override;

    // port, UTF-16 host (wins when both are given), 8-bit host, UTF-16 port text (digits
    // before an "@" replace the port), time-out request or none.
    virtual int connect(std::uint16_t port, const char16_t* hostW, const char* hostA, const char16_t* portText,
                        const ZuSockTimeout* timeout) = 0;
    virtual int connectWithoutTimeout(std::uint16_t port, const char16_t* hostW, const char* hostA,
                                      const char16_t* portText) = 0;
    virtual int close() = 0;
    virtual int send(const void* buffer, std::size_t length, bool outOfBand) = 0;
    virtual int receive(void* buffer, std::size_t maximum, std::size_t* received, bool poll) = 0;
    virtual int abort() = 0;

    void setReadTimeout(std::int32_t seconds, std::int32_t microseconds);

    // Packet logging is on while the low 16 bits of the flag word are non-zero. Without a
    // sink the log goes to the first free "<n>.out" of the current directory.
    void setPacketLogging(std::uint32_t flags);
    bool packetLoggingEnabled() const { return (packetLogFlags & 0xFFFF) != 0; }
    // Sends and receives are dumped with the secrets the sink knows masked, each direction
    // as one stream: the last bytes of a packet that could begin a secret are held back (the
    // record says "Last <n> bytes held back") and dumped in front of the next record of the
    // same direction ("Held back from the sends before: <n> bytes"), masked or not as the
    // bytes that followed decided, or by flushPacketLog.
    void writePacketLog(const void* data, int length, int kind, std::uint64_t cycles, int second);
    // Dumps what is held back as it stands: the stream ended, so a beginning of a secret
    // is no secret. Close, abort, switching the log off and the destructor call it.
    void flushPacketLog();

    // Marks bytes of the next send as secret (a password, a token): the packet log shows
    // them as "**" and "*". The marks apply to one send and are then forgotten.
    void markNextSendSecret(std::size_t offset, std::size_t length);
    void clearSecretMarks() {
        secretCount = 0;
        secretOverflowFrom = SIZE_MAX;
    }

    ZuDescriptor packetLogFile;
    std::uint32_t packetLogFlags = 0;
    ZuPacketLogSink* tracing = nullptr;
    std::uint32_t packetLogOptions = 0;
    ZuSockTimeout readTimeout;
    bool reportErrors = true;
    bool connected = false;
    std::uint32_t transportKind = KindAbstract;

protected:
    // Set by transports whose logged bytes are the plain text of an encrypted channel: the
    // log then keeps its header lines but never dumps the bytes.
    bool logWithoutDump = false;

private:
    // The end of one direction's stream that could still begin a secret: the bytes as they
    // went over the wire and how each is to be shown (as itself, masked, marked secret, or
    // not at all when its record was not dumped). lost: a failed allocation cost the stream
    // its context, so its records keep their headers only until the stream ends.
    struct HeldTail {
        unsigned char* bytes = nullptr;
        unsigned char* shown = nullptr;
        std::size_t count = 0;
        std::size_t capacity = 0;
        bool lost = false;
    };

    bool isSecret(std::size_t offset) const;
    int reserveLog(std::size_t bytes);
    void emitLog(const char* text, std::size_t length);
    static int reserveHeld(HeldTail& tail, std::size_t n);
    static void dropHeld(HeldTail& tail);
    // Better no dump than a secret in it: the record keeps its header.
    void loseStream(HeldTail& tail, const char* header, std::size_t length);
    // Formats the first count held bytes of a direction as a section of their own; they are
    // compacted in place (omitted ones dropped), so the caller moves the rest down after.
    char* formatHeld(char* out, int kind, std::size_t count);

    struct SecretRange {
        std::size_t offset;
        std::size_t length;
    };
    SecretRange secrets[MaxSecretRanges] = {};
    std::size_t secretCount = 0;
    std::size_t secretOverflowFrom = SIZE_MAX;
    char* logBuffer = nullptr;
    std::size_t logCapacity = 0;
    // Sends, then receives.
    HeldTail held[2];
    unsigned char* foundFlags = nullptr;
    std::size_t foundCapacity = 0;
};

class ZuTCPIP : public ZuSock {
public:
    enum : int { LingerOff = 0, LingerZero = 1, LingerThreeSeconds = 2, LingerSystem = 3 };
    // Room of the pending set of a timed connect: further addresses are not tried.
    static constexpr std::size_t MaxPendingConnects = 32;

    ZuTCPIP();
    ~ZuTCPIP() override;

    int connect(std::uint16_t port, const char16_t* hostW, const char* hostA, const char16_t* portText,
                const ZuSockTimeout* timeout) override;
    int connectWithoutTimeout(std::uint16_t port, const char16_t* hostW, const char* hostA,
                              const char16_t* portText) override {
        return connect(port, hostW, hostA, portText, nullptr);
    }
    int close() override;
    int send(const void* buffer, std::size_t length, bool outOfBand) override;
    int receive(void* buffer, std::size_t maximum, std::size_t* received, bool poll) override;
    int abort() override;

    // Success readable (or an exception is signalled), NothingToRead within the poll
    // time-out, ConnectionLost (with 7503) when the wait fails or there is no socket.
    int pollReadable();
    // Posts the message of a return code: Failure 7500 with the system code, TimedOut 7501,
    // ConnectionLost 7503, NotCompleted 7504; "08S01".
    void postSocketError(int code, int systemError);

    bool isOpen() const { return bool(socketFd); }
    int descriptor() const { return socketFd.get(); }

    char tag[4] = {};
    std::int32_t localPort = -1;
    ZuSockTimeout pollTimeout{0, 1};
    bool timedOut = false;
    bool keepAlive = false;
    int lingerMode = LingerZero;
    bool outOfBand = false;
    std::int32_t sendBufferSize = 0;
    std::int32_t receiveBufferSize = 0;
    std::int32_t effectiveSendBufferSize = 0;
    std::int32_t effectiveReceiveBufferSize = 0;
    std::uint32_t maxReadSize = 0;

protected:
    // Resolves the UTF-8 host and connects; sets the socket, the tag and the local port.
    int connectToHost(const char* host, std::uint16_t port, const ZuSockTimeout* timeout);
    // Shared by connect and the TLS connect: the argument checks, the port text, the host
    // with its leading blanks skipped (UTF-8, into hostOut).
    int prepareConnect(std::uint16_t& port, const char16_t* hostW, const char* hostA, const char16_t* portText,
                       char* hostOut, std::size_t hostSize);
    void forgetSocket();
    // Hands bytes to the system, waiting for room until the deadline: the count taken,
    // Failure with the system code in error, or TimedOut when no room came in time.
    long sendSome(const void* bytes, std::size_t length, int flags, ZuDeadline deadline, int& error);
    // How long a send may wait for room: the read time-out from now, or no limit without one.
    ZuDeadline sendDeadline() const;

    ZuDescriptor socketFd;

private:
    ZuDescriptor openConfigured(int family, int type, int protocol);
    void applyBufferSize(int fd, int option, std::int32_t requested, std::int32_t& effective);
};

// A timed wait on one descriptor, without the 1024 limit of select: ZuSock::Success ready,
// ZuSock::NothingToRead timed out, ZuSock::Failure failed (errno set). A null time-out waits
// without limit.
int zuWaitDescriptor(int fd, short events, const ZuSockTimeout* timeout);
int zuWaitDescriptorUntil(int fd, short events, ZuDeadline deadline);
