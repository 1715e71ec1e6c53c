// ZuMemoryBuffer: a secret (password, user id, connection string) held as UTF-16 text that
// stays encrypted in memory except for short-lived plain copies.
//
// Protected: data holds storedSize bytes (the text's bytes rounded up to 16, zero padded),
// encrypted with DES-CBC under the owner's 8-byte key. The owner keeps the key; the buffer
// never stores it and its cipher forgets it after every use. Plain: data holds the text and
// a terminating NUL unit. Every byte the buffer held is zeroed before it is freed.
//
// Operations return 0, or 1 after posting (or after the out-of-memory handler).
#pragma once

#include "zudes.h"
#include "zuobject.h"

#include <cstddef>
#include <cstdint>

class ZuMemoryBuffer : public ZuObject {
public:
    enum : std::uint32_t { Protected = 1, Plain = 2 };
    // Length value for a NUL-terminated text.
    static constexpr std::int32_t NullTerminated = -3;
    static constexpr std::uint32_t KeyBytes = 8;
    // Message of every misuse of a buffer; its number parameter names the case.
    static constexpr std::uint16_t MessageBufferState = 2809;
    enum : std::uint32_t {
        NotProtected = 1,
        SourceWithoutData = 2,
        FacilityFailed = 3,
        ReprotectFailed = 4,
    };

    ZuMemoryBuffer();
    ~ZuMemoryBuffer() override;

    int setProtected(const char16_t* text, std::int32_t length, const unsigned char* key);
    // The source is taken by reference because an operating-system facility unprotects it
    // in place for the moment of the copy; it is always protected again on return.
    int unprotectFrom(ZuMemoryBuffer& source, const unsigned char* key);
    int copyProtected(const ZuMemoryBuffer& source);
    // n writable units followed by a NUL unit; the caller fills the n units.
    int allocatePlain(std::uint32_t n);
    // Wipes and frees the content; the state is kept.
    void clear();

    // Plain text (state Plain) or the encrypted bytes (state Protected); null while empty.
    char16_t* data = nullptr;
    // Text length in UTF-16 units.
    std::uint32_t length = 0;
    // Bytes held by data. In the protected state the text's bytes rounded up to 16; in the
    // plain state every byte allocated, so that the wipe covers the terminator and padding.
    std::uint32_t storedSize = 0;
    std::uint32_t state = Protected;
    DESwCBCEncryptor cipher;

private:
    void release();
};

// The operating-system protection facility: both entries take (buffer, size that is a
// multiple of 16, 0) and return non-zero on success. Linux has none, so the buffers always
// use DES; the seam stays so that a platform that has one (or a test) can plug it in.
struct ZuProtectionFacility {
    int (*protect)(void* buffer, std::uint32_t size, std::uint32_t flags);
    int (*unprotect)(void* buffer, std::uint32_t size, std::uint32_t flags);
};

namespace zutest {
// Installs a protection facility (null: none, the default). Not synchronised: tests only.
void zuSetProtectionFacility(const ZuProtectionFacility* facility) noexcept;
// Called with every block a ZuMemoryBuffer releases, after the wipe and before the free.
using ZuWipeObserver = void (*)(const void* block, std::size_t size);
void zuSetWipeObserver(ZuWipeObserver observer) noexcept;
} // namespace zutest
