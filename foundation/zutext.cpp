#include "zutext.h"

#include "zuansi.h"
#include "zuobject.h"
#include "zustring.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <cstdint>

ZU_IDENT("zutext.cpp", "1.1", "2026-12-27");

namespace {

constexpr int ModeUtf8 = 3;

inline bool isHigh(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
inline bool isLow(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
inline char16_t swapUnit(char16_t u) { return char16_t((u >> 8) | (u << 8)); }
inline UChar32 combine(char16_t high, char16_t low) {
    return ((UChar32(high) - 0xD800) << 10) + (low - 0xDC00) + 0x10000;
}

// Code point at i of a counted text; width receives 1 or 2. A lone surrogate is its own value.
inline UChar32 codePointAt(const char16_t* text, std::size_t n, std::size_t i, std::size_t& width) {
    char16_t u = text[i];
    if (isHigh(u) && i + 1 < n && isLow(text[i + 1])) {
        width = 2;
        return combine(u, text[i + 1]);
    }
    width = 1;
    return u;
}

// The same on NUL-terminated text, where the unit after a non-NUL unit may always be read.
inline UChar32 codePointAtTerminated(const char16_t* text, std::size_t i, std::size_t& width) {
    char16_t u = text[i];
    if (isHigh(u) && isLow(text[i + 1])) {
        width = 2;
        return combine(u, text[i + 1]);
    }
    width = 1;
    return u;
}

inline int sign(long long r) { return (r > 0) - (r < 0); }

inline bool cSpace(unsigned char b) { return b == ' ' || (b >= 0x09 && b <= 0x0D); }
inline bool cAlpha(unsigned char b) { return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z'); }
inline bool cDigit(unsigned char b) { return b >= '0' && b <= '9'; }
inline unsigned char asciiUpper(unsigned char b) { return (b >= 'a' && b <= 'z') ? b - 32 : b; }

// The length a NUL-terminated text gives the width rule: its terminator ends every
// character, since it is neither a low surrogate, a continuation byte nor a trail byte.
constexpr std::size_t Terminated = SIZE_MAX;

inline std::size_t charWidthAt(const unsigned char* p, std::size_t left, int mode) {
    return charWidthMb(reinterpret_cast<const char*>(p), left, mode);
}

inline bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }
inline std::size_t utf8LeadLength(unsigned char b) { return b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4; }
// ANSI text in a UTF-8 ANSI code page has no lead bytes of its own: it is the UTF-8 it is.
inline bool steppedAsUtf8(int mode) { return mode == ModeUtf8 || (mode != ZuCharSetUtf16 && zuAnsiIsUtf8()); }

// The upper case of a single-byte character as the 8-bit comparisons see it: the ANSI code
// page's mapping, or ASCII only in UTF-8 text, whose other bytes belong to longer characters.
inline unsigned char upperByteMb(unsigned char b, int mode) {
    return mode == ModeUtf8 ? asciiUpper(b) : zuCharUpperByte(b);
}

// Whether the text at i starts with the needle ignoring case, code points upper-cased.
bool startsWithNoCaseW(const char16_t* text, std::size_t n, const char16_t* needle, std::size_t m) {
    std::size_t i = 0, j = 0;
    while (j < m) {
        if (i >= n) {
            return false;
        }
        std::size_t wi, wj;
        UChar32 a = codePointAt(text, n, i, wi);
        UChar32 b = codePointAt(needle, m, j, wj);
        if (a != b && u_toupper(a) != u_toupper(b)) {
            return false;
        }
        i += wi;
        j += wj;
    }
    return true;
}

// Whether 8-bit text starts with the needle ignoring the case of single-byte characters.
bool startsWithNoCaseMb(const unsigned char* text, std::size_t n, const unsigned char* needle, std::size_t m,
                        int mode) {
    if (m > n) {
        return false;
    }
    for (std::size_t k = 0; k < m;) {
        unsigned char nb = needle[k];
        if (mode != ModeUtf8 && zuIsDbcsLeadByte(nb)) {
            if (text[k] != nb || (k + 1 < m && text[k + 1] != needle[k + 1])) {
                return false;
            }
            k += 2;
            continue;
        }
        if (upperByteMb(text[k], mode) != upperByteMb(nb, mode)) {
            return false;
        }
        ++k;
    }
    return true;
}

} // namespace

// ---- copies -------------------------------------------------------------------------

char* copyStrBounded(char* destination, std::size_t size, const char* source) {
    if (size == 0) {
        return destination;
    }
    std::size_t i = 0;
    for (; i + 1 < size && source[i]; ++i) {
        destination[i] = source[i];
    }
    destination[i] = 0;
    return destination + i;
}

char* copyStrNBounded(char* destination, std::size_t size, const char* source, std::size_t n) {
    if (size == 0) {
        return destination;
    }
    std::size_t count = n < size - 1 ? n : size - 1;
    copyBytes(destination, source, count);
    destination[count] = 0;
    return destination + count;
}

char* copyStrN(char* destination, const char* source, std::size_t n) {
    copyBytes(destination, source, n);
    destination[n] = 0;
    return destination + n;
}

char16_t* copyStrW(char16_t* destination, const char16_t* source) {
    while ((*destination = *source) != 0) {
        ++destination;
        ++source;
    }
    return destination;
}

char16_t* copyStrBoundedW(char16_t* destination, std::size_t size, const char16_t* source) {
    if (size == 0) {
        return destination;
    }
    std::size_t i = 0;
    for (; i + 1 < size && source[i]; ++i) {
        destination[i] = source[i];
    }
    if (source[i] && i > 0 && isHigh(destination[i - 1])) {
        --i;
    }
    destination[i] = 0;
    return destination + i;
}

char16_t* copyStrNW(char16_t* destination, const char16_t* source, std::size_t n) {
    copyBytes(destination, source, n * sizeof(char16_t));
    destination[n] = 0;
    return destination + n;
}

char16_t* copyStrNWSwapped(char16_t* destination, const char16_t* source, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        destination[i] = swapUnit(source[i]);
    }
    destination[n] = 0;
    return destination + n;
}

char16_t* widenStr(char16_t* destination, const char* source) {
    for (; *source; ++source) {
        *destination++ = static_cast<unsigned char>(*source);
    }
    *destination = 0;
    return destination;
}

char16_t* widenStrN(char16_t* destination, const char* source, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        destination[i] = static_cast<unsigned char>(source[i]);
    }
    destination[n] = 0;
    return destination + n;
}

char* narrowStr(char* destination, const char16_t* source) {
    for (; *source; ++source) {
        *destination++ = static_cast<char>(*source & 0xFF);
    }
    *destination = 0;
    return destination;
}

char* narrowStrN(char* destination, const char16_t* source, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        destination[i] = static_cast<char>(source[i] & 0xFF);
    }
    destination[n] = 0;
    return destination + n;
}

char* narrowStrNBounded(char* destination, std::size_t size, const char16_t* source, std::size_t n) {
    if (size == 0) {
        return destination;
    }
    return narrowStrN(destination, source, n < size - 1 ? n : size - 1);
}

char16_t* quoteToW(char16_t* destination, const char16_t* text, std::size_t n, char16_t quote) {
    char16_t* d = destination;
    *d++ = quote;
    for (std::size_t i = 0; i < n; ++i) {
        char16_t u = text[i];
        if (isHigh(u)) {
            if (i + 1 == n) {
                break; // half a pair at the end is not copied
            }
            if (isLow(text[i + 1])) {
                *d++ = u;
                *d++ = text[++i];
                continue;
            }
        }
        *d++ = u;
        if (u == quote) {
            *d++ = quote;
        }
    }
    *d++ = quote;
    *d = 0;
    return d;
}

char16_t* unquoteToW(char16_t* destination, const char16_t* text, std::size_t n) {
    char16_t* d = destination;
    if (n >= 2) {
        char16_t quote = text[0];
        std::size_t end = n - 1;
        for (std::size_t i = 1; i < end;) {
            char16_t u = text[i];
            if (u == quote && i + 1 < end && text[i + 1] == quote) {
                *d++ = quote;
                i += 2;
            } else if (isHigh(u) && i + 1 < end && isLow(text[i + 1])) {
                *d++ = u;
                *d++ = text[i + 1];
                i += 2;
            } else {
                *d++ = u;
                ++i;
            }
        }
    }
    *d = 0;
    return d;
}

std::size_t unquoteW(char16_t* text, std::size_t n, char16_t quote) {
    if (n < 2 || text[0] != quote || text[n - 1] != quote) {
        return n;
    }
    std::size_t j = 0;
    for (std::size_t i = 1; i < n - 1;) {
        if (text[i] == quote && i + 1 < n - 1 && text[i + 1] == quote) {
            text[j++] = quote;
            i += 2;
        } else {
            text[j++] = text[i++];
        }
    }
    return j;
}

char* dupStrN(const char* text, std::size_t n) {
    auto* copy = static_cast<char*>(zuMalloc(n + 1));
    if (!copy) {
        return nullptr;
    }
    copyBytes(copy, text, n);
    copy[n] = 0;
    return copy;
}

// ---- searches -----------------------------------------------------------------------

const char16_t* findCharW(const char16_t* string, char16_t unit) {
    if (unit == 0) {
        return nullptr;
    }
    for (std::size_t i = 0; string[i];) {
        std::size_t width = charWidthW(string, i, Terminated);
        if (width == 1 && string[i] == unit) {
            return string + i;
        }
        i += width;
    }
    return nullptr;
}

const char16_t* findCharNW(const char16_t* text, std::size_t n, char16_t unit) {
    for (std::size_t i = 0; i < n;) {
        std::size_t width = charWidthW(text, i, n);
        if (width == 1 && text[i] == unit) {
            return text + i;
        }
        i += width;
    }
    return nullptr;
}

const char16_t* findLastCharNW(const char16_t* text, std::size_t n, char16_t unit) {
    const char16_t* found = nullptr;
    for (std::size_t i = 0; i < n;) {
        std::size_t width = charWidthW(text, i, n);
        if (width == 1 && text[i] == unit) {
            found = text + i;
        }
        i += width;
    }
    return found;
}

const char16_t* findAnyCharNW(const char16_t* text, std::size_t n, const char16_t* set) {
    for (std::size_t i = 0; i < n;) {
        std::size_t width = charWidthW(text, i, n);
        for (const char16_t* s = set; width == 1 && *s; ++s) {
            if (*s == text[i]) {
                return text + i;
            }
        }
        i += width;
    }
    return nullptr;
}

const char16_t* findStrW(const char16_t* string, const char16_t* needle, std::size_t needleLength) {
    if (needleLength == 0) {
        return nullptr;
    }
    for (std::size_t i = 0; string[i];) {
        std::size_t k = 0;
        while (k < needleLength && string[i + k] == needle[k] && string[i + k]) {
            ++k;
        }
        if (k == needleLength) {
            return string + i;
        }
        if (string[i + k] == 0) {
            return nullptr; // the rest of the text is shorter than the needle
        }
        i += charWidthW(string, i, Terminated);
    }
    return nullptr;
}

const char16_t* findStrNW(const char16_t* text, std::size_t n, const char16_t* needle, std::size_t needleLength) {
    if (needleLength == 0 || needleLength > n) {
        return nullptr;
    }
    for (std::size_t i = 0; i + needleLength <= n;) {
        if (text[i] == needle[0] && equalUnitsW(text + i, needle, needleLength)) {
            return text + i;
        }
        i += charWidthW(text, i, n);
    }
    return nullptr;
}

const char16_t* findCharNoCaseW(const char16_t* string, char16_t unit) {
    return findCharNoCaseNW(string, strLenW(string), unit);
}

const char16_t* findCharNoCaseNW(const char16_t* text, std::size_t n, char16_t unit) {
    UChar32 upper = u_toupper(unit);
    for (std::size_t i = 0; i < n;) {
        std::size_t width;
        UChar32 c = codePointAt(text, n, i, width);
        if (c == unit || u_toupper(c) == upper) {
            return text + i;
        }
        i += width;
    }
    return nullptr;
}

const char16_t* findStrNoCaseW(const char16_t* string, const char16_t* needle, std::size_t needleLength) {
    return findStrNoCaseNW(string, strLenW(string), needle, needleLength);
}

const char16_t* findStrNoCaseNW(const char16_t* text, std::size_t n, const char16_t* needle, std::size_t needleLength) {
    if (needleLength == 0) {
        return nullptr;
    }
    for (std::size_t i = 0; i < n;) {
        if (startsWithNoCaseW(text + i, n - i, needle, needleLength)) {
            return text + i;
        }
        i += charWidthW(text, i, n);
    }
    return nullptr;
}

const char16_t* findExtensionW(const char16_t* path, std::size_t n) {
    for (std::size_t i = n; i > 0; --i) {
        char16_t u = path[i - 1];
        if (u == u'\\' || u == u'/') {
            return nullptr;
        }
        if (u == u'.') {
            return path + i - 1;
        }
    }
    return nullptr;
}

const char* findCharMb(const char* string, char byte, int mode) {
    for (const char* p = string; *p; p = nextCharMb(p, mode)) {
        if (*p == byte && charLenMb(p, mode) == 1) {
            return p;
        }
    }
    return nullptr;
}

const char* findLastCharMb(const char* string, char byte, int mode) {
    const char* found = nullptr;
    for (const char* p = string; *p; p = nextCharMb(p, mode)) {
        if (*p == byte && charLenMb(p, mode) == 1) {
            found = p;
        }
    }
    return found;
}

const char* findStrMb(const char* string, const char* needle, int mode) {
    return findStrNMb(string, strLen(string), needle, strLen(needle), mode);
}

const char* findStrNMb(const char* text, std::size_t n, const char* needle, std::size_t needleLength, int mode) {
    if (needleLength == 0) {
        return nullptr;
    }
    const auto* t = reinterpret_cast<const unsigned char*>(text);
    for (std::size_t i = 0; i + needleLength <= n;) {
        if (text[i] == needle[0] && equalBytes(text + i, needle, needleLength)) {
            return text + i;
        }
        i += charWidthAt(t + i, n - i, mode);
    }
    return nullptr;
}

const char* findStrNoCaseNMb(const char* text, std::size_t n, const char* needle, std::size_t needleLength, int mode) {
    if (needleLength == 0) {
        return nullptr;
    }
    const auto* t = reinterpret_cast<const unsigned char*>(text);
    const auto* s = reinterpret_cast<const unsigned char*>(needle);
    for (std::size_t i = 0; i + needleLength <= n;) {
        if (startsWithNoCaseMb(t + i, n - i, s, needleLength, mode)) {
            return text + i;
        }
        i += charWidthAt(t + i, n - i, mode);
    }
    return nullptr;
}

const char* findStrNoCaseMb(const char* string, const char* needle, int mode) {
    return findStrNoCaseNMb(string, strLen(string), needle, strLen(needle), mode);
}

// ---- comparisons --------------------------------------------------------------------

int compareStrW(const char16_t* first, const char16_t* second) {
    while (*first && *first == *second) {
        ++first;
        ++second;
    }
    return sign(long(*first) - long(*second));
}

int compareStrNW(const char16_t* first, std::size_t firstLength, const char16_t* second, std::size_t secondLength) {
    std::size_t i = 0, j = 0;
    while (i < firstLength && j < secondLength) {
        if (first[i] == second[j] && !isHigh(first[i])) {
            ++i;
            ++j;
            continue;
        }
        std::size_t wi, wj;
        UChar32 a = codePointAt(first, firstLength, i, wi);
        UChar32 b = codePointAt(second, secondLength, j, wj);
        if (a != b) {
            return a < b ? -1 : 1;
        }
        i += wi;
        j += wj;
    }
    if (i < firstLength) {
        return 1;
    }
    return j < secondLength ? -1 : 0;
}

int compareStrCodePointW(const char16_t* first, const char16_t* second) {
    return sign(u_strcmpCodePointOrder(reinterpret_cast<const UChar*>(first), reinterpret_cast<const UChar*>(second)));
}

int compareNoCaseW(const char16_t* first, const char16_t* second) {
    std::size_t i = 0, j = 0;
    while (first[i] && second[j]) {
        std::size_t wi, wj;
        UChar32 a = codePointAtTerminated(first, i, wi);
        UChar32 b = codePointAtTerminated(second, j, wj);
        if (a != b) {
            a = u_toupper(a);
            b = u_toupper(b);
            if (a != b) {
                return a < b ? -1 : 1;
            }
        }
        i += wi;
        j += wj;
    }
    if (first[i]) {
        return 1;
    }
    return second[j] ? -1 : 0;
}

int compareNoCaseNW(const char16_t* first, std::size_t firstLength, const char16_t* second, std::size_t secondLength) {
    std::size_t i = 0, j = 0;
    while (i < firstLength && j < secondLength) {
        std::size_t wi, wj;
        UChar32 a = codePointAt(first, firstLength, i, wi);
        UChar32 b = codePointAt(second, secondLength, j, wj);
        if (a != b) {
            a = u_toupper(a);
            b = u_toupper(b);
            if (a != b) {
                return a < b ? -1 : 1;
            }
        }
        i += wi;
        j += wj;
    }
    if (i < firstLength) {
        return 1;
    }
    return j < secondLength ? -1 : 0;
}

int compareTextStrNoCaseW(const char16_t* text, std::size_t length, const char16_t* string) {
    return compareNoCaseNW(text, length, string, strLenW(string));
}

int compareStrN(const char* first, std::size_t firstLength, const char* second, std::size_t secondLength) {
    std::size_t n = firstLength < secondLength ? firstLength : secondLength;
    int r = compareBytes(first, second, n);
    if (r != 0) {
        return sign(r);
    }
    return firstLength == secondLength ? 0 : (firstLength < secondLength ? -1 : 1);
}

int compareNoCaseN(const char* first, std::size_t firstLength, const char* second, std::size_t secondLength) {
    const auto* a = reinterpret_cast<const unsigned char*>(first);
    const auto* b = reinterpret_cast<const unsigned char*>(second);
    std::size_t n = firstLength < secondLength ? firstLength : secondLength;
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char x = a[i], y = b[i];
        if (zuIsDbcsLeadByte(x) || zuIsDbcsLeadByte(y)) {
            // Both bytes of a double-byte character compare as they are.
            if (x != y) {
                return x < y ? -1 : 1;
            }
            if (++i < n && a[i] != b[i]) {
                return a[i] < b[i] ? -1 : 1;
            }
            continue;
        }
        x = zuCharUpperByte(x);
        y = zuCharUpperByte(y);
        if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    return firstLength == secondLength ? 0 : (firstLength < secondLength ? -1 : 1);
}

int compareNoCaseA(const char* first, const char* second) {
    return compareNoCaseN(first, strLen(first), second, strLen(second));
}

namespace {
// A UTF-16 copy of ANSI text for the collator: on the stack up to 512 units, else on the heap.
struct CollationCopy {
    char16_t local[512];
    char16_t* text = local;
    std::int32_t length = 0;
    bool ok = true;
    CollationCopy(const char* source, std::size_t n) {
        if (n == 0) {
            return;
        }
        auto count = static_cast<std::int32_t>(n);
        std::int32_t need = zuMultiByteToWide(ZuCodePageAnsi, source, count, nullptr, 0);
        if (need > 512) {
            text = static_cast<char16_t*>(zuMalloc(std::size_t(need) * sizeof(char16_t)));
            if (!text) {
                text = local;
                ok = false;
                return;
            }
        }
        length = need > 0 ? zuMultiByteToWide(ZuCodePageAnsi, source, count, text, need) : 0;
    }
    ~CollationCopy() {
        if (text != local) {
            zuFree(text);
        }
    }
    CollationCopy(const CollationCopy&) = delete;
    CollationCopy& operator=(const CollationCopy&) = delete;
};

std::size_t lengthToNul(const char* text, std::size_t n) {
    std::size_t i = 0;
    while (i < n && text[i]) {
        ++i;
    }
    return i;
}
} // namespace

int compareStrNLocale(const char* first, std::size_t firstLength, const char* second, std::size_t secondLength) {
    // The collation sees the texts as terminated copies would be: up to an embedded NUL.
    firstLength = lengthToNul(first, firstLength);
    secondLength = lengthToNul(second, secondLength);
    CollationCopy a(first, firstLength);
    CollationCopy b(second, secondLength);
    if (!a.ok || !b.ok) {
        // Out of memory (already flagged): byte order keeps the sort deterministic.
        return compareStrN(first, firstLength, second, secondLength);
    }
    return zuCollateW(a.text, a.length, b.text, b.length);
}

int equalStrW(const char16_t* first, const char16_t* second) {
    while (*first && *first == *second) {
        ++first;
        ++second;
    }
    return *first == *second;
}

int equalTextStrW(const char16_t* text, std::size_t length, const char16_t* string) {
    for (std::size_t i = 0; i < length; ++i) {
        if (string[i] == 0 || string[i] != text[i]) {
            return 0;
        }
    }
    return string[length] == 0;
}

int equalStrTextW(const char16_t* string, const char16_t* text, std::size_t length) {
    return equalTextStrW(text, length, string);
}

int equalUnitsW(const char16_t* first, const char16_t* second, std::size_t n) {
    return equalBytes(first, second, n * sizeof(char16_t)) ? 1 : 0;
}

int equalNoCaseW(const char16_t* first, const char16_t* second) { return compareNoCaseW(first, second) == 0; }

int equalTextStrNoCaseW(const char16_t* text, std::size_t length, const char16_t* string) {
    return compareTextStrNoCaseW(text, length, string) == 0;
}

int equalStrTextNoCaseW(const char16_t* string, const char16_t* text, std::size_t length) {
    return compareTextStrNoCaseW(text, length, string) == 0;
}

int equalNoCaseNW(const char16_t* first, std::size_t firstLength, const char16_t* second, std::size_t secondLength) {
    return firstLength == secondLength && compareNoCaseNW(first, firstLength, second, secondLength) == 0;
}

int equalNoCaseNW(const char16_t* first, const char16_t* second, std::size_t n) {
    return equalNoCaseNW(first, n, second, n);
}

int equalNoCaseN(const char* first, std::size_t firstLength, const char* second, std::size_t secondLength) {
    return firstLength == secondLength && compareNoCaseN(first, firstLength, second, secondLength) == 0;
}

int equalNoCaseN(const char* first, const char* second, std::size_t n) { return equalNoCaseN(first, n, second, n); }

// ---- UTF-16 navigation and classes --------------------------------------------------

const char16_t* nextCharW(const char16_t* p) { return p + charWidthW(p, 0, Terminated); }

std::size_t nextCharIndexW(const char16_t* text, std::size_t index) {
    return index + charWidthW(text, index, Terminated);
}

std::size_t prevCharIndexW(const char16_t* text, std::size_t index) {
    if (index >= 2 && isLow(text[index - 1]) && isHigh(text[index - 2])) {
        return index - 2;
    }
    return index ? index - 1 : 0;
}

const char16_t* prevCharW(const char16_t* start, const char16_t* p) {
    return start + prevCharIndexW(start, std::size_t(p - start));
}

std::size_t lastCharIndexW(const char16_t* text, std::size_t n) { return n ? prevCharIndexW(text, n) : 0; }

std::size_t countCharsW(const char16_t* string) {
    std::size_t count = 0;
    for (std::size_t i = 0; string[i]; ++count) {
        if (isHigh(string[i]) && !string[i + 1]) {
            break;
        }
        i += charWidthW(string, i, Terminated);
    }
    return count;
}

namespace {
inline UChar32 codePointAtPointer(const char16_t* p) {
    return (isHigh(p[0]) && isLow(p[1])) ? combine(p[0], p[1]) : p[0];
}
} // namespace

int isSpaceW(const char16_t* p) { return u_isWhitespace(codePointAtPointer(p)) ? 1 : 0; }

int isSpaceWSwapped(const char16_t* p) {
    char16_t units[2] = {swapUnit(p[0]), 0};
    if (isHigh(units[0])) {
        units[1] = swapUnit(p[1]);
    }
    return u_isWhitespace(codePointAtPointer(units)) ? 1 : 0;
}

int isAlphaW(const char16_t* p) { return u_isalpha(codePointAtPointer(p)) ? 1 : 0; }

int isAlnumW(const char16_t* p) {
    char16_t u = *p;
    if (u < 0x80) {
        return cAlpha(static_cast<unsigned char>(u)) || cDigit(static_cast<unsigned char>(u));
    }
    return u_isalnum(codePointAtPointer(p)) ? 1 : 0;
}

namespace {
template <UChar32 (*Map)(UChar32)> void mapCaseN(char16_t* text, std::size_t n) {
    for (std::size_t i = 0; i < n;) {
        std::size_t width;
        UChar32 c = codePointAt(text, n, i, width);
        UChar32 m = Map(c);
        // A mapping that would change the number of units is not applied.
        if (m != c && (m > 0xFFFF ? 2u : 1u) == width) {
            if (width == 1) {
                text[i] = static_cast<char16_t>(m);
            } else {
                text[i] = U16_LEAD(m);
                text[i + 1] = U16_TRAIL(m);
            }
        }
        i += width;
    }
}
} // namespace

void upperCaseW(char16_t* string) { mapCaseN<u_toupper>(string, strLenW(string)); }
void upperCaseW(char16_t* text, std::size_t n) { mapCaseN<u_toupper>(text, n); }
void upperCaseNW(char16_t* text, std::size_t n) { mapCaseN<u_toupper>(text, n); }
void lowerCaseW(char16_t* string) { mapCaseN<u_tolower>(string, strLenW(string)); }

// ---- 8-bit navigation and classes ---------------------------------------------------

std::size_t multibyteCharWidth(const char* p, std::size_t left, int mode) {
    auto b = static_cast<unsigned char>(*p);
    if (steppedAsUtf8(mode)) {
        std::size_t length = utf8LeadLength(b);
        if (length > left) {
            return 1;
        }
        for (std::size_t k = 1; k < length; ++k) {
            if (!isContinuation(static_cast<unsigned char>(p[k]))) {
                return 1;
            }
        }
        return length;
    }
    return zuIsDbcsLeadByte(b) && left >= 2 && p[1] ? 2 : 1;
}

std::size_t charLenMb(const char* p, int mode) { return charWidthMb(p, Terminated, mode); }

const char* nextCharMb(const char* p, int mode) { return *p ? p + charLenMb(p, mode) : p; }

std::size_t nextCharIndexMb(const char* text, std::size_t index, int mode) {
    return std::size_t(nextCharMb(text + index, mode) - text);
}

const char* prevCharMb(const char* start, const char* p, int mode) {
    if (p <= start) {
        return start;
    }
    if (!steppedAsUtf8(mode)) {
        return zuCharPrev(start, p);
    }
    const auto* q = reinterpret_cast<const unsigned char*>(p);
    std::size_t room = std::size_t(p - start);
    // Back over up to three continuation bytes to their lead byte; that character is the one
    // before only when stepping forward from it ends exactly here. Otherwise the byte before
    // stands alone, as it does going forward.
    for (std::size_t k = 1; k <= 3 && k < room && isContinuation(*(q - k)); ++k) {
        unsigned char lead = *(q - k - 1);
        if (lead >= 0xC0) {
            return utf8LeadLength(lead) == k + 1 ? p - (k + 1) : p - 1;
        }
    }
    return p - 1;
}

std::size_t prevCharIndexMb(const char* text, std::size_t index, int mode) {
    return std::size_t(prevCharMb(text, text + index, mode) - text);
}

const char* lastCharMb(const char* string, int mode) {
    const char* last = string;
    for (const char* p = string; *p; p = nextCharMb(p, mode)) {
        last = p;
    }
    return last;
}

std::size_t countCharsMb(const char* string, int mode, std::size_t maximum) {
    if (mode == ZuCharSetUtf16) {
        // The buffer may be unaligned for char16_t: read the units byte-wise.
        std::size_t n = 0;
        while (n < maximum) {
            char16_t unit;
            copyBytes(&unit, string + 2 * n, sizeof unit);
            if (!unit) {
                break;
            }
            ++n;
        }
        return n;
    }
    std::size_t count = 0;
    for (const char* p = string; *p; p = nextCharMb(p, mode)) {
        ++count;
    }
    return count;
}

std::size_t countCharsUtf8(const char* text, std::size_t n) {
    const auto* t = reinterpret_cast<const unsigned char*>(text);
    std::size_t count = 0;
    for (std::size_t i = 0; i < n; ++count) {
        unsigned char b = t[i];
        std::size_t len = b <= 0x7F ? 1 : b <= 0xDF ? 2 : b <= 0xEF ? 3 : 4;
        if (i + len > n) {
            break;
        }
        i += len;
    }
    return count;
}

int isLeadByte(const char* p) { return zuIsDbcsLeadByte(static_cast<unsigned char>(*p)) ? 1 : 0; }
int isLeadByteAt(const char* text, std::size_t index) { return isLeadByte(text + index); }

int isSpaceMb(const char* p) {
    auto b = static_cast<unsigned char>(p[0]);
    if (cSpace(b)) {
        return 1;
    }
    return b == 0x81 && static_cast<unsigned char>(p[1]) == 0x40 && zuIsDbcsLeadByte(0x81);
}

int isSpaceAtMb(const char* text, std::size_t index) { return isSpaceMb(text + index); }

const char* skipSpaceMb(const char* string, int mode) {
    const char* p = string;
    while (*p && isSpaceMb(p)) {
        p = nextCharMb(p, mode);
    }
    return p;
}

int isAlphaMb(const char* p, int mode) {
    auto b = static_cast<unsigned char>(*p);
    if (mode == ModeUtf8) {
        return cAlpha(b) || b >= 0xC0;
    }
    return zuAnsiIsAlpha(b) || zuIsDbcsLeadByte(b);
}

int isAlnumMb(const char* p, int mode) { return cDigit(static_cast<unsigned char>(*p)) || isAlphaMb(p, mode); }

// ---- trimming and LIKE --------------------------------------------------------------

namespace {
template <bool Swapped> std::size_t trimmedLength(const char16_t* text, std::size_t n) {
    auto unit = [text](std::size_t i) { return Swapped ? swapUnit(text[i]) : text[i]; };
    std::size_t i = n;
    while (i > 0) {
        char16_t u = unit(i - 1);
        UChar32 c = u;
        std::size_t start = i - 1;
        if (isLow(u) && i >= 2 && isHigh(unit(i - 2))) {
            c = combine(unit(i - 2), u);
            start = i - 2;
        }
        if (!u_isWhitespace(c)) {
            break;
        }
        i = start;
    }
    return i;
}
} // namespace

std::size_t trimmedLengthW(const char16_t* text, std::size_t n) { return trimmedLength<false>(text, n); }
std::size_t trimmedLengthWSwapped(const char16_t* text, std::size_t n) { return trimmedLength<true>(text, n); }

std::size_t trimTrailingW(char16_t* string) {
    std::size_t n = trimmedLengthW(string, strLenW(string));
    string[n] = 0;
    return n;
}

namespace {

// Character access of the LIKE matcher on UTF-16.
struct WideText {
    const char16_t* data;
    std::size_t n;
    std::size_t width(std::size_t i) const { return charWidthW(data, i, n); }
};

bool wideCharsEqual(const WideText& t, std::size_t i, const WideText& p, std::size_t j, int caseSensitive) {
    std::size_t wt, wp;
    UChar32 a = codePointAt(t.data, t.n, i, wt);
    UChar32 b = codePointAt(p.data, p.n, j, wp);
    if (a == b) {
        return true;
    }
    return !caseSensitive && u_toupper(a) == u_toupper(b);
}

// Character access of the LIKE matcher on 8-bit text.
struct ByteText {
    const unsigned char* data;
    std::size_t n;
    int mode;
    std::size_t width(std::size_t i) const { return charWidthAt(data + i, n - i, mode); }
};

bool byteCharsEqual(const ByteText& t, std::size_t i, const ByteText& p, std::size_t j, int caseSensitive) {
    std::size_t wt = t.width(i), wp = p.width(j);
    if (wt != wp) {
        return false;
    }
    if (wt == 1 && !caseSensitive) {
        return upperByteMb(t.data[i], t.mode) == upperByteMb(p.data[j], p.mode);
    }
    return equalBytes(t.data + i, p.data + j, wt) != 0;
}

// The matcher with one backtrack point. Unit is the pattern's code unit type.
template <class Text, class Unit, bool (*Equal)(const Text&, std::size_t, const Text&, std::size_t, int)>
int matchLike(const Text& text, const Text& pattern, Unit many, Unit one, Unit escape, int caseSensitive) {
    const std::size_t tn = text.n, pn = pattern.n;
    auto pat = [&pattern](std::size_t j) { return Unit(pattern.data[j]); };
    std::size_t t = 0, p = 0, backT = 0, backP = 0;
    bool haveBack = false;
    if (tn == 0) {
        goto endOfText;
    }
    for (;;) {
        if (p >= pn) {
            goto mismatch;
        }
        if (pat(p) == many) {
            for (;;) {
                while (p < pn && pat(p) == many) {
                    ++p;
                }
                if (p >= pn) {
                    return 1;
                }
                while (p < pn && pat(p) == one && t < tn) {
                    t += text.width(t);
                    ++p;
                }
                if (p >= pn) {
                    return 1;
                }
                if (t >= tn) {
                    goto endOfText;
                }
                if (pat(p) != many) {
                    break;
                }
            }
            backT = t;
            backP = p;
            haveBack = true;
            continue;
        }
        {
            std::size_t q = p;
            if (pat(p) != one) {
                if (escape != 0 && pat(p) == escape) {
                    q = p + 1;
                    if (q >= pn) {
                        goto mismatch;
                    }
                }
                if (!Equal(text, t, pattern, q, caseSensitive)) {
                    goto mismatch;
                }
            }
            t += text.width(t);
            p = q + pattern.width(q);
            if (t >= tn) {
                goto endOfText;
            }
            continue;
        }
    mismatch:
        if (!haveBack) {
            return 0;
        }
        backT += text.width(backT);
        t = backT;
        p = backP;
        if (t >= tn) {
            goto endOfText;
        }
    }
endOfText:
    while (p < pn && pat(p) == many) {
        ++p;
    }
    return p >= pn ? 1 : 0;
}

std::size_t trimmedLengthMb(const char* text, std::size_t n, int mode) {
    const auto* t = reinterpret_cast<const unsigned char*>(text);
    std::size_t end = 0;
    for (std::size_t i = 0; i < n;) {
        std::size_t w = charWidthAt(t + i, n - i, mode);
        bool space = w == 1 ? cSpace(t[i]) : (mode != ModeUtf8 && w == 2 && t[i] == 0x81 && t[i + 1] == 0x40);
        i += w;
        if (!space) {
            end = i;
        }
    }
    return end;
}

} // namespace

int matchLikePatternW(const char16_t* text, std::size_t textLength, const char16_t* pattern, std::size_t patternLength,
                      char16_t manyWildcard, char16_t oneWildcard, char16_t escape, int caseSensitive,
                      int exactLength) {
    if (!exactLength) {
        textLength = trimmedLengthW(text, textLength);
        patternLength = trimmedLengthW(pattern, patternLength);
    }
    return matchLike<WideText, char16_t, wideCharsEqual>(WideText{text, textLength}, WideText{pattern, patternLength},
                                                         manyWildcard, oneWildcard, escape, caseSensitive);
}

int likeCharEqualsW(const char16_t* textChar, const char16_t* patternChar, int caseSensitive) {
    WideText t{textChar, std::size_t(isHigh(textChar[0]) ? 2 : 1)};
    WideText p{patternChar, std::size_t(isHigh(patternChar[0]) ? 2 : 1)};
    if (caseSensitive) {
        return t.width(0) == p.width(0) && equalUnitsW(textChar, patternChar, t.width(0));
    }
    return wideCharsEqual(t, 0, p, 0, 0) ? 1 : 0;
}

int matchLikePatternMb(const char* text, std::size_t textLength, const char* pattern, std::size_t patternLength,
                       char manyWildcard, char oneWildcard, char escape, int caseSensitive, int exactLength, int mode) {
    if (!exactLength) {
        textLength = trimmedLengthMb(text, textLength, mode);
        patternLength = trimmedLengthMb(pattern, patternLength, mode);
    }
    ByteText t{reinterpret_cast<const unsigned char*>(text), textLength, mode};
    ByteText p{reinterpret_cast<const unsigned char*>(pattern), patternLength, mode};
    return matchLike<ByteText, unsigned char, byteCharsEqual>(t, p, static_cast<unsigned char>(manyWildcard),
                                                              static_cast<unsigned char>(oneWildcard),
                                                              static_cast<unsigned char>(escape), caseSensitive);
}

// ---- ZuStrUpper ---------------------------------------------------------------------

ZuStrUpper::ZuStrUpper(const ZuSubStringW* text) : source(text), upper(), length(text->length), upperReady(0) {}

void ZuStrUpper::build() {
    std::uint32_t n = length < Capacity ? length : Capacity;
    copyBytes(upper, source->data, n * sizeof(char16_t));
    upperCaseNW(upper, n);
    upperReady = 1;
}

int ZuStrUpper::compare(const char16_t* text, std::size_t n) {
    if (!upperReady && length > Capacity) {
        return compareNoCaseNW(source->data, length, text, n);
    }
    if (!upperReady) {
        build();
    }
    return compareStrNW(upper, length, text, n);
}

int ZuStrUpper::equals(const char16_t* text, std::size_t n) {
    if (n != length) {
        return 0;
    }
    if (!upperReady) {
        if (equalUnitsW(source->data, text, n)) {
            return 1;
        }
        if (length > Capacity) {
            return equalNoCaseNW(source->data, length, text, n);
        }
        build();
    }
    return equalUnitsW(upper, text, n);
}

char16_t ZuStrUpper::firstChar() {
    if (length == 0) {
        return 0;
    }
    if (length > Capacity) {
        return static_cast<char16_t>(u_toupper(source->data[0]));
    }
    if (!upperReady) {
        build();
    }
    return upper[0];
}
