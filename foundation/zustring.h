// String views of the foundation: ZuSubStringW (UTF-16, lengths in code units) and
// ZuSubString (8-bit text that carries its ZuCharSetMode). Views never own their text.
#pragma once

#include "zuobject.h"

#include <cstdint>

// How an 8-bit text is encoded.
enum ZuCharSetMode : std::int32_t {
    ZuCharSetAnsi = 1, // the ANSI code page, with double-byte lead bytes
    ZuCharSetUtf16 = 2, // UTF-16 held in an 8-bit buffer
    ZuCharSetUtf8 = 3,
};

class ZuSubStringW : public ZuObject {
public:
    ZuSubStringW() = default;
    ZuSubStringW(const char16_t* text, std::uint32_t n) : length(n), data(text) {}
    explicit ZuSubStringW(const char16_t* text)
        : length(text ? static_cast<std::uint32_t>(strLenW(text)) : 0), data(text) {}

    void set(const char16_t* text, std::uint32_t n) {
        data = text;
        length = n;
    }
    int equals(const ZuSubStringW& other) const;
    // Case-insensitive three-way order; the shorter of two texts that share a prefix first.
    int compare(const ZuObject* other) const override;
    std::uint32_t hash() const;

    std::uint32_t length = 0;
    const char16_t* data = nullptr;
};

class ZuSubString : public ZuObject {
public:
    ZuSubString() = default;
    ZuSubString(const char* text, std::uint32_t n, ZuCharSetMode mode = ZuCharSetAnsi)
        : length(n), data(text), charSetMode(mode) {}
    explicit ZuSubString(const char* text, ZuCharSetMode mode = ZuCharSetAnsi)
        : length(text ? static_cast<std::uint32_t>(strLen(text)) : 0), data(text), charSetMode(mode) {}

    void set(const char* text, std::uint32_t n) {
        data = text;
        length = n;
    }
    int equals(const ZuSubString& other) const;
    int compare(const ZuObject* other) const override;
    std::uint32_t hash() const;

    std::uint32_t length = 0;
    const char* data = nullptr;
    std::uint32_t assignedLength = 0;
    ZuCharSetMode charSetMode = ZuCharSetAnsi;
};
