#include "zudatsrc.h"

#include "zuerror.h"

#include <cerrno>
#include <cstring>

ZU_IDENT("zudatsrc.cpp", "1.1", "2026-12-27");

namespace {

void freeChunks(ZuArrayPVoid& chunks) {
    for (std::uint32_t i = 0; i < chunks.count; ++i) {
        zuFree(chunks.data[i]);
        chunks.data[i] = nullptr;
    }
    chunks.count = 0;
}

std::size_t smaller(std::uint64_t a, std::size_t b) { return a < b ? static_cast<std::size_t>(a) : b; }

// The one copy loop of the chained and the file-backed forms: count bytes from byte
// position on, cut where the equal pieces (chunks, buffer-fulls) of pieceSize meet.
// step(piece, offset, done, n) handles the n bytes at offset in piece number piece, bytes
// done to done + n of the walk; the first step that fails ends the walk with its result.
template <class Step> int walkPieces(std::uint64_t position, std::size_t count, std::size_t pieceSize, Step&& step) {
    std::size_t done = 0;
    while (done < count) {
        std::uint64_t piece = position / pieceSize;
        auto offset = static_cast<std::size_t>(position % pieceSize);
        std::size_t n = smaller(count - done, pieceSize - offset);
        if (int result = step(piece, offset, done, n)) {
            return result;
        }
        done += n;
        position += n;
    }
    return 0;
}

} // namespace

// ---- ZuMemorySink

ZuMemorySink::ZuMemorySink(void* memory, std::size_t size, bool owns)
    : ZuDataSink(ZuDataKindMemory), buffer(static_cast<unsigned char*>(memory)), capacity(size), ownsBuffer(owns) {}

ZuMemorySink::~ZuMemorySink() { release(); }

int ZuMemorySink::release() {
    if (ownsBuffer) {
        zuFree(buffer);
        buffer = nullptr;
    }
    position = 0;
    full = false;
    return 0;
}

int ZuMemorySink::reset() {
    position = 0;
    full = false;
    return 0;
}

int ZuMemorySink::write(const void* bytes, std::size_t count, int) {
    if (!buffer && ownsBuffer && capacity > 0) {
        buffer = static_cast<unsigned char*>(zuMalloc(capacity));
        if (!buffer) {
            return 1;
        }
    }
    std::size_t room = buffer ? capacity - position : 0;
    std::size_t n = count < room ? count : room;
    if (n > 0) {
        copyBytes(buffer + position, bytes, n);
        position += n;
    }
    if (n < count) {
        full = true;
    }
    return 0;
}

int ZuMemorySink::getBuffer(void** out, std::size_t* size, int* more) {
    if (!buffer && ownsBuffer && capacity > 0) {
        buffer = static_cast<unsigned char*>(zuMalloc(capacity));
        if (!buffer) {
            return 1;
        }
    }
    *out = buffer;
    *size = capacity;
    *more = 0;
    return 0;
}

int ZuMemorySink::commit(std::size_t count, int more) {
    position += count;
    if (position > capacity) {
        position = capacity;
    }
    full = more != 0;
    return 0;
}

// ---- ZuMultiMemorySink

// A size of 0 would never make progress; the smallest usable size stands in for it.
ZuMultiMemorySink::ZuMultiMemorySink(std::size_t size) : ZuDataSink(ZuDataKindMultiMemory), chunkSize(size ? size : 1) {
    chunks.growBy = 16;
}

ZuMultiMemorySink::~ZuMultiMemorySink() { release(); }

int ZuMultiMemorySink::release() {
    freeChunks(chunks);
    chunkIndex = 0;
    chunkPosition = 0;
    totalLength = 0;
    return 0;
}

int ZuMultiMemorySink::reset() {
    chunkIndex = 0;
    chunkPosition = 0;
    totalLength = 0;
    return 0;
}

int ZuMultiMemorySink::clear() {
    release();
    return reset();
}

unsigned char* ZuMultiMemorySink::chunkForWriting() {
    if (chunkIndex < chunks.count) {
        return static_cast<unsigned char*>(chunks.blockAt(chunkIndex));
    }
    void* chunk = zuMalloc(chunkSize);
    if (!chunk) {
        return nullptr;
    }
    if (chunks.appendBlock(chunk)) {
        zuFree(chunk);
        return nullptr;
    }
    return static_cast<unsigned char*>(chunk);
}

int ZuMultiMemorySink::write(const void* bytes, std::size_t count, int) {
    auto* from = static_cast<const unsigned char*>(bytes);
    // A full chunk stays current until the next byte arrives (getBuffer and commit count on
    // it), so the walk starts at the write position, not at the chunk cursor.
    std::uint64_t at = std::uint64_t{chunkIndex} * chunkSize + chunkPosition;
    return walkPieces(at, count, chunkSize,
                      [&](std::uint64_t piece, std::size_t offset, std::size_t done, std::size_t n) {
                          chunkIndex = static_cast<std::uint32_t>(piece);
                          chunkPosition = offset;
                          unsigned char* chunk = chunkForWriting();
                          if (!chunk) {
                              return 1;
                          }
                          copyBytes(chunk + offset, from + done, n);
                          chunkPosition += n;
                          totalLength += n;
                          return 0;
                      });
}

int ZuMultiMemorySink::getBuffer(void** buffer, std::size_t* size, int* more) {
    // Handing out the rest of a part-filled chunk keeps the chunks dense: a source finds
    // byte i in chunk i / chunk size.
    if (chunkPosition == chunkSize) {
        ++chunkIndex;
        chunkPosition = 0;
    }
    unsigned char* chunk = chunkForWriting();
    if (!chunk) {
        return 1;
    }
    *buffer = chunk + chunkPosition;
    *size = chunkSize - chunkPosition;
    *more = 1;
    return 0;
}

int ZuMultiMemorySink::commit(std::size_t count, int) {
    std::size_t room = chunkSize - chunkPosition;
    if (count > room) {
        count = room;
    }
    chunkPosition += count;
    totalLength += count;
    return 0;
}

// ---- ZuTmpFileSink

ZuTmpFileSink::ZuTmpFileSink(std::size_t size) : ZuDataSink(ZuDataKindTmpFile), bufferSize(size ? size : 1) {}

ZuTmpFileSink::~ZuTmpFileSink() { release(); }

int ZuTmpFileSink::release() {
    zuFree(buffer);
    buffer = nullptr;
    int result = closeFile(fileHandle);
    fileHandle = 0;
    if (fileName[0] && deleteFile(fileName)) {
        result = 1;
    }
    fileName[0] = 0;
    fill = 0;
    totalWritten = 0;
    fileOffset = 0;
    return result;
}

int ZuTmpFileSink::reset() {
    fill = 0;
    totalWritten = 0;
    fileOffset = 0;
    return 0;
}

int ZuTmpFileSink::openFileForWriting() {
    if (fileHandle) {
        return 0;
    }
    if (fileName[0]) {
        return openFile(fileName, ZuFileReadWrite, &fileHandle);
    }
    return openFile(fileName, ZuFileTemporary | ZuFileReadWrite, &fileHandle);
}

int ZuTmpFileSink::flushBuffer() {
    if (fill == 0) {
        return 0;
    }
    if (openFileForWriting() || writeFile(fileHandle, fileOffset, buffer, fill)) {
        return 1;
    }
    fileOffset += fill;
    fill = 0;
    return 0;
}

// The last bytes of a value: once a file was used the whole value is in the file, closed
// with its name kept so that a source can read it.
int ZuTmpFileSink::finish() {
    if (!fileHandle) {
        return 0;
    }
    if (totalWritten <= bufferSize) {
        // Only a buffer handed out full and committed empty ends here: the value is small
        // again, and a source looks for a small value in the buffer.
        std::size_t inFilePart = static_cast<std::size_t>(fileOffset);
        std::memmove(buffer + inFilePart, buffer, fill);
        std::size_t got = 0;
        if (readFile(fileHandle, 0, buffer, inFilePart, &got)) {
            return 1;
        }
        fill += inFilePart;
        fileOffset = 0;
    } else if (flushBuffer()) {
        return 1;
    }
    int result = closeFile(fileHandle);
    fileHandle = 0;
    return result;
}

int ZuTmpFileSink::write(const void* bytes, std::size_t count, int more) {
    if (!buffer) {
        buffer = static_cast<unsigned char*>(zuMalloc(bufferSize));
        if (!buffer) {
            return 1;
        }
    }
    auto* from = static_cast<const unsigned char*>(bytes);
    totalWritten += count;
    while (count > bufferSize - fill) {
        if (openFileForWriting()) {
            return 1;
        }
        if (fill > 0) {
            std::size_t n = bufferSize - fill;
            copyBytes(buffer + fill, from, n);
            fill = bufferSize;
            from += n;
            count -= n;
            if (flushBuffer()) {
                return 1;
            }
        } else {
            if (writeFile(fileHandle, fileOffset, from, bufferSize)) {
                return 1;
            }
            fileOffset += bufferSize;
            from += bufferSize;
            count -= bufferSize;
        }
    }
    if (fileHandle && !more && fill == 0) {
        if (count > 0 && writeFile(fileHandle, fileOffset, from, count)) {
            return 1;
        }
        fileOffset += count;
        int result = closeFile(fileHandle);
        fileHandle = 0;
        return result;
    }
    if (count > 0) {
        copyBytes(buffer + fill, from, count);
        fill += count;
    }
    return more ? 0 : finish();
}

int ZuTmpFileSink::getBuffer(void** out, std::size_t* size, int* more) {
    if (buffer && fill == bufferSize && flushBuffer()) {
        return 1;
    }
    if (!buffer) {
        buffer = static_cast<unsigned char*>(zuMalloc(bufferSize));
        if (!buffer) {
            return 1;
        }
    }
    *out = buffer + fill;
    *size = bufferSize - fill;
    *more = 1;
    return 0;
}

int ZuTmpFileSink::commit(std::size_t count, int more) {
    if (count > bufferSize - fill) {
        count = bufferSize - fill;
    }
    fill += count;
    totalWritten += count;
    return more ? 0 : finish();
}

int ZuTmpFileSink::close() {
    int result = closeFile(fileHandle);
    fileHandle = 0;
    if (fileName[0] && truncateFile(fileName, 0)) {
        result = 1;
    }
    fill = 0;
    totalWritten = 0;
    fileOffset = 0;
    return result;
}

// ---- ZuMemorySource

ZuMemorySource::ZuMemorySource(const void* bytes, std::size_t n, bool owns)
    : ZuDataSource(ZuDataKindMemory), data(static_cast<const unsigned char*>(bytes)), size(n), ownsData(owns) {}

ZuMemorySource::~ZuMemorySource() { release(); }

int ZuMemorySource::takeFrom(ZuMemorySink& sink) {
    release();
    data = sink.buffer;
    size = sink.position;
    ownsData = sink.ownsBuffer;
    position = 0;
    if (sink.ownsBuffer) {
        sink.buffer = nullptr;
        sink.position = 0;
    }
    return 0;
}

int ZuMemorySource::release() {
    if (ownsData) {
        zuFree(const_cast<unsigned char*>(data));
    }
    data = nullptr;
    size = 0;
    ownsData = false;
    position = 0;
    return 0;
}

int ZuMemorySource::rewind() {
    position = 0;
    return 0;
}

int ZuMemorySource::read(void* buffer, std::size_t n, std::size_t* count, int* more) {
    std::size_t rest = size - position;
    std::size_t take = n < rest ? n : rest;
    if (take > 0) {
        copyBytes(buffer, data + position, take);
    }
    position += take;
    *count = take;
    *more = position < size;
    return 0;
}

int ZuMemorySource::nextChunk(const void** chunk, std::size_t* length, int* more) {
    *chunk = data + position;
    *length = size - position;
    position = size;
    *more = 0;
    return 0;
}

// ---- ZuMultiMemorySource

ZuMultiMemorySource::ZuMultiMemorySource(std::size_t size)
    : ZuDataSource(ZuDataKindMultiMemory), chunkSize(size ? size : 1) {
    chunks.growBy = 16;
}

ZuMultiMemorySource::~ZuMultiMemorySource() { release(); }

int ZuMultiMemorySource::takeFrom(ZuMultiMemorySink& sink) {
    release();
    // The arrays swap their slot blocks: no allocation, nothing can fail half-way.
    void** data = chunks.data;
    std::uint32_t capacity = chunks.capacity;
    std::uint32_t arrayFlags = chunks.flags;
    chunks.data = sink.chunks.data;
    chunks.capacity = sink.chunks.capacity;
    chunks.count = sink.chunks.count;
    chunks.flags = sink.chunks.flags;
    sink.chunks.data = data;
    sink.chunks.capacity = capacity;
    sink.chunks.count = 0;
    sink.chunks.flags = arrayFlags;
    chunkSize = sink.chunkSize;
    totalLength = sink.totalLength;
    sink.reset();
    return rewind();
}

int ZuMultiMemorySource::release() {
    freeChunks(chunks);
    totalLength = 0;
    return rewind();
}

int ZuMultiMemorySource::rewind() {
    chunkCursor = 0;
    position = 0;
    return 0;
}

int ZuMultiMemorySource::read(void* buffer, std::size_t size, std::size_t* count, int* more) {
    *count = 0;
    if (position >= totalLength) {
        *more = 0;
        return 0;
    }
    std::size_t take = smaller(totalLength - position, size);
    auto* to = static_cast<unsigned char*>(buffer);
    walkPieces(position, take, chunkSize,
               [&](std::uint64_t piece, std::size_t offset, std::size_t done, std::size_t n) {
                   auto* chunk = static_cast<unsigned char*>(chunks.blockAt(static_cast<std::uint32_t>(piece)));
                   copyBytes(to + done, chunk + offset, n);
                   return 0;
               });
    position += take;
    *count = take;
    *more = position < totalLength;
    return 0;
}

int ZuMultiMemorySource::nextChunk(const void** chunk, std::size_t* length, int* more) {
    std::uint64_t start = std::uint64_t{chunkCursor} * chunkSize;
    if (start >= totalLength) {
        *chunk = nullptr;
        *length = 0;
        *more = 0;
        return 0;
    }
    *chunk = chunks.blockAt(chunkCursor);
    *length = smaller(totalLength - start, chunkSize);
    ++chunkCursor;
    *more = start + *length < totalLength;
    return 0;
}

// ---- ZuTmpFileSource

ZuTmpFileSource::ZuTmpFileSource(std::size_t size) : ZuDataSource(ZuDataKindTmpFile), bufferSize(size ? size : 1) {}

ZuTmpFileSource::~ZuTmpFileSource() { release(); }

int ZuTmpFileSource::takeFrom(ZuTmpFileSink& sink) {
    release();
    buffer = sink.buffer;
    bufferSize = sink.bufferSize;
    totalLength = sink.totalWritten;
    fileHandle = sink.fileHandle;
    std::memcpy(fileName, sink.fileName, sizeof fileName);
    borrowed = false;
    sink.buffer = nullptr;
    sink.fileHandle = 0;
    sink.fileName[0] = 0;
    sink.reset();
    return rewindAll();
}

int ZuTmpFileSource::borrowFrom(ZuTmpFileSink& sink) {
    release();
    buffer = sink.buffer;
    bufferSize = sink.bufferSize;
    totalLength = sink.totalWritten;
    fileHandle = 0;
    std::memcpy(fileName, sink.fileName, sizeof fileName);
    borrowed = true;
    return rewindAll();
}

int ZuTmpFileSource::release() {
    int result = 0;
    if (!borrowed) {
        zuFree(buffer);
        if (fileName[0] && deleteFile(fileName)) {
            result = 1;
        }
    }
    // A borrowed file is the sink's; only the descriptor opened for reading is ours.
    if (closeFile(fileHandle)) {
        result = 1;
    }
    buffer = nullptr;
    fileHandle = 0;
    fileName[0] = 0;
    totalLength = 0;
    borrowed = false;
    loadedOffset = ZuCurrentOffset;
    rewind();
    return result;
}

int ZuTmpFileSource::rewind() {
    chunkCursor = 0;
    position = 0;
    return 0;
}

int ZuTmpFileSource::rewindAll() {
    rewind();
    if (fileHandle && seekFile64(fileHandle, 0, 0, SEEK_SET) < 0) {
        return 1;
    }
    return 0;
}

int ZuTmpFileSource::loadBufferAt(std::uint64_t offset) {
    if (loadedOffset == offset) {
        return 0;
    }
    if (!fileHandle && openFile(fileName, 0, &fileHandle)) {
        return 1;
    }
    std::size_t wanted = smaller(totalLength - offset, bufferSize);
    std::size_t got = 0;
    loadedOffset = ZuCurrentOffset;
    while (got < wanted) {
        std::size_t n = 0;
        if (readFile(fileHandle, offset + got, buffer + got, wanted - got, &n)) {
            return 1;
        }
        if (n == 0) {
            // The file is shorter than the value it was written for.
            postMessageError(ZuMsgFileError)->addSignedParam(EIO)->nativeError = EIO;
            return 1;
        }
        got += n;
    }
    loadedOffset = offset;
    return 0;
}

int ZuTmpFileSource::read(void* out, std::size_t size, std::size_t* count, int* more) {
    *count = 0;
    if (position >= totalLength) {
        *more = 0;
        return 0;
    }
    std::size_t take = smaller(totalLength - position, size);
    auto* to = static_cast<unsigned char*>(out);
    if (smallData()) {
        copyBytes(to, buffer + position, take);
        position += take;
    } else {
        // take never runs past the value, so the pieces stay inside it.
        int failed = walkPieces(position, take, bufferSize,
                                [&](std::uint64_t piece, std::size_t offset, std::size_t done, std::size_t n) {
                                    if (loadBufferAt(piece * bufferSize)) {
                                        return 1;
                                    }
                                    copyBytes(to + done, buffer + offset, n);
                                    position += n;
                                    return 0;
                                });
        if (failed) {
            return 1;
        }
    }
    *count = take;
    *more = position < totalLength;
    return 0;
}

int ZuTmpFileSource::nextChunk(const void** chunk, std::size_t* length, int* more) {
    std::uint64_t start = chunkCursor * bufferSize;
    if (start >= totalLength) {
        *chunk = nullptr;
        *length = 0;
        *more = 0;
        return 0;
    }
    if (smallData()) {
        *chunk = buffer;
        *length = static_cast<std::size_t>(totalLength);
        *more = 0;
        ++chunkCursor;
        return 0;
    }
    if (loadBufferAt(start)) {
        return 1;
    }
    *chunk = buffer;
    *length = smaller(totalLength - start, bufferSize);
    *more = start + *length < totalLength;
    ++chunkCursor;
    return 0;
}
