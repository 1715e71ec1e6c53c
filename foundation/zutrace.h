// Trace sinks: where the packet log and the connection's notes go.
//
// A tracer takes blocks of bytes and keeps them in one of three ways: rotating numbered
// files (mode 0, ZuFileTracing), a memory buffer written to such files whenever it fills
// (mode 1, ZuMemFileTracing), or a memory buffer reused from its start (mode 2,
// ZuMemoryTracing). createTracing picks the class from ODBCTraceMode; the owner then calls
// init with the same options. Every tracer does its work under its own lock, so one tracer
// may be shared by the sockets of a connection.
//
// Writing: ZuTracing::write (bytes, count) is the entry point for everyone, the sockets'
// packet log included; a block is kept whole (never split across two files). Text notes go
// through writeText. Both mask the registered secrets first (see addSecret): a secret never
// reaches a trace file or buffer in the clear, even when it arrives split over several
// writes. For that the end of a block that could be the start of a secret is held back
// until the next write, a flush or a close shows what it is; flush, close and a new init
// pass on what is held. A packet log that formats bytes (hex dumps) must find the secrets
// in the raw bytes before formatting them, since the formatted text no longer contains the
// secret's bytes; findSecrets lets it keep its own streams and held-back tails for that.
#pragma once

#include "zulock.h"
#include "zuobject.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

// One option as read from the options text: a view of its value, null when absent.
struct ZuTraceOption {
    const char* value = nullptr;
    std::size_t length = 0;
    bool present() const { return value != nullptr; }
};

// The tracing options, already read: ODBCTraceMode, TraceFile, ODBCTraceMaxNumFiles,
// ODBCTraceMaxFileSize (KB), ODBCTraceMemBuffSize (KB), ODBCTraceFlush. The views point
// into the caller's text, which must outlive the call that takes them.
struct ZuTraceOptions {
    ZuTraceOption mode;
    ZuTraceOption traceFile;
    ZuTraceOption maxNumFiles;
    ZuTraceOption maxFileSize;
    ZuTraceOption memBuffSize;
    ZuTraceOption flush;
};

class ZuValueParser;

// Reads the options from an attribute string ("key=value;...", keys without regard to case,
// braced values kept whole, a repeated key keeping its first value). The views point into
// the reader, which must outlive their use. 0, or 1 after a syntax diagnostic.
class ZuTraceOptionReader {
public:
    ZuTraceOptionReader() = default;
    ~ZuTraceOptionReader();
    ZuTraceOptionReader(const ZuTraceOptionReader&) = delete;
    ZuTraceOptionReader& operator=(const ZuTraceOptionReader&) = delete;
    int read(const char* text, ZuTraceOptions* options);

private:
    ZuValueParser* parser = nullptr;
};
int readTraceOptions(const char* text, ZuTraceOptions* options, ZuTraceOptionReader& reader);

enum : std::uint16_t { ZuMsgTraceModeInvalid = 2811, ZuMsgTraceFileError = 30041 };

class ZuSecretMatcher;

class ZuTracing : public ZuObject {
public:
    ZuTracing() = default;
    ~ZuTracing() override;

    // init, close and flush of every tracer start with releaseHeldTail.
    virtual int init(const ZuTraceOptions& options) = 0;
    // Bytes already masked; tracers call each other through it.
    virtual int writeRaw(const void* bytes, std::size_t count) = 0;
    virtual int close() = 0;
    virtual int flush() = 0;

    int init(const char* options);
    // Masks the registered secrets in the block, then keeps it; the end of the block that
    // could be the start of a secret waits for the next write.
    int write(const void* bytes, std::size_t count);
    int writeText(const char* text);

    // Registers a secret whose bytes must never be traced (a password, a token, a protected
    // value of the connection string). addSecretW registers its UTF-8 and UTF-16LE forms,
    // the two forms it can travel in. Every byte of every occurrence is replaced by a '*', so
    // block lengths and dump layouts stay as they were. However many are registered, all
    // are kept, and one pass over a block finds them all. The copies are wiped when freed.
    int addSecret(const void* bytes, std::size_t count);
    int addSecretW(const char16_t* text, std::size_t length);
    void clearSecrets();
    // Masks the secrets in place; returns how many occurrences were found.
    std::size_t maskSecrets(unsigned char* bytes, std::size_t count) const;
    bool hasSecretIn(const unsigned char* bytes, std::size_t count) const;
    // For a stream whose blocks are formatted elsewhere: scans head (what the caller held
    // back of the stream so far) and then block as one run. With masked (headCount + count
    // flags), sets a non-zero flag for every byte of every occurrence and leaves the other
    // flags alone. Returns the number of occurrences; open receives how many bytes at the end
    // of the run could still begin one, which the caller holds back until what follows shows
    // what they are. Nothing is held in the tracer.
    std::size_t findSecrets(const unsigned char* head, std::size_t headCount, const unsigned char* block,
                            std::size_t count, unsigned char* masked, std::size_t* open) const;

protected:
    // Passes on the held-back tail as it is known now (masked where it holds a complete
    // secret). Takes the lock.
    int releaseHeldTail();

    ZuCriticalSection lock;

private:
    // Under both locks: links the secrets after additions and brings the held tail up to
    // date when they changed.
    void rescanHeldTail();
    int reserveHeld(std::size_t n);

    // The registered secrets; made by the first addSecret, under secretLock.
    ZuSecretMatcher* secrets = nullptr;
    ZuCriticalSection secretLock;
    // The held-back tail, under lock (and secretLock, which is taken after it): its bytes as
    // written, a flag per byte already known to be masked, where the matcher stood after it,
    // and the matcher generation that position belongs to.
    unsigned char* heldBytes = nullptr;
    unsigned char* heldMasked = nullptr;
    std::size_t heldCount = 0;
    std::size_t heldCapacity = 0;
    std::uint32_t heldState = 0;
    std::uint64_t heldGeneration = 0;
};

// Null when the mode is missing or not 0, 1 or 2 (message 2811), or the options cannot be
// read. The tracer is only constructed.
ZuTracing* createTracing(const ZuTraceOptions& options);
ZuTracing* createTracing(const char* options);

class ZuFileTracing : public ZuTracing {
public:
    ZuFileTracing() = default;
    ~ZuFileTracing() override;

    int init(const ZuTraceOptions& options) override;
    int writeRaw(const void* bytes, std::size_t count) override;
    // Flushes and closes the file and frees the name.
    int close() override;
    // Flushes when the flush mode is 1.
    int flush() override;

    using ZuTracing::init;

    // The name of the current file; null when closed.
    const char* currentFileName() const { return fileName; }

    char* fileName = nullptr;
    std::size_t counterPosition = 0;
    std::uint32_t maxFiles = 10;
    std::uint32_t maxFileSize = 10240u * 1024u;
    std::uint64_t bytesWritten = 0;
    std::uint32_t counterWidth = 2;
    std::uint32_t counter = 0;
    std::FILE* file = nullptr;
    std::uint32_t flushMode = 0;

private:
    int openNextFile();
    int closeFileLocked();
};

class ZuMemoryTracing : public ZuTracing {
public:
    ZuMemoryTracing() = default;
    ~ZuMemoryTracing() override;

    int init(const ZuTraceOptions& options) override;
    int writeRaw(const void* bytes, std::size_t count) override;
    int close() override;
    int flush() override;

    using ZuTracing::init;

    unsigned char* buffer = nullptr;
    std::size_t size = 0;
    std::size_t fill = 0;
};

class ZuMemFileTracing : public ZuTracing {
public:
    ZuMemFileTracing() = default;
    ~ZuMemFileTracing() override;

    // The file tracer always gets flush mode 1: each buffer-full is flushed as it is written.
    int init(const ZuTraceOptions& options) override;
    int writeRaw(const void* bytes, std::size_t count) override;
    // Writes the buffer to the files and closes both tracers.
    int close() override;
    int flush() override;

    using ZuTracing::init;

    ZuMemoryTracing* memory = nullptr;
    ZuFileTracing* files = nullptr;

private:
    int closeLocked();
};
