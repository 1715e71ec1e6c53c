#include "zumembuf.h"

#include "zuerror.h"

#include <atomic>

ZU_IDENT("zumembuf.cpp", "1.1", "2026-12-27");

namespace {
std::atomic<const ZuProtectionFacility*> installedFacility{nullptr};
std::atomic<zutest::ZuWipeObserver> wipeObserver{nullptr};

constexpr unsigned char zeroBlock[8] = {};

// No system library offers the protection facility here, so nothing is bound and the
// answer is always "none" unless a test installed one.
const ZuProtectionFacility* protectionFacility() { return installedFacility.load(std::memory_order_acquire); }

int postState(std::uint32_t which) {
    postMessageError(ZuMemoryBuffer::MessageBufferState)->addNumberParam(which)->setSqlState(ZuSqlStateIndex::SHY000);
    return 1;
}

void wipeAndFree(void* block, std::size_t size) {
    if (!block) {
        return;
    }
    zeroBytes(block, size);
    if (auto observer = wipeObserver.load(std::memory_order_acquire)) {
        observer(block, size);
    }
    zuFree(block);
}

// Both sizes stay within 32 bits or the request counts as an allocation failure.
bool protectedSizeOf(std::uint64_t length, std::uint32_t& size) {
    std::uint64_t bytes = (length * 2 + 15) & ~std::uint64_t(15);
    if (bytes > 0xFFFFFFFFu) {
        allocationFailed();
        return false;
    }
    size = static_cast<std::uint32_t>(bytes);
    return true;
}
} // namespace

namespace zutest {
void zuSetProtectionFacility(const ZuProtectionFacility* facility) noexcept {
    installedFacility.store(facility, std::memory_order_release);
}
void zuSetWipeObserver(ZuWipeObserver observer) noexcept { wipeObserver.store(observer, std::memory_order_release); }
} // namespace zutest

ZuMemoryBuffer::ZuMemoryBuffer() = default;

ZuMemoryBuffer::~ZuMemoryBuffer() { release(); }

void ZuMemoryBuffer::release() {
    wipeAndFree(data, storedSize);
    data = nullptr;
    length = 0;
    storedSize = 0;
}

void ZuMemoryBuffer::clear() { release(); }

int ZuMemoryBuffer::setProtected(const char16_t* text, std::int32_t textLength, const unsigned char* key) {
    if (state != Protected) {
        return postState(NotProtected);
    }
    release();
    std::uint64_t n = 0;
    if (text) {
        // Any other negative length is a huge count and fails as an allocation below.
        n = textLength == NullTerminated ? strLenW(text) : std::uint32_t(textLength);
    }
    std::uint32_t size = 0;
    if (!protectedSizeOf(n, size)) {
        return 1;
    }
    if (n == 0) {
        return 0;
    }
    auto* block = static_cast<char16_t*>(zuMalloc(size));
    if (!block) {
        return 1;
    }
    std::size_t textBytes = static_cast<std::size_t>(n) * 2;
    copyBytes(block, text, textBytes);
    // The padding is zeroed so that no stale heap bytes are encrypted alongside the text.
    zeroBytes(reinterpret_cast<unsigned char*>(block) + textBytes, size - textBytes);
    if (const ZuProtectionFacility* facility = protectionFacility()) {
        if (!facility->protect(block, size, 0)) {
            wipeAndFree(block, size);
            return postState(FacilityFailed);
        }
    } else {
        cipher.setIV(key);
        cipher.setKey(key, ZuCrypto::Direction::Encrypt);
        cipher.encryptBuffer(block, block, size);
        cipher.setIV(zeroBlock);
        cipher.setKey(zeroBlock, ZuCrypto::Direction::Decrypt);
    }
    data = block;
    length = static_cast<std::uint32_t>(n);
    storedSize = size;
    return 0;
}

int ZuMemoryBuffer::unprotectFrom(ZuMemoryBuffer& source, const unsigned char* key) {
    if (&source == this) {
        // Reading a buffer into itself would free the source before it is read.
        ZuMemoryBuffer copy;
        if (copy.copyProtected(source)) {
            return 1;
        }
        return unprotectFrom(copy, key);
    }
    if (source.state != Protected) {
        return postState(NotProtected);
    }
    if (!source.data && source.storedSize) {
        return postState(SourceWithoutData);
    }
    release();
    state = Plain;
    std::uint32_t n = source.length;
    if (n == 0) {
        data = static_cast<char16_t*>(zuMalloc(sizeof(char16_t)));
        if (!data) {
            return 1;
        }
        data[0] = 0;
        storedSize = sizeof(char16_t);
        return 0;
    }
    std::uint32_t plainBytes = n * 2 + 2;
    if (const ZuProtectionFacility* facility = protectionFacility()) {
        if (!facility->unprotect(source.data, source.storedSize, 0)) {
            return postState(FacilityFailed);
        }
        auto* block = static_cast<char16_t*>(zuMalloc(plainBytes));
        if (block) {
            copyBytes(block, source.data, std::size_t(n) * 2);
            block[n] = 0;
        }
        if (!facility->protect(source.data, source.storedSize, 0)) {
            // The source holds the secret in the clear and cannot be protected again: it is
            // wiped rather than left readable.
            source.release();
            wipeAndFree(block, plainBytes);
            return postState(ReprotectFailed);
        }
        if (!block) {
            return 1;
        }
        data = block;
        storedSize = plainBytes;
        length = n;
        return 0;
    }
    std::uint32_t size = plainBytes > source.storedSize ? plainBytes : source.storedSize;
    auto* block = static_cast<char16_t*>(zuMalloc(size));
    if (!block) {
        return 1;
    }
    cipher.setIV(key);
    cipher.setKey(key, ZuCrypto::Direction::Decrypt);
    cipher.decryptBuffer(source.data, block, source.storedSize);
    cipher.setIV(zeroBlock);
    cipher.setKey(zeroBlock, ZuCrypto::Direction::Decrypt);
    zeroBytes(reinterpret_cast<unsigned char*>(block) + plainBytes, size - plainBytes);
    block[n] = 0;
    data = block;
    storedSize = size;
    length = n;
    return 0;
}

int ZuMemoryBuffer::copyProtected(const ZuMemoryBuffer& source) {
    if (source.state != Protected) {
        return postState(NotProtected);
    }
    if (!source.data && source.storedSize) {
        return postState(ReprotectFailed);
    }
    if (&source == this) {
        return 0;
    }
    release();
    state = Protected;
    if (source.storedSize == 0) {
        return 0;
    }
    auto* block = static_cast<char16_t*>(zuMalloc(source.storedSize));
    if (!block) {
        return 1;
    }
    copyBytes(block, source.data, source.storedSize);
    data = block;
    length = source.length;
    storedSize = source.storedSize;
    return 0;
}

int ZuMemoryBuffer::allocatePlain(std::uint32_t n) {
    release();
    state = Plain;
    std::uint64_t bytes = (std::uint64_t(n) + 1) * 2;
    if (bytes > 0xFFFFFFFFu) {
        allocationFailed();
        return 1;
    }
    auto* block = static_cast<char16_t*>(zuMalloc(static_cast<std::size_t>(bytes)));
    if (!block) {
        return 1;
    }
    block[n] = 0;
    data = block;
    length = n;
    storedSize = static_cast<std::uint32_t>(bytes);
    return 0;
}
