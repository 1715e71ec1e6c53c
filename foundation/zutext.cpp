#include "zutext.h"

#include "zuobject.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

ZU_IDENT("zutext.cpp", "1.1", "2026-12-27");

namespace {
// Next code point of a UTF-16 text; a lone surrogate stands for itself.
inline UChar32 nextCodePoint(const char16_t* text, std::size_t length, std::size_t& i) {
    UChar32 c = text[i++];
    if (U16_IS_LEAD(c) && i < length && U16_IS_TRAIL(text[i])) {
        c = U16_GET_SUPPLEMENTARY(c, text[i]);
        ++i;
    }
    return c;
}

inline unsigned char asciiUpper(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; }
} // namespace

int compareNoCaseNW(const char16_t* first, std::size_t firstLength, const char16_t* second, std::size_t secondLength) {
    std::size_t i = 0, j = 0;
    while (i < firstLength && j < secondLength) {
        UChar32 a = u_toupper(nextCodePoint(first, firstLength, i));
        UChar32 b = u_toupper(nextCodePoint(second, secondLength, j));
        if (a != b) {
            return a < b ? -1 : 1;
        }
    }
    if (i < firstLength) {
        return 1;
    }
    return j < secondLength ? -1 : 0;
}

int equalNoCaseNW(const char16_t* first, const char16_t* second, std::size_t n) {
    return compareNoCaseNW(first, n, second, n) == 0 ? 1 : 0;
}

int compareNoCaseN(const char* first, std::size_t firstLength, const char* second, std::size_t secondLength) {
    std::size_t n = firstLength < secondLength ? firstLength : secondLength;
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char a = asciiUpper(static_cast<unsigned char>(first[i]));
        unsigned char b = asciiUpper(static_cast<unsigned char>(second[i]));
        if (a != b) {
            return a < b ? -1 : 1;
        }
    }
    return firstLength == secondLength ? 0 : (firstLength < secondLength ? -1 : 1);
}

int equalNoCaseN(const char* first, const char* second, std::size_t n) {
    return compareNoCaseN(first, n, second, n) == 0 ? 1 : 0;
}

void upperCaseW(char16_t* text, std::size_t n) {
    std::size_t i = 0;
    while (i < n) {
        std::size_t start = i;
        UChar32 c = u_toupper(nextCodePoint(text, n, i));
        if (i - start == 1 && c <= 0xFFFF) {
            text[start] = static_cast<char16_t>(c);
        } else if (i - start == 2 && c > 0xFFFF) {
            text[start] = U16_LEAD(c);
            text[start + 1] = U16_TRAIL(c);
        }
    }
}
