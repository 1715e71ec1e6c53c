// Temporary stores of the statement side.
//
// BlkTmpFile: an append-mostly byte store. Two buffers alternate in front of a temporary
// file, so the bytes of the store are, in order, the file part, the inactive buffer and the
// active buffer; appending never reads the file back. No lock: it belongs to one owner.
//
// ZuTmpFile: a temporary file read and written at any byte offset through a page cache of
// two-way slots (two 2048-byte pages a slot). Dirty pages reach the file only when they are
// evicted or the store is cleared. Its operations run under its own lock unless it was made
// with the no-lock flag.
#pragma once

#include "zuarray.h"
#include "zufile.h"
#include "zulock.h"
#include "zuobject.h"

#include <cstddef>
#include <cstdint>

class BlkTmpFile : public ZuObject {
public:
    explicit BlkTmpFile(std::size_t bufferSize);
    ~BlkTmpFile() override;

    // (Re)allocates both buffers; the flag has no effect on the store.
    int allocate(int flag);
    int append(const void* bytes, std::size_t count);
    // Overwrites bytes already in the store; what passes the end is appended. An offset past
    // the end gives 1.
    int writeAt(std::uint64_t offset, const void* bytes, std::size_t count);
    // 1 when any requested byte lies past the end of the store.
    int readAt(std::uint64_t offset, void* buffer, std::size_t count);
    void reset();

    struct Buffer {
        unsigned char* data = nullptr;
        std::size_t fill = 0;
        std::uint64_t start = 0;
    };
    Buffer buffers[2];
    int active = 0;
    std::size_t bufferSize;
    std::uint64_t totalSize = 0;
    std::uint64_t appended = 0;
    ZuFileHandle fileHandle = 0;
    char* fileName = nullptr;
    std::uint64_t filePartSize = 0;
    // One buffer-full of the file part, kept after a small read from it.
    unsigned char* cacheData = nullptr;
    std::size_t cacheLength = 0;
    std::uint64_t cacheStart = 0;

private:
    int ensureFile();
    int readFilePart(std::uint64_t offset, unsigned char* to, std::size_t count);
};

class ZuTmpFile : public ZuObject {
public:
    static constexpr std::size_t PageSize = 2048;
    static constexpr std::size_t SlotSize = 2 * PageSize;
    static constexpr std::uint32_t NoPage = 0xFFFFFFFFu;
    enum : std::uint32_t { FirstDirty = 1u << 0, SecondDirty = 1u << 1, SecondUsedLast = 1u << 2 };

    // cacheSize is a power of two times SlotSize (32768 gives 8 slots).
    ZuTmpFile(std::uint16_t cacheSize, bool noLock);
    ~ZuTmpFile() override;

    int write(std::uint64_t offset, const void* bytes, std::size_t count);
    // Bytes never written read as zeros. Before the first write there is nothing to read: 1.
    int read(std::uint64_t offset, void* buffer, std::size_t count);
    // Writes nothing back: the file is deleted. keep keeps the cache memory for reuse.
    void clear(bool keep);

    std::uint16_t cacheSize;
    std::uint32_t highestPageWritten = 0;
    std::uint64_t furthestWrite = 1;
    ZuFileHandle fileHandle = 0;
    char* fileName = nullptr;
    // Pages the file holds: pages at or past this count were never written back.
    std::uint32_t pagesInFile = 0;
    // Three words a slot: page of the first half, page of the second half, flags.
    std::uint32_t* slots = nullptr;
    unsigned char* cache = nullptr;
    // The users' page index; its elements are ours and go with clear.
    ZuSortedArray pageIndex;
    ZuCriticalSection lock;
    bool noLock;

    // Write-backs and page reads since construction, for tests of the cache's behaviour.
    std::uint32_t pageWrites = 0;
    std::uint32_t pageReads = 0;

private:
    std::uint32_t slotCount() const { return cacheSize / SlotSize; }
    int prepare();
    // The cache address of page, loaded into its slot; null after a failure.
    unsigned char* pageInCache(std::uint32_t page, bool forWrite, bool wholePage);
    int writeBack(std::uint32_t page, const unsigned char* data);
    int readPage(std::uint32_t page, unsigned char* data);
    int ensureFile();
};
