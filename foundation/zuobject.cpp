#include "zuobject.h"

#include "zuerror.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

ZU_IDENT("zuobject.cpp", "1.1", "2026-12-27");

namespace {
thread_local long failAfter = -1;
thread_local long failCount = 0;
thread_local long allocationsSeen = 0;

// True when the injector says this allocation must fail.
inline bool injectedFailure() noexcept {
    ++allocationsSeen;
    if (failAfter < 0) {
        return false;
    }
    if (failAfter > 0) {
        --failAfter;
        return false;
    }
    if (failCount > 0 && --failCount == 0) {
        failAfter = -1;
    }
    return true;
}
} // namespace

namespace zutest {
void zuFailAllocationAfter(long n, long count) noexcept {
    failAfter = n;
    failCount = count;
    allocationsSeen = 0;
}
void zuStopFailingAllocations() noexcept {
    failAfter = -1;
    failCount = 0;
}
long zuAllocationsSeen() noexcept { return allocationsSeen; }
} // namespace zutest

void allocationFailed() noexcept { recordOutOfMemory(); }

void* zuMalloc(std::size_t size) noexcept {
    void* block = injectedFailure() ? nullptr : std::malloc(size ? size : 1);
    if (!block) {
        allocationFailed();
    }
    return block;
}

void* zuCalloc(std::size_t count, std::size_t size) noexcept {
    if (count == 0 || size == 0) {
        count = size = 1;
    }
    void* block = injectedFailure() ? nullptr : std::calloc(count, size);
    if (!block) {
        allocationFailed();
    }
    return block;
}

void* zuRealloc(void* block, std::size_t size) noexcept {
    void* grown = injectedFailure() ? nullptr : std::realloc(block, size ? size : 1);
    if (!grown) {
        allocationFailed();
    }
    return grown;
}

void zuFree(void* block) noexcept { std::free(block); }

ZuObject::~ZuObject() = default;

int ZuObject::compare(const ZuObject*) const { return 0; }

void* ZuObject::operator new(std::size_t size) noexcept { return zuMalloc(size); }
void* ZuObject::operator new[](std::size_t size) noexcept { return zuMalloc(size); }
void ZuObject::operator delete(void* block) noexcept { zuFree(block); }
void ZuObject::operator delete[](void* block) noexcept { zuFree(block); }

char16_t* dupWidenStrN(const char* text, std::size_t n) noexcept {
    auto* copy = static_cast<char16_t*>(zuMalloc((n + 1) * sizeof(char16_t)));
    if (!copy) {
        return nullptr;
    }
    for (std::size_t i = 0; i < n; ++i) {
        copy[i] = static_cast<unsigned char>(text[i]);
    }
    copy[n] = 0;
    return copy;
}

char16_t* dupWidenStrNClamped(const char* text, std::ptrdiff_t n) noexcept {
    return dupWidenStrN(text, n < 0 ? 0 : static_cast<std::size_t>(n));
}

char* dupNarrowStrN(const char16_t* text, std::size_t n) noexcept {
    auto* copy = static_cast<char*>(zuMalloc(n + 1));
    if (!copy) {
        return nullptr;
    }
    for (std::size_t i = 0; i < n; ++i) {
        copy[i] = static_cast<char>(text[i] & 0xFF);
    }
    copy[n] = 0;
    return copy;
}

void copyBytes(void* destination, const void* source, std::size_t n) noexcept {
    if (n) {
        std::memcpy(destination, source, n);
    }
}

void copyBytesBackward(void* destination, const void* source, std::size_t n) noexcept {
    auto* d = static_cast<unsigned char*>(destination) + n;
    const auto* s = static_cast<const unsigned char*>(source) + n;
    while (n--) {
        *--d = *--s;
    }
}

void swapBytes(void* first, void* second, std::size_t n) noexcept {
    unsigned char buffer[512];
    auto* a = static_cast<unsigned char*>(first);
    auto* b = static_cast<unsigned char*>(second);
    while (n) {
        std::size_t step = n < sizeof buffer ? n : sizeof buffer;
        std::memcpy(buffer, a, step);
        std::memcpy(a, b, step);
        std::memcpy(b, buffer, step);
        a += step;
        b += step;
        n -= step;
    }
}

int compareBytes(const void* first, const void* second, std::size_t n) noexcept {
    if (!n) {
        return 0;
    }
    int r = std::memcmp(first, second, n);
    return (r > 0) - (r < 0);
}

int equalBytes(const void* first, const void* second, std::size_t n) noexcept {
    return !n || std::memcmp(first, second, n) == 0 ? 1 : 0;
}

void fillBytes(void* destination, unsigned char value, std::size_t n) noexcept {
    if (n) {
        std::memset(destination, value, n);
    }
}

// explicit_bzero is not removed as a dead store, which matters for wiping secrets.
void zeroBytes(void* destination, std::size_t n) noexcept {
    if (n) {
        explicit_bzero(destination, n);
    }
}

void zeroWords(std::uint32_t* destination, std::size_t n) noexcept {
    if (n) {
        std::memset(destination, 0, n * sizeof(std::uint32_t));
    }
}

char* copyStr(char* destination, const char* source) noexcept {
    std::size_t n = std::strlen(source);
    std::memcpy(destination, source, n + 1);
    return destination + n;
}

void appendStr(char* destination, const char* source) noexcept {
    copyStr(destination + std::strlen(destination), source);
}

std::size_t strLen(const char* text) noexcept { return std::strlen(text); }

int compareStr(const char* first, const char* second) noexcept {
    int r = std::strcmp(first, second);
    return (r > 0) - (r < 0);
}

std::size_t strLenW(const char16_t* text) noexcept {
    const char16_t* p = text;
    while (*p) {
        ++p;
    }
    return static_cast<std::size_t>(p - text);
}
