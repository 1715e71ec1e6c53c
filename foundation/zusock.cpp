#include "zusock.h"

#include "zutrace.h"

#include "zuerror.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unicode/ustring.h>
#include <unistd.h>
#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

ZU_IDENT("zusock.cpp", "1.1", "2026-12-27");

namespace {
constexpr std::uint16_t MsgSocketCall = 7500;
constexpr std::uint16_t MsgTimeout = 7501;
constexpr std::uint16_t MsgConnectionLost = 7503;
constexpr std::uint16_t MsgSocketState = 7504;
constexpr std::uint16_t MsgHostUnreachable = 7505;
constexpr std::uint16_t MsgHostOrPortMissing = 7508;

void post(std::uint16_t number, ZuSqlStateIndex index, bool withCode, int code) {
    ZuError* e = postMessageError(number);
    if (withCode) {
        e->addSignedParam(code);
    }
    e->setSqlState(index);
}
void postConnect(std::uint16_t number) { post(number, ZuSqlStateIndex::S08001, false, 0); }
void postConnectCode(std::uint16_t number, int code) { post(number, ZuSqlStateIndex::S08001, true, code); }

std::uint64_t cycleCounter() {
#if defined(__x86_64__) || defined(__i386__)
    return __rdtsc();
#else
    return 0;
#endif
}

timespec toTimespec(std::int64_t us) {
    if (us < 0) {
        us = 0;
    }
    return timespec{time_t(us / 1000000), long(us % 1000000) * 1000};
}

std::int64_t spanMicros(const ZuSockTimeout& t) {
    std::int64_t us = std::int64_t(t.seconds) * 1000000 + t.microseconds;
    return us < 0 ? 0 : us;
}

bool isLostConnection(int error) {
    switch (error) {
    case ENOTSOCK:
    case ECONNABORTED:
    case ECONNRESET:
    case ESHUTDOWN:
    case ENOTCONN:
    case EPIPE:
    case EBADF:
        return true;
    default:
        return false;
    }
}

const char hexDigits[] = "0123456789ABCDEF";

const char ebcdicTable[256] = {
#define D '.'
    // 0x00-0x3F
    D,
    D,
    D,
    D,
    D,
    D,
    D,
    D,
    D,
    D,
    D,
    D,
    D,
    D,
    D,
    D,
    D,
    D,
    D,
    D,
    D,
    D,
    D,
    D,
    D,
    D,
    D,
    D,
    D,
    D,
    D,
    D,
    D,
    D,
    D,
    D,
    D,
    D,
    D,
    D,
    D,
    D,
    D,
    D,
    D,
    D,
    D,
    D,
    D,
    D,
    D,
    D,
    D,
    D,
    D,
    D,
    D,
    D,
    D,
    D,
    D,
    D,
    D,
    D,
    // 0x40-0x4F
    ' ',
    D,
    D,
    D,
    D,
    D,
    D,
    D,
    D,
    D,
    D,
    D,
    '<',
    '(',
    '+',
    '|',
    // 0x50-0x5F
    '&',
    D,
    D,
    D,
    D,
    D,
    D,
    D,
    D,
    D,
    '!',
    '$',
    '*',
    ')',
    ';',
    D,
    // 0x60-0x6F
    '-',
    '/',
    D,
    D,
    D,
    D,
    D,
    D,
    D,
    D,
    D,
    ',',
    '%',
    '_',
    '>',
    '?',
    // 0x70-0x7F
    D,
    D,
    D,
    D,
    D,
    D,
    D,
    D,
    D,
    D,
    ':',
    '#',
    '@',
    '\'',
    '=',
    '"',
    // 0x80-0x8F
    D,
    'a',
    'b',
    'c',
    'd',
    'e',
    'f',
    'g',
    'h',
    'i',
    D,
    D,
    D,
    D,
    D,
    D,
    // 0x90-0x9F
    D,
    'j',
    'k',
    'l',
    'm',
    'n',
    'o',
    'p',
    'q',
    'r',
    D,
    D,
    D,
    D,
    D,
    D,
    // 0xA0-0xAF
    D,
    D,
    's',
    't',
    'u',
    'v',
    'w',
    'x',
    'y',
    'z',
    D,
    D,
    D,
    D,
    D,
    D,
    // 0xB0-0xBF
    D,
    D,
    D,
    D,
    D,
    D,
    D,
    D,
    D,
    '`',
    D,
    D,
    D,
    D,
    D,
    D,
    // 0xC0-0xCF
    D,
    'A',
    'B',
    'C',
    'D',
    'E',
    'F',
    'G',
    'H',
    'I',
    D,
    D,
    D,
    D,
    D,
    D,
    // 0xD0-0xDF
    D,
    'J',
    'K',
    'L',
    'M',
    'N',
    'O',
    'P',
    'Q',
    'R',
    D,
    D,
    D,
    D,
    D,
    D,
    // 0xE0-0xEF
    D,
    D,
    'S',
    'T',
    'U',
    'V',
    'W',
    'X',
    'Y',
    'Z',
    D,
    D,
    D,
    D,
    D,
    D,
    // 0xF0-0xFF
    '0',
    '1',
    '2',
    '3',
    '4',
    '5',
    '6',
    '7',
    '8',
    '9',
    D,
    D,
    D,
    D,
    D,
    D,
#undef D
};

const char* const noteFormats[] = {
    "Changed SO_RCVBUF from %d to %d\r\n",
    "Failed to change SO_RCVBUF from %d to %d\r\n",
    "SO_RCVBUF is %d\r\n",
    "Changed SO_SNDBUF from %d to %d\r\n",
    "Failed to change SO_SNDBUF from %d to %d\r\n",
    "SO_SNDBUF is %d\r\n",
    "%d desired, SO_RCVBUF is %d, \r\n",
    "%d desired. SO_SNDBUF is %d\r\n",
};

const char dumpHeader[] = "HEX\t\t\t\t\t\t\tASCII\t\t\t\t\tEBCDIC\r\n";
// Sixteen "XX " fields, a tab, sixteen "c " fields twice with a tab between, CR LF.
constexpr std::size_t DumpLineBytes = 16 * 3 + 1 + 16 * 2 + 1 + 16 * 2 + 2;
// Room for one note line about held-back bytes.
constexpr std::size_t NoteRoom = 80;

// How a dumped byte appears: itself; as a masked byte ('*'), like the trace masks text; as
// "**" for a byte the caller marked secret; or not at all.
constexpr unsigned char ShowRaw = 0, ShowMasked = 1, ShowHidden = 2, ShowOmitted = 3;

std::size_t dumpSize(std::size_t n) { return sizeof dumpHeader - 1 + (n / 16 + 1) * DumpLineBytes; }

// The dump's header line, then one line per 16 bytes. show(i) says how byte i appears
// (never ShowOmitted).
template <typename Show> char* formatDump(char* out, const unsigned char* bytes, std::size_t n, Show show) {
    copyBytes(out, dumpHeader, sizeof dumpHeader - 1);
    out += sizeof dumpHeader - 1;
    // A length that is a multiple of 16 ends with a line of blanks: the base runs while it
    // does not exceed the length.
    for (std::size_t base = 0; base <= n; base += 16) {
        char* hex = out;
        char* ascii = out + 16 * 3 + 1;
        char* ebcdic = ascii + 16 * 2 + 1;
        for (std::size_t i = 0; i < 16; ++i) {
            std::size_t at = base + i;
            unsigned char how = at < n ? show(at) : ShowRaw;
            if (at >= n) {
                hex[0] = hex[1] = hex[2] = ' ';
                ascii[0] = ascii[1] = ' ';
                ebcdic[0] = ebcdic[1] = ' ';
            } else if (how == ShowHidden) {
                hex[0] = hex[1] = '*';
                hex[2] = ' ';
                ascii[0] = '*';
                ascii[1] = ' ';
                ebcdic[0] = '*';
                ebcdic[1] = ' ';
            } else {
                unsigned char b = how == ShowMasked ? '*' : bytes[at];
                hex[0] = hexDigits[b >> 4];
                hex[1] = hexDigits[b & 15];
                hex[2] = ' ';
                ascii[0] = (b >= 0x20 && b <= 0x7F) ? char(b) : '.';
                ascii[1] = ' ';
                ebcdic[0] = ebcdicToAscii(b);
                ebcdic[1] = ' ';
            }
            hex += 3;
            ascii += 2;
            ebcdic += 2;
        }
        out[16 * 3] = '\t';
        out[16 * 3 + 1 + 16 * 2] = '\t';
        ebcdic[0] = '\r';
        ebcdic[1] = '\n';
        out += DumpLineBytes;
    }
    return out;
}

char* appendNote(char* out, const char* format, std::size_t count) {
    char note[NoteRoom];
    int n = std::snprintf(note, sizeof note, format, count);
    if (n > 0) {
        std::size_t used = std::size_t(n) < sizeof note ? std::size_t(n) : sizeof note - 1;
        copyBytes(out, note, used);
        out += used;
    }
    return out;
}
} // namespace

char ebcdicToAscii(unsigned char byte) { return ebcdicTable[byte]; }

ZuDeadline zuNow() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

ZuDeadline zuDeadlineAfter(const ZuSockTimeout& span) { return zuNow() + spanMicros(span); }

int zuWaitDescriptorUntil(int fd, short events, ZuDeadline deadline) {
    pollfd entry{fd, events, 0};
    for (;;) {
        timespec left{};
        if (deadline != ZuNoDeadline) {
            left = toTimespec(deadline - zuNow());
        }
        int rc = ppoll(&entry, 1, deadline != ZuNoDeadline ? &left : nullptr, nullptr);
        if (rc > 0) {
            return ZuSock::Success;
        }
        if (rc == 0) {
            return ZuSock::NothingToRead;
        }
        if (errno != EINTR) {
            return ZuSock::Failure;
        }
    }
}

int zuWaitDescriptor(int fd, short events, const ZuSockTimeout* timeout) {
    return zuWaitDescriptorUntil(fd, events, timeout ? zuDeadlineAfter(*timeout) : ZuNoDeadline);
}

int ZuDescriptor::close() {
    if (fd < 0) {
        return 0;
    }
    int rc = ::close(fd);
    fd = -1;
    return rc;
}

// ---------------------------------------------------------------------------------------
// ZuSock

ZuSock::ZuSock() = default;

ZuSock::~ZuSock() {
    flushPacketLog();
    for (HeldTail& tail : held) {
        if (tail.bytes) {
            zeroBytes(tail.bytes, tail.capacity);
        }
        zuFree(tail.bytes);
        zuFree(tail.shown);
    }
    zuFree(foundFlags);
    zuFree(logBuffer);
}

void ZuSock::setReadTimeout(std::int32_t seconds, std::int32_t microseconds) {
    readTimeout.seconds = seconds > MaxReadTimeoutSeconds ? MaxReadTimeoutSeconds : (seconds < 0 ? 0 : seconds);
    readTimeout.microseconds = microseconds < 0 ? 0 : microseconds;
}

void ZuSock::setPacketLogging(std::uint32_t flags) {
    if (!(flags & 0xFFFF)) {
        flushPacketLog();
    }
    packetLogFlags = flags;
    if (!packetLoggingEnabled() || tracing) {
        packetLogFile.close();
        return;
    }
    if (packetLogFile) {
        return;
    }
    // Exclusive creation both finds the first free number and keeps a name planted by
    // someone else (a link to another file) from receiving the log.
    char name[32];
    for (unsigned n = 0; n < 100000; ++n) {
        std::snprintf(name, sizeof name, "%u.out", n);
        int fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            packetLogFile = ZuDescriptor(fd);
            return;
        }
        if (errno != EEXIST) {
            return;
        }
    }
}

void ZuSock::markNextSendSecret(std::size_t offset, std::size_t length) {
    if (!length) {
        return;
    }
    if (secretCount == MaxSecretRanges) {
        // Out of room: rather hide too much than show a secret.
        if (offset < secretOverflowFrom) {
            secretOverflowFrom = offset;
        }
        return;
    }
    secrets[secretCount++] = SecretRange{offset, length};
}

bool ZuSock::isSecret(std::size_t offset) const {
    if (offset >= secretOverflowFrom) {
        return true;
    }
    for (std::size_t i = 0; i < secretCount; ++i) {
        if (offset >= secrets[i].offset && offset - secrets[i].offset < secrets[i].length) {
            return true;
        }
    }
    return false;
}

int ZuSock::reserveLog(std::size_t bytes) {
    if (bytes <= logCapacity) {
        return 0;
    }
    void* grown = zuRealloc(logBuffer, bytes);
    if (!grown) {
        return 1;
    }
    logBuffer = static_cast<char*>(grown);
    logCapacity = bytes;
    return 0;
}

void ZuSock::emitLog(const char* text, std::size_t length) {
    if (tracing) {
        tracing->writePacketLog(text, length);
        return;
    }
    if (!packetLogFile) {
        return;
    }
    while (length) {
        ssize_t n = ::write(packetLogFile.get(), text, length);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        text += n;
        length -= std::size_t(n);
    }
}

int ZuSock::reserveHeld(HeldTail& tail, std::size_t n) {
    if (n <= tail.capacity) {
        return 0;
    }
    auto* bytes = static_cast<unsigned char*>(zuMalloc(n));
    auto* shown = bytes ? static_cast<unsigned char*>(zuMalloc(n)) : nullptr;
    if (!shown) {
        zuFree(bytes);
        return 1;
    }
    // Not realloc: the held bytes may begin a secret, so the old block is wiped first.
    if (tail.bytes) {
        copyBytes(bytes, tail.bytes, tail.count);
        copyBytes(shown, tail.shown, tail.count);
        zeroBytes(tail.bytes, tail.capacity);
    }
    zuFree(tail.bytes);
    zuFree(tail.shown);
    tail.bytes = bytes;
    tail.shown = shown;
    tail.capacity = n;
    return 0;
}

void ZuSock::dropHeld(HeldTail& tail) {
    if (tail.count) {
        zeroBytes(tail.bytes, tail.count);
    }
    tail.count = 0;
}

void ZuSock::loseStream(HeldTail& tail, const char* header, std::size_t length) {
    // Without its context the stream cannot tell the rest of a secret from other bytes.
    dropHeld(tail);
    tail.lost = true;
    emitLog(header, length);
}

char* ZuSock::formatHeld(char* out, int kind, std::size_t count) {
    HeldTail& tail = held[kind == RecordSend ? 0 : 1];
    std::size_t shown = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (tail.shown[i] != ShowOmitted) {
            tail.bytes[shown] = tail.bytes[i];
            tail.shown[shown] = tail.shown[i];
            ++shown;
        }
    }
    if (!shown) {
        return out;
    }
    out = appendNote(out,
                     kind == RecordSend ? "Held back from the sends before: %zu bytes\r\n"
                                        : "Held back from the reads before: %zu bytes\r\n",
                     shown);
    out = formatDump(out, tail.bytes, shown, [&](std::size_t i) { return tail.shown[i]; });
    *out++ = '\r';
    *out++ = '\n';
    return out;
}

void ZuSock::flushPacketLog() {
    for (int kind : {int(RecordSend), int(RecordReceive)}) {
        HeldTail& tail = held[kind == RecordSend ? 0 : 1];
        tail.lost = false;
        if (!tail.count) {
            continue;
        }
        if ((tracing || packetLogFile) && !reserveLog(NoteRoom + dumpSize(tail.count) + 2)) {
            char* out = formatHeld(logBuffer, kind, tail.count);
            if (out != logBuffer) {
                emitLog(logBuffer, std::size_t(out - logBuffer));
            }
        }
        dropHeld(tail);
    }
}

void ZuSock::writePacketLog(const void* data, int length, int kind, std::uint64_t cycles, int second) {
    if (!packetLoggingEnabled() || (!tracing && !packetLogFile)) {
        return;
    }
    char header[256];
    int headerLength;
    bool withCycles = packetLogOptions & LogCycleCount;
    if (kind == RecordSend) {
        headerLength = withCycles
                           ? std::snprintf(header, sizeof header, "Sending %d bytes [%" PRIu64 "]\r\n", length, cycles)
                           : std::snprintf(header, sizeof header, "Sending %d bytes\r\n", length);
    } else if (kind == RecordReceive) {
        headerLength =
            withCycles ? std::snprintf(header, sizeof header, "Reading %d bytes (requested %d) [%" PRIu64 "]\r\n",
                                       length, second, cycles)
                       : std::snprintf(header, sizeof header, "Reading %d bytes (requested %d)\r\n", length, second);
    } else if (kind >= RecordRcvBufChanged && kind <= RecordSndBufDesired) {
        const char* format = noteFormats[kind - RecordRcvBufChanged];
        headerLength = std::snprintf(header, sizeof header, format, length, second);
    } else {
        return;
    }
    if (headerLength < 0) {
        return;
    }
    std::size_t used = std::size_t(headerLength) < sizeof header ? std::size_t(headerLength) : sizeof header - 1;

    bool traffic = kind == RecordSend || kind == RecordReceive;
    bool whole = length >= 0 && (data || length == 0);
    bool dump = traffic && !(packetLogFlags & 0x2) && !logWithoutDump &&
                !(kind == RecordReceive && (packetLogOptions & LogNoReceiveDump)) &&
                !(kind == RecordSend && (packetLogOptions & LogNoSendDump)) && whole;
    std::size_t n = length > 0 ? std::size_t(length) : 0;
    const auto* payload = static_cast<const unsigned char*>(data);

    // Each direction is one stream for the secrets the sink knows: a secret cut by a packet
    // boundary must be found in both packets, and the first one's dump is written before the
    // second arrives. So the bytes at the end that could begin a secret are held back until
    // what follows decides them. Records that are not dumped still carry the stream on (their
    // bytes held only as context), so that switching a dump option never shows the rest of a
    // secret; bytes that are never dumped (the plain text of an encrypted channel) need none.
    HeldTail* tail = traffic && tracing && !logWithoutDump && whole ? &held[kind == RecordSend ? 0 : 1] : nullptr;
    std::size_t k = tail ? tail->count : 0;
    std::size_t open = 0;
    const unsigned char* found = nullptr;
    if (tail && tail->lost) {
        emitLog(header, used);
        return;
    }
    if (tail) {
        bool failed = false;
        // The flags are made only when a secret is there: a packet without one is neither
        // copied nor flagged.
        if (tracing->findSecrets(tail->bytes, k, payload, n, nullptr, &open)) {
            if (k + n > foundCapacity) {
                auto* grown = static_cast<unsigned char*>(zuRealloc(foundFlags, k + n));
                if (grown) {
                    foundFlags = grown;
                    foundCapacity = k + n;
                }
            }
            failed = k + n > foundCapacity;
            if (!failed) {
                zeroBytes(foundFlags, k + n);
                tracing->findSecrets(tail->bytes, k, payload, n, foundFlags, &open);
                found = foundFlags;
            }
        }
        if (open > k + n) {
            open = k + n;
        }
        if (failed || reserveHeld(*tail, open)) {
            loseStream(*tail, header, used);
            return;
        }
        for (std::size_t i = 0; found && i < k; ++i) {
            if (found[i] && tail->shown[i] == ShowRaw) {
                tail->shown[i] = ShowMasked;
            }
        }
    }
    // The run is the held bytes and then the packet; all but its open end is decided now.
    std::size_t release = k + n - open;
    std::size_t fromHeld = release < k ? release : k;
    std::size_t ownShown = release - fromHeld;

    std::size_t total = used;
    if (fromHeld) {
        total += NoteRoom + dumpSize(fromHeld) + 2;
    }
    if (dump) {
        total += dumpSize(ownShown) + NoteRoom + 2;
    }
    if (reserveLog(total)) {
        if (tail) {
            loseStream(*tail, header, used);
        } else {
            emitLog(header, used);
        }
        return;
    }
    bool marking = kind == RecordSend && (secretCount || secretOverflowFrom != SIZE_MAX);
    auto show = [&](std::size_t i) -> unsigned char {
        if (marking && isSecret(i)) {
            return ShowHidden;
        }
        return found && found[k + i] ? ShowMasked : ShowRaw;
    };
    char* out = logBuffer;
    if (fromHeld) {
        out = formatHeld(out, kind, fromHeld);
    }
    copyBytes(out, header, used);
    out += used;
    if (dump) {
        out = formatDump(out, payload, ownShown, show);
        if (ownShown < n) {
            out = appendNote(out, "Last %zu bytes held back\r\n", n - ownShown);
        }
        *out++ = '\r';
        *out++ = '\n';
    }
    if (tail) {
        // What stays held moves to the front (downwards, so an ascending copy is safe), then
        // the packet's open end joins it.
        std::size_t stay = k - fromHeld;
        for (std::size_t i = 0; i < stay; ++i) {
            tail->bytes[i] = tail->bytes[fromHeld + i];
            tail->shown[i] = tail->shown[fromHeld + i];
        }
        for (std::size_t i = ownShown; i < n; ++i) {
            std::size_t at = stay + i - ownShown;
            tail->bytes[at] = payload[i];
            tail->shown[at] = dump ? show(i) : ShowOmitted;
        }
        if (k > open) {
            zeroBytes(tail->bytes + open, k - open);
        }
        tail->count = open;
    }
    emitLog(logBuffer, std::size_t(out - logBuffer));
}

// ---------------------------------------------------------------------------------------
// ZuTCPIP

ZuTCPIP::ZuTCPIP() { transportKind = KindTCPIP; }

ZuTCPIP::~ZuTCPIP() = default;

void ZuTCPIP::forgetSocket() {
    // The streams end with the connection: what their dumps hold back is decided.
    flushPacketLog();
    socketFd.close();
    connected = false;
    timedOut = false;
}

void ZuTCPIP::postSocketError(int code, int systemError) {
    if (!reportErrors) {
        return;
    }
    switch (code) {
    case Failure:
        post(MsgSocketCall, ZuSqlStateIndex::S08S01, true, systemError);
        break;
    case TimedOut:
        post(MsgTimeout, ZuSqlStateIndex::S08S01, false, 0);
        break;
    case ConnectionLost:
        post(MsgConnectionLost, ZuSqlStateIndex::S08S01, false, 0);
        break;
    case NotCompleted:
        post(MsgSocketState, ZuSqlStateIndex::S08S01, false, 0);
        break;
    default:
        break;
    }
}

int ZuTCPIP::prepareConnect(std::uint16_t& port, const char16_t* hostW, const char* hostA, const char16_t* portText,
                            char* hostOut, std::size_t hostSize) {
    if ((port == 0 && !portText) || (!hostW && !hostA)) {
        if (reportErrors) {
            postConnect(MsgHostOrPortMissing);
        }
        return Failure;
    }
    const char* host = hostA;
    if (hostW) {
        UErrorCode status = U_ZERO_ERROR;
        int32_t length = 0;
        u_strToUTF8(hostOut, int32_t(hostSize), &length, reinterpret_cast<const UChar*>(hostW), -1, &status);
        if (U_FAILURE(status) || std::size_t(length) >= hostSize) {
            if (reportErrors) {
                postConnect(MsgHostUnreachable);
            }
            return Failure;
        }
        host = hostOut;
    }
    while (*host == ' ' || *host == '\t') {
        ++host;
    }
    std::size_t n = strLen(host);
    if (n == 0 || n >= hostSize) {
        if (reportErrors) {
            postConnect(MsgHostUnreachable);
        }
        return Failure;
    }
    if (host != hostOut) {
        std::memmove(hostOut, host, n + 1);
    }
    if (portText) {
        const char16_t* at = portText;
        while (*at && *at != u'@') {
            ++at;
        }
        if (*at == u'@') {
            std::uint32_t value = 0;
            for (const char16_t* p = portText; p < at && *p >= u'0' && *p <= u'9'; ++p) {
                value = value * 10 + std::uint32_t(*p - u'0');
                if (value > 0xFFFF) {
                    // A number that does not fit would otherwise wrap to some other port.
                    if (reportErrors) {
                        postConnect(MsgHostOrPortMissing);
                    }
                    return Failure;
                }
            }
            port = std::uint16_t(value);
        }
    }
    return Success;
}

int ZuTCPIP::connect(std::uint16_t port, const char16_t* hostW, const char* hostA, const char16_t* portText,
                     const ZuSockTimeout* timeout) {
    char host[1025];
    if (prepareConnect(port, hostW, hostA, portText, host, sizeof host)) {
        return Failure;
    }
    if (connectToHost(host, port, timeout)) {
        return Failure;
    }
    connected = true;
    return Success;
}

ZuDescriptor ZuTCPIP::openConfigured(int family, int type, int protocol) {
    ZuDescriptor fd(::socket(family, type | SOCK_CLOEXEC, protocol));
    if (!fd) {
        return fd;
    }
    if (lingerMode != LingerSystem) {
        linger value{lingerMode == LingerOff ? 0 : 1, lingerMode == LingerThreeSeconds ? 3 : 0};
        setsockopt(fd.get(), SOL_SOCKET, SO_LINGER, &value, sizeof value);
    }
    int on = keepAlive ? 1 : 0;
    setsockopt(fd.get(), SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    on = 1;
    setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    applyBufferSize(fd.get(), SO_RCVBUF, receiveBufferSize, effectiveReceiveBufferSize);
    applyBufferSize(fd.get(), SO_SNDBUF, sendBufferSize, effectiveSendBufferSize);
    return fd;
}

void ZuTCPIP::applyBufferSize(int fd, int option, std::int32_t requested, std::int32_t& effective) {
    int base = option == SO_RCVBUF ? RecordRcvBufChanged : RecordSndBufChanged;
    int current = 0;
    socklen_t size = sizeof current;
    if (requested > 0) {
        if (getsockopt(fd, SOL_SOCKET, option, &current, &size) == 0 && current < requested) {
            int value = requested;
            bool changed = setsockopt(fd, SOL_SOCKET, option, &value, sizeof value) == 0;
            writePacketLog(nullptr, current, changed ? base : base + 1, 0, requested);
        }
        size = sizeof current;
        if (getsockopt(fd, SOL_SOCKET, option, &current, &size) != 0) {
            current = 0;
        }
        effective = current;
        return;
    }
    size = sizeof current;
    if (getsockopt(fd, SOL_SOCKET, option, &current, &size) != 0) {
        current = 0;
    }
    effective = current;
    writePacketLog(nullptr, current, base + 2, 0, 0);
}

namespace {
struct AddressList {
    ~AddressList() {
        if (first) {
            freeaddrinfo(first);
        }
    }
    addrinfo* first = nullptr;
};

// A refused connect also reports writable: only SO_ERROR tells success.
bool connectSucceeded(int fd) {
    int error = 0;
    socklen_t size = sizeof error;
    return getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
}
} // namespace

int ZuTCPIP::connectToHost(const char* host, std::uint16_t port, const ZuSockTimeout* timeout) {
    forgetSocket();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    AddressList found;
    int rc = getaddrinfo(host, nullptr, &hints, &found.first);
    if (rc != 0 || !found.first) {
        if (reportErrors) {
            int code = rc == EAI_SYSTEM ? errno : rc;
            postConnectCode(MsgSocketCall, code);
            // The resolver's own words and the name it was given say more than the number.
            char text[1200];
            std::snprintf(text, sizeof text, " The host name %s could not be resolved: %s.", host,
                          rc == EAI_SYSTEM ? std::strerror(code) : gai_strerror(rc));
            appendTextToCurrentErrorA(text);
        }
        return Failure;
    }

    ZuDescriptor pending[MaxPendingConnects];
    std::size_t pendingCount = 0;
    ZuDescriptor chosen;
    for (addrinfo* a = found.first; a && !chosen; a = a->ai_next) {
        if (a->ai_family != AF_INET && a->ai_family != AF_INET6) {
            continue;
        }
        if (timeout && pendingCount == MaxPendingConnects) {
            break;
        }
        sockaddr_storage address{};
        copyBytes(&address, a->ai_addr, a->ai_addrlen);
        if (a->ai_family == AF_INET) {
            reinterpret_cast<sockaddr_in*>(&address)->sin_port = htons(port);
        } else {
            reinterpret_cast<sockaddr_in6*>(&address)->sin6_port = htons(port);
        }
        ZuDescriptor fd = openConfigured(a->ai_family, a->ai_socktype, 0);
        if (!fd) {
            continue;
        }
        if (timeout) {
            int flags = fcntl(fd.get(), F_GETFL);
            if (flags < 0 || fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK) < 0) {
                continue;
            }
            int r = ::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), a->ai_addrlen);
            if (r != 0 && errno != EINPROGRESS && errno != EINTR) {
                continue;
            }
            pending[pendingCount++] = std::move(fd);
        } else {
            int r = ::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), a->ai_addrlen);
            if (r != 0 && errno == EINTR) {
                // The connect goes on in the background; wait for its outcome.
                r = zuWaitDescriptor(fd.get(), POLLOUT, nullptr) == Success && connectSucceeded(fd.get()) ? 0 : -1;
            }
            if (r == 0) {
                chosen = std::move(fd);
            }
        }
    }

    if (timeout && pendingCount) {
        // The request's own time-out bounds the wait; the read time-out stands in when the
        // request is zero, and both zero wait without limit.
        ZuSockTimeout limit = timeout->isZero() ? readTimeout : *timeout;
        ZuDeadline deadline = limit.isZero() ? ZuNoDeadline : zuDeadlineAfter(limit);
        while (pendingCount && !chosen) {
            pollfd entries[MaxPendingConnects];
            for (std::size_t i = 0; i < pendingCount; ++i) {
                entries[i] = pollfd{pending[i].get(), POLLOUT, 0};
            }
            timespec left{};
            if (deadline != ZuNoDeadline) {
                std::int64_t rest = deadline - zuNow();
                if (rest <= 0) {
                    break;
                }
                left = toTimespec(rest);
            }
            int r = ppoll(entries, nfds_t(pendingCount), deadline != ZuNoDeadline ? &left : nullptr, nullptr);
            if (r < 0 && errno == EINTR) {
                continue;
            }
            if (r <= 0) {
                break;
            }
            // Of the sockets that succeeded in this round the last in address order is kept;
            // the sockets that failed are closed as they leave the set.
            std::size_t keep = 0;
            for (std::size_t i = 0; i < pendingCount; ++i) {
                if (entries[i].revents) {
                    ZuDescriptor done = std::move(pending[i]);
                    if (connectSucceeded(done.get())) {
                        chosen = std::move(done);
                    }
                    continue;
                }
                if (keep != i) {
                    pending[keep] = std::move(pending[i]);
                }
                ++keep;
            }
            pendingCount = keep;
        }
        if (chosen) {
            int flags = fcntl(chosen.get(), F_GETFL);
            if (flags < 0 || fcntl(chosen.get(), F_SETFL, flags & ~O_NONBLOCK) < 0) {
                int error = errno;
                if (reportErrors) {
                    postConnectCode(MsgSocketCall, error);
                }
                return Failure;
            }
        }
    }
    if (!chosen) {
        if (reportErrors) {
            postConnect(MsgHostUnreachable);
        }
        return Failure;
    }
    socketFd = std::move(chosen);
    copyBytes(tag, "PORT", 4);
    sockaddr_storage local{};
    socklen_t size = sizeof local;
    localPort = -1;
    if (getsockname(socketFd.get(), reinterpret_cast<sockaddr*>(&local), &size) == 0) {
        localPort = local.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&local)->sin6_port)
                                                : ntohs(reinterpret_cast<sockaddr_in*>(&local)->sin_port);
    }
    return Success;
}

int ZuTCPIP::close() {
    int result = Success;
    if (socketFd.close() != 0 && errno != EINTR) {
        if (reportErrors) {
            post(MsgSocketCall, ZuSqlStateIndex::S08S01, true, errno);
        }
        result = Failure;
    }
    forgetSocket();
    return result;
}

int ZuTCPIP::abort() {
    forgetSocket();
    return Success;
}

int ZuTCPIP::pollReadable() {
    if (!socketFd) {
        postSocketError(ConnectionLost, 0);
        return ConnectionLost;
    }
    int r = zuWaitDescriptor(socketFd.get(), POLLIN | POLLPRI, &pollTimeout);
    if (r == Success || r == NothingToRead) {
        return r;
    }
    postSocketError(ConnectionLost, 0);
    return ConnectionLost;
}

ZuDeadline ZuTCPIP::sendDeadline() const { return readTimeout.isZero() ? ZuNoDeadline : zuDeadlineAfter(readTimeout); }

long ZuTCPIP::sendSome(const void* bytes, std::size_t length, int flags, ZuDeadline deadline, int& error) {
    error = 0;
    for (;;) {
        // Without waiting in the system call, so that a peer that stopped reading cannot
        // hold the caller past its deadline.
        ssize_t n = ::send(socketFd.get(), bytes, length, flags | MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) {
            return long(n);
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            error = errno;
            return Failure;
        }
        int r = zuWaitDescriptorUntil(socketFd.get(), POLLOUT, deadline);
        if (r == NothingToRead) {
            return TimedOut;
        }
        if (r != Success) {
            error = errno;
            return Failure;
        }
    }
}

int ZuTCPIP::send(const void* buffer, std::size_t length, bool oob) {
    if (!socketFd) {
        clearSecretMarks();
        connected = false;
        postSocketError(ConnectionLost, 0);
        return ConnectionLost;
    }
    int flags = (oob || outOfBand) ? MSG_OOB : 0;
    std::uint64_t before = (packetLogOptions & LogCycleCount) ? cycleCounter() : 0;
    const char* p = static_cast<const char*>(buffer);
    std::size_t left = length;
    int error = 0;
    bool stalled = false;
    // A stream send may take part of the buffer; the rest goes out in further calls so
    // that a success always means every byte was handed to the system. The read time-out
    // bounds each wait for room: a peer that takes nothing for that long is taken as gone.
    while (left) {
        long n = sendSome(p, left, flags, sendDeadline(), error);
        if (n == TimedOut) {
            stalled = true;
            break;
        }
        if (n < 0) {
            break;
        }
        p += n;
        left -= std::size_t(n);
    }
    if (packetLoggingEnabled()) {
        std::uint64_t cycles = (packetLogOptions & LogCycleCount) ? cycleCounter() - before : 0;
        writePacketLog(buffer, int(length), RecordSend, cycles, 0);
    }
    clearSecretMarks();
    if (!left) {
        return Success;
    }
    if (stalled || isLostConnection(error)) {
        connected = false;
        postSocketError(ConnectionLost, error);
        return ConnectionLost;
    }
    postSocketError(Failure, error);
    return Failure;
}

int ZuTCPIP::receive(void* buffer, std::size_t maximum, std::size_t* received, bool poll) {
    if (received) {
        *received = 0;
    }
    if (!socketFd) {
        connected = false;
        postSocketError(ConnectionLost, 0);
        return ConnectionLost;
    }
    if (maxReadSize && maximum > maxReadSize) {
        maximum = maxReadSize;
    }
    if (poll || !readTimeout.isZero()) {
        int r = zuWaitDescriptor(socketFd.get(), POLLIN | POLLPRI, poll ? &pollTimeout : &readTimeout);
        if (r == NothingToRead) {
            if (poll) {
                timedOut = true;
                return NothingToRead;
            }
            return TimedOut;
        }
        if (r != Success) {
            postSocketError(ConnectionLost, errno);
            return ConnectionLost;
        }
    }
    std::uint64_t before = (packetLogOptions & LogCycleCount) ? cycleCounter() : 0;
    ssize_t n;
    do {
        n = ::recv(socketFd.get(), buffer, maximum, 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        int error = errno;
        if (isLostConnection(error)) {
            connected = false;
            postSocketError(ConnectionLost, error);
            return ConnectionLost;
        }
        postSocketError(Failure, error);
        return Failure;
    }
    if (n == 0 && maximum != 0) {
        connected = false;
        postSocketError(ConnectionLost, 0);
        return ConnectionLost;
    }
    if (received) {
        *received = std::size_t(n);
    }
    if (packetLoggingEnabled()) {
        std::uint64_t cycles = (packetLogOptions & LogCycleCount) ? cycleCounter() - before : 0;
        writePacketLog(buffer, int(n), RecordReceive, cycles, int(maximum));
    }
    return Success;
}

void ZuTracingPacketLog::writePacketLog(const char* text, std::size_t length) { trace->write(text, length); }

std::size_t ZuTracingPacketLog::findSecrets(const unsigned char* head, std::size_t headCount,
                                            const unsigned char* block, std::size_t count, unsigned char* masked,
                                            std::size_t* open) {
    return trace->findSecrets(head, headCount, block, count, masked, open);
}
