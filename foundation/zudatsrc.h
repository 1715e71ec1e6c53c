// Data sinks and sources: how long values travel through the framework as byte streams.
//
// A sink collects a value as it arrives, a source hands it out again in pieces. Each comes
// in three kinds: one memory block (1), a chain of equal memory chunks (2), and a memory
// buffer that spills to a temporary file once the value outgrows it (3); kinds above 3 are
// a driver's own. A value collected in a sink is moved (or, for kind 3, lent) to a source
// of the same kind with the source's take operations; which sink feeds which source is the
// owner's business. None of these objects locks: each belongs to one statement or
// connection. Every operation returns 0 or 1 after posting.
#pragma once

#include "zuarray.h"
#include "zufile.h"
#include "zuobject.h"

#include <cstddef>
#include <cstdint>

enum : std::uint32_t { ZuDataKindMemory = 1, ZuDataKindMultiMemory = 2, ZuDataKindTmpFile = 3 };

constexpr std::size_t ZuDefaultChunkSize = 1024 * 1024;
constexpr std::size_t ZuDefaultFileBufferSize = 64 * 1024;

class ZuDataSource : public ZuObject {
public:
    explicit ZuDataSource(std::uint32_t sourceKind) : kind(sourceKind) {}

    // Frees (or, when borrowed, forgets) the held data.
    virtual int release() = 0;
    // Back to the first byte; the value itself is kept.
    virtual int rewind() = 0;
    virtual int rewindAll() = 0;
    // Copies up to size bytes; more is 1 while bytes remain after them.
    virtual int read(void* buffer, std::size_t size, std::size_t* count, int* more) = 0;
    // The next piece in place, without a copy; length 0 and more 0 at the end.
    virtual int nextChunk(const void** chunk, std::size_t* length, int* more) = 0;
    // Done with the value; 0 lets the owner cache the source for reuse.
    virtual int close() = 0;

    std::uint32_t kind;
};

class ZuDataSink : public ZuObject {
public:
    explicit ZuDataSink(std::uint32_t sinkKind, bool keepFlag = false) : keep(keepFlag), kind(sinkKind) {}

    virtual int release() = 0;
    // Empty again, storage kept.
    virtual int reset() = 0;
    virtual int clear() = 0;
    // more is 1 while further bytes of the same value will follow.
    virtual int write(const void* bytes, std::size_t count, int more) = 0;
    // Room to write into directly; the caller reports what it wrote with commit.
    virtual int getBuffer(void** buffer, std::size_t* size, int* more) = 0;
    virtual int commit(std::size_t count, int more) = 0;
    // Done with the value; 0 lets the owner cache the sink for reuse.
    virtual int close() = 0;

    std::uint32_t state = 1;
    // A sink with keep set is never given back to a cache.
    bool keep;
    std::uint32_t kind;
};

class ZuMemorySink : public ZuDataSink {
public:
    // A null buffer with a capacity makes the sink allocate and own its buffer on first use.
    ZuMemorySink(void* buffer, std::size_t capacity, bool ownsBuffer);
    ~ZuMemorySink() override;

    int release() override;
    int reset() override;
    int clear() override { return reset(); }
    // What does not fit is dropped and full is set: the caller reports the truncation.
    int write(const void* bytes, std::size_t count, int more) override;
    int getBuffer(void** buffer, std::size_t* size, int* more) override;
    int commit(std::size_t count, int more) override;
    int close() override { return 0; }

    unsigned char* buffer;
    std::size_t capacity;
    std::size_t position = 0;
    bool ownsBuffer;
    bool full = false;
};

class ZuMultiMemorySink : public ZuDataSink {
public:
    explicit ZuMultiMemorySink(std::size_t chunkSize = ZuDefaultChunkSize);
    ~ZuMultiMemorySink() override;

    int release() override;
    int reset() override;
    int clear() override;
    int write(const void* bytes, std::size_t count, int more) override;
    // The free part of the current chunk, or a new chunk when it is full.
    int getBuffer(void** buffer, std::size_t* size, int* more) override;
    int commit(std::size_t count, int more) override;
    int close() override { return release(); }

    std::size_t chunkSize;
    std::uint32_t chunkIndex = 0;
    std::size_t chunkPosition = 0;
    std::uint64_t totalLength = 0;
    // Chunks kept by reset are used again before new ones are allocated.
    ZuArrayPVoid chunks;

private:
    // The chunk at chunkIndex, allocated when the array does not hold it yet.
    unsigned char* chunkForWriting();
};

class ZuTmpFileSink : public ZuDataSink {
public:
    explicit ZuTmpFileSink(std::size_t bufferSize = ZuDefaultFileBufferSize);
    ~ZuTmpFileSink() override;

    int release() override;
    int reset() override;
    int clear() override { return reset(); }
    int write(const void* bytes, std::size_t count, int more) override;
    int getBuffer(void** buffer, std::size_t* size, int* more) override;
    int commit(std::size_t count, int more) override;
    // Closes the file and empties it (by name); the name is kept for the next value.
    int close() override;

    bool inFile() const { return fileName[0] != 0 && totalWritten > bufferSize; }

    unsigned char* buffer = nullptr;
    std::size_t bufferSize;
    std::size_t fill = 0;
    std::uint64_t totalWritten = 0;
    // Bytes of this value already in the file; writes go to explicit offsets, so a reset in
    // the middle of a value can never leave old bytes in front of new ones.
    std::uint64_t fileOffset = 0;
    ZuFileHandle fileHandle = 0;
    char fileName[ZuMaxPath] = {};

private:
    int openFileForWriting();
    int flushBuffer();
    int finish();
};

class ZuMemorySource : public ZuDataSource {
public:
    ZuMemorySource(const void* data, std::size_t size, bool ownsData);
    ~ZuMemorySource() override;

    // Takes the sink's bytes; the sink's buffer moves over when the sink owned it.
    int takeFrom(ZuMemorySink& sink);

    int release() override;
    int rewind() override;
    int rewindAll() override { return rewind(); }
    int read(void* buffer, std::size_t size, std::size_t* count, int* more) override;
    int nextChunk(const void** chunk, std::size_t* length, int* more) override;
    int close() override { return 0; }

    const unsigned char* data;
    std::size_t size;
    bool ownsData;
    std::size_t position = 0;
};

class ZuMultiMemorySource : public ZuDataSource {
public:
    explicit ZuMultiMemorySource(std::size_t chunkSize = ZuDefaultChunkSize);
    ~ZuMultiMemorySource() override;

    // Moves the sink's chunks over; the sink is left empty.
    int takeFrom(ZuMultiMemorySink& sink);

    int release() override;
    // Only the cursor goes back: the value must survive being read again.
    int rewind() override;
    int rewindAll() override { return rewind(); }
    int read(void* buffer, std::size_t size, std::size_t* count, int* more) override;
    int nextChunk(const void** chunk, std::size_t* length, int* more) override;
    int close() override { return release(); }

    std::size_t chunkSize;
    std::uint32_t chunkCursor = 0;
    std::uint64_t position = 0;
    std::uint64_t totalLength = 0;
    ZuArrayPVoid chunks;
};

class ZuTmpFileSource : public ZuDataSource {
public:
    explicit ZuTmpFileSource(std::size_t bufferSize = ZuDefaultFileBufferSize);
    ~ZuTmpFileSource() override;

    // Moves the sink's buffer and file over: the source then deletes the file on release.
    int takeFrom(ZuTmpFileSink& sink);
    // Reads the sink's buffer and file in place; the sink keeps them (borrowed).
    int borrowFrom(ZuTmpFileSink& sink);

    int release() override;
    int rewind() override;
    int rewindAll() override;
    int read(void* buffer, std::size_t size, std::size_t* count, int* more) override;
    int nextChunk(const void** chunk, std::size_t* length, int* more) override;
    int close() override { return release(); }

    unsigned char* buffer = nullptr;
    std::size_t bufferSize;
    std::uint64_t totalLength = 0;
    std::uint64_t chunkCursor = 0;
    std::uint64_t position = 0;
    ZuFileHandle fileHandle = 0;
    char fileName[ZuMaxPath] = {};
    bool borrowed = false;

private:
    bool smallData() const { return totalLength <= bufferSize; }
    // Loads the buffer-full that starts at offset (a multiple of the buffer size).
    int loadBufferAt(std::uint64_t offset);
    // Offset of the buffer-full now in the buffer; all ones when none is.
    std::uint64_t loadedOffset = ZuCurrentOffset;
};
