#include "zutmpfil.h"

#include "zuerror.h"
#include "zutext.h"

#include <cerrno>
#include <cstring>

ZU_IDENT("zutmpfil.cpp", "1.1", "2026-12-27");

namespace {

char* dupName(const char* name) {
    std::size_t n = std::strlen(name) + 1;
    auto* copy = static_cast<char*>(zuMalloc(n));
    if (copy) {
        std::memcpy(copy, name, n);
    }
    return copy;
}

// Reads exactly count bytes at offset; a file that ends early is a failure.
int readExactly(ZuFileHandle handle, std::uint64_t offset, unsigned char* to, std::size_t count) {
    std::size_t got = 0;
    while (got < count) {
        std::size_t n = 0;
        if (readFile(handle, offset + got, to + got, count - got, &n)) {
            return 1;
        }
        if (n == 0) {
            postMessageError(ZuMsgFileError)->addSignedParam(EIO)->nativeError = EIO;
            return 1;
        }
        got += n;
    }
    return 0;
}

} // namespace

// ---- BlkTmpFile

BlkTmpFile::BlkTmpFile(std::size_t size) : bufferSize(size ? size : 1) {}

BlkTmpFile::~BlkTmpFile() {
    reset();
    zuFree(buffers[0].data);
    zuFree(buffers[1].data);
    zuFree(cacheData);
}

int BlkTmpFile::allocate(int) {
    active = 0;
    for (Buffer& b : buffers) {
        zuFree(b.data);
        b = Buffer{};
    }
    for (Buffer& b : buffers) {
        b.data = static_cast<unsigned char*>(zuMalloc(bufferSize));
        if (!b.data) {
            return 1;
        }
    }
    return 0;
}

int BlkTmpFile::ensureFile() {
    if (fileHandle) {
        return 0;
    }
    char name[ZuMaxPath];
    if (openFile(name, ZuFileDeleteOnClose | ZuFileTemporary | ZuFileReadWrite, &fileHandle)) {
        return 1;
    }
    zuFree(fileName);
    fileName = dupName(name);
    return 0;
}

int BlkTmpFile::append(const void* bytes, std::size_t count) {
    if (!buffers[0].data && allocate(0)) {
        return 1;
    }
    auto* from = static_cast<const unsigned char*>(bytes);
    std::size_t rest = count;
    while (rest > bufferSize - buffers[active].fill) {
        Buffer& other = buffers[1 - active];
        Buffer& current = buffers[active];
        if (other.fill > 0) {
            if (ensureFile() || writeFile(fileHandle, filePartSize, other.data, other.fill)) {
                return 1;
            }
            filePartSize += other.fill;
            other.fill = 0;
        }
        std::size_t n = bufferSize - current.fill;
        copyBytes(current.data + current.fill, from, n);
        current.fill = bufferSize;
        from += n;
        rest -= n;
        totalSize += n;
        appended += n;
        other.start = current.start + bufferSize;
        active = 1 - active;
    }
    copyBytes(buffers[active].data + buffers[active].fill, from, rest);
    buffers[active].fill += rest;
    totalSize += rest;
    appended += rest;
    return 0;
}

int BlkTmpFile::readFilePart(std::uint64_t offset, unsigned char* to, std::size_t count) {
    if (count <= bufferSize) {
        if (!(cacheData && offset >= cacheStart && offset + count <= cacheStart + cacheLength)) {
            if (!cacheData) {
                cacheData = static_cast<unsigned char*>(zuMalloc(bufferSize));
                if (!cacheData) {
                    return 1;
                }
            }
            std::uint64_t left = filePartSize - offset;
            std::size_t n = left < bufferSize ? static_cast<std::size_t>(left) : bufferSize;
            cacheLength = 0;
            if (readExactly(fileHandle, offset, cacheData, n)) {
                return 1;
            }
            cacheStart = offset;
            cacheLength = n;
        }
        copyBytes(to, cacheData + (offset - cacheStart), count);
        return 0;
    }
    return readExactly(fileHandle, offset, to, count);
}

int BlkTmpFile::readAt(std::uint64_t offset, void* out, std::size_t count) {
    if (offset > totalSize || count > totalSize - offset) {
        return 1;
    }
    auto* to = static_cast<unsigned char*>(out);
    if (offset < filePartSize) {
        std::uint64_t left = filePartSize - offset;
        std::size_t n = left < count ? static_cast<std::size_t>(left) : count;
        if (readFilePart(offset, to, n)) {
            return 1;
        }
        to += n;
        offset += n;
        count -= n;
    }
    for (const Buffer* b : {&buffers[1 - active], &buffers[active]}) {
        if (count > 0 && b->fill > 0 && offset >= b->start && offset < b->start + b->fill) {
            std::size_t at = static_cast<std::size_t>(offset - b->start);
            std::size_t n = b->fill - at < count ? b->fill - at : count;
            copyBytes(to, b->data + at, n);
            to += n;
            offset += n;
            count -= n;
        }
    }
    return count == 0 ? 0 : 1;
}

int BlkTmpFile::writeAt(std::uint64_t offset, const void* bytes, std::size_t count) {
    if (offset > totalSize) {
        return 1;
    }
    if (!buffers[0].data && allocate(0)) {
        return 1;
    }
    auto* from = static_cast<const unsigned char*>(bytes);
    if (offset < filePartSize && count > 0) {
        std::uint64_t left = filePartSize - offset;
        std::size_t n = left < count ? static_cast<std::size_t>(left) : count;
        if (writeFile(fileHandle, offset, from, n)) {
            return 1;
        }
        // Keep the read cache true to the file.
        if (cacheData && cacheLength > 0) {
            std::uint64_t lo = offset > cacheStart ? offset : cacheStart;
            std::uint64_t hi = offset + n < cacheStart + cacheLength ? offset + n : cacheStart + cacheLength;
            if (lo < hi) {
                copyBytes(cacheData + (lo - cacheStart), from + (lo - offset), static_cast<std::size_t>(hi - lo));
            }
        }
        from += n;
        offset += n;
        count -= n;
    }
    Buffer& inactive = buffers[1 - active];
    if (count > 0 && inactive.fill > 0 && offset >= inactive.start && offset < inactive.start + inactive.fill) {
        std::size_t at = static_cast<std::size_t>(offset - inactive.start);
        std::size_t n = inactive.fill - at < count ? inactive.fill - at : count;
        copyBytes(inactive.data + at, from, n);
        from += n;
        offset += n;
        count -= n;
    }
    Buffer& current = buffers[active];
    if (count > 0 && offset >= current.start && offset < current.start + bufferSize) {
        std::size_t at = static_cast<std::size_t>(offset - current.start);
        std::size_t n = bufferSize - at < count ? bufferSize - at : count;
        copyBytes(current.data + at, from, n);
        if (at + n > current.fill) {
            std::size_t grown = at + n - current.fill;
            current.fill = at + n;
            totalSize += grown;
            appended += grown;
        }
        from += n;
        count -= n;
    }
    return count > 0 ? append(from, count) : 0;
}

void BlkTmpFile::reset() {
    for (Buffer& b : buffers) {
        b.fill = 0;
        b.start = 0;
    }
    active = 0;
    if (fileHandle) {
        if (filePartSize > 0) {
            setFileSize(fileHandle, 0);
        }
        closeFile(fileHandle);
        fileHandle = 0;
    }
    zuFree(fileName);
    fileName = nullptr;
    filePartSize = 0;
    totalSize = 0;
    appended = 0;
    cacheLength = 0;
    cacheStart = 0;
}

// ---- ZuTmpFile

ZuTmpFile::ZuTmpFile(std::uint16_t size, bool withoutLock) : cacheSize(size), lock(withoutLock), noLock(withoutLock) {
    // Slots are found by masking the page number, so their count must be a power of two.
    std::uint32_t count = 1;
    while (count * 2 * SlotSize <= cacheSize) {
        count *= 2;
    }
    cacheSize = static_cast<std::uint16_t>(count * SlotSize);
    pageIndex.flags |= ZuArray::OwnsElements;
}

ZuTmpFile::~ZuTmpFile() { clear(false); }

int ZuTmpFile::ensureFile() {
    if (fileHandle) {
        return 0;
    }
    if (fileName) {
        char name[ZuMaxPath];
        copyStrBounded(name, sizeof name, fileName);
        return openFile(name, ZuFileReadWrite, &fileHandle);
    }
    char name[ZuMaxPath];
    if (openFile(name, ZuFileTemporary | ZuFileReadWrite, &fileHandle)) {
        return 1;
    }
    fileName = dupName(name);
    if (!fileName) {
        // Without its name the file could not be removed later.
        closeFile(fileHandle);
        fileHandle = 0;
        deleteFile(name);
        return 1;
    }
    return 0;
}

int ZuTmpFile::writeBack(std::uint32_t page, const unsigned char* data) {
    if (ensureFile() || writeFile(fileHandle, std::uint64_t{page} * PageSize, data, PageSize)) {
        return 1;
    }
    ++pageWrites;
    if (page >= pagesInFile) {
        pagesInFile = page + 1;
    }
    if (page > highestPageWritten) {
        highestPageWritten = page;
    }
    return 0;
}

int ZuTmpFile::readPage(std::uint32_t page, unsigned char* data) {
    // A page the file never received holds nothing yet: zeros, not the evicted page's bytes.
    if (page >= pagesInFile) {
        zeroBytes(data, PageSize);
        return 0;
    }
    if (ensureFile() || readExactly(fileHandle, std::uint64_t{page} * PageSize, data, PageSize)) {
        return 1;
    }
    ++pageReads;
    return 0;
}

int ZuTmpFile::prepare() {
    if (!cache) {
        cache = static_cast<unsigned char*>(zuMalloc(cacheSize));
        if (!cache) {
            return 1;
        }
    }
    if (!slots) {
        slots = static_cast<std::uint32_t*>(zuMalloc(sizeof(std::uint32_t) * 3 * slotCount()));
        if (!slots) {
            return 1;
        }
        for (std::uint32_t i = 0; i < slotCount(); ++i) {
            slots[3 * i] = NoPage;
            slots[3 * i + 1] = NoPage;
            slots[3 * i + 2] = 0;
        }
    }
    return 0;
}

unsigned char* ZuTmpFile::pageInCache(std::uint32_t page, bool forWrite, bool wholePage) {
    std::uint32_t slot = page & (slotCount() - 1);
    std::uint32_t* record = slots + 3 * slot;
    unsigned char* halves = cache + std::size_t{slot} * SlotSize;
    if (record[0] == page) {
        record[2] &= ~SecondUsedLast;
        if (forWrite) {
            record[2] |= FirstDirty;
        }
        return halves;
    }
    if (record[1] == page) {
        record[2] |= SecondUsedLast;
        if (forWrite) {
            record[2] |= SecondDirty;
        }
        return halves + PageSize;
    }
    int half = (record[2] & SecondUsedLast) ? 0 : 1;
    std::uint32_t dirty = half == 0 ? FirstDirty : SecondDirty;
    unsigned char* data = halves + half * PageSize;
    if ((record[2] & dirty) && record[half] != NoPage) {
        if (writeBack(record[half], data)) {
            return nullptr;
        }
    }
    record[2] &= ~dirty;
    record[half] = NoPage;
    if (!(forWrite && wholePage) && readPage(page, data)) {
        return nullptr;
    }
    record[half] = page;
    if (forWrite) {
        record[2] |= dirty;
    }
    if (half == 0) {
        record[2] &= ~SecondUsedLast;
    } else {
        record[2] |= SecondUsedLast;
    }
    return data;
}

int ZuTmpFile::write(std::uint64_t offset, const void* bytes, std::size_t count) {
    ZuLock held(lock);
    if (prepare()) {
        return 1;
    }
    auto* from = static_cast<const unsigned char*>(bytes);
    std::uint64_t at = offset;
    std::size_t rest = count;
    while (rest > 0) {
        auto page = static_cast<std::uint32_t>(at / PageSize);
        std::size_t inPage = static_cast<std::size_t>(at % PageSize);
        std::size_t n = PageSize - inPage < rest ? PageSize - inPage : rest;
        unsigned char* data = pageInCache(page, true, inPage == 0 && n == PageSize);
        if (!data) {
            return 1;
        }
        copyBytes(data + inPage, from, n);
        from += n;
        at += n;
        rest -= n;
    }
    if (furthestWrite == 1 && count > 0) {
        furthestWrite = 0;
    }
    if (offset + count > furthestWrite) {
        furthestWrite = offset + count;
    }
    return 0;
}

int ZuTmpFile::read(std::uint64_t offset, void* out, std::size_t count) {
    ZuLock held(lock);
    if (!cache || !slots) {
        return 1;
    }
    auto* to = static_cast<unsigned char*>(out);
    std::uint64_t at = offset;
    std::size_t rest = count;
    while (rest > 0) {
        auto page = static_cast<std::uint32_t>(at / PageSize);
        std::size_t inPage = static_cast<std::size_t>(at % PageSize);
        std::size_t n = PageSize - inPage < rest ? PageSize - inPage : rest;
        unsigned char* data = pageInCache(page, false, false);
        if (!data) {
            return 1;
        }
        copyBytes(to, data + inPage, n);
        to += n;
        at += n;
        rest -= n;
    }
    return 0;
}

void ZuTmpFile::clear(bool keep) {
    ZuLock held(lock);
    zuFree(slots);
    slots = nullptr;
    if (!keep) {
        zuFree(cache);
        cache = nullptr;
    }
    pageIndex.deleteAll();
    closeFile(fileHandle);
    fileHandle = 0;
    if (fileName) {
        deleteFile(fileName);
        zuFree(fileName);
        fileName = nullptr;
    }
    pagesInFile = 0;
    highestPageWritten = 0;
    furthestWrite = 1;
}
