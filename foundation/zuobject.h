// Root object, allocation and memory primitives of the foundation library.
//
// Nothing in the libraries throws: every allocation either succeeds or runs the single
// out-of-memory handler (which flags the calling thread's current error list) and reports
// failure to its caller as null or 1. Objects are created through the class-level operator
// new of ZuObject, which returns null instead of throwing, so the new-expression skips the
// constructor and the call site tests the pointer. The global operator new is never
// replaced: a driver is a shared library inside someone else's process.
#pragma once

#include <cstddef>
#include <cstdint>

#define ZU_IDENT(file, rev, date) [[maybe_unused]] static const char zuIdent[] = "@(#)" file " " rev " " date

class ZuObject {
public:
    ZuObject() = default;
    virtual ~ZuObject();

    // Ordering used by the sorted containers; the root compares everything equal.
    virtual int compare(const ZuObject* other) const;

    static void* operator new(std::size_t size) noexcept;
    static void* operator new[](std::size_t size) noexcept;
    static void operator delete(void* block) noexcept;
    static void operator delete[](void* block) noexcept;
    // Placement form for objects built in storage the caller owns.
    static void* operator new(std::size_t, void* where) noexcept { return where; }
    static void operator delete(void*, void*) noexcept {}

    ZuObject(const ZuObject&) = delete;
    ZuObject& operator=(const ZuObject&) = delete;
};

// The C-heap allocation functions every part of the libraries uses. On failure they run
// the out-of-memory handler before returning null; zuRealloc leaves the old block intact.
void* zuMalloc(std::size_t size) noexcept;
void* zuCalloc(std::size_t count, std::size_t size) noexcept;
void* zuRealloc(void* block, std::size_t size) noexcept;
void zuFree(void* block) noexcept;

// For allocation sites whose own call to an allocator returned null.
void allocationFailed() noexcept;

// Reduces a compare result to its sign. Compare results travel in 16 bits through the
// sorted containers and the record sort; narrowing a raw difference would turn 0x10000
// into "equal", so only the sign is ever kept.
inline int zuCompareSign(long long r) { return (r > 0) - (r < 0); }

char16_t* dupWidenStrN(const char* text, std::size_t n) noexcept;
char16_t* dupWidenStrNClamped(const char* text, std::ptrdiff_t n) noexcept;
char* dupNarrowStrN(const char16_t* text, std::size_t n) noexcept;

void copyBytes(void* destination, const void* source, std::size_t n) noexcept;
void copyBytesBackward(void* destination, const void* source, std::size_t n) noexcept;
void swapBytes(void* first, void* second, std::size_t n) noexcept;
int compareBytes(const void* first, const void* second, std::size_t n) noexcept;
int equalBytes(const void* first, const void* second, std::size_t n) noexcept;
void fillBytes(void* destination, unsigned char value, std::size_t n) noexcept;
void zeroBytes(void* destination, std::size_t n) noexcept;
void zeroWords(std::uint32_t* destination, std::size_t n) noexcept;

char* copyStr(char* destination, const char* source) noexcept;
void appendStr(char* destination, const char* source) noexcept;
std::size_t strLen(const char* text) noexcept;
int compareStr(const char* first, const char* second) noexcept;
std::size_t strLenW(const char16_t* text) noexcept;

// Test hook: fail allocations on the calling thread. After zuFailAllocationAfter(n, k), the
// (n+1)th allocation from now and the k-1 after it fail; n = -1 switches injection off.
// Under memory overcommit this is the only way to reach the out-of-memory paths.
namespace zutest {
void zuFailAllocationAfter(long n, long count = 1) noexcept;
void zuStopFailingAllocations() noexcept;
// Allocations attempted on this thread since the last call to zuFailAllocationAfter.
long zuAllocationsSeen() noexcept;
} // namespace zutest
