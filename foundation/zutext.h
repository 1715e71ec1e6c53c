// Text utilities on raw UTF-16 and 8-bit text, shared by the string classes and the rest
// of the libraries.
//
// Naming: a plain name works on NUL-terminated 8-bit text, W on UTF-16, WSwapped on UTF-16
// stored in the opposite byte order; N takes a length instead of a terminator; Mb steps
// whole characters of 8-bit text by a ZuCharSetMode (3 UTF-8, anything else the ANSI code
// page with its lead bytes). Copies return the address of the terminator they wrote;
// searches return the match or null. Three-way comparisons return -1, 0 or 1 and equality
// tests 1 or 0. Nothing here allocates unless it says so, a surrogate pair is never split
// and 8-bit text is never matched inside a multibyte character.
#pragma once

#include <cstddef>
#include <cstdint>

class ZuSubStringW;

// Copies, widening, narrowing, quoting.
char* copyStrBounded(char* destination, std::size_t size, const char* source);
char* copyStrNBounded(char* destination, std::size_t size, const char* source, std::size_t n);
char* copyStrN(char* destination, const char* source, std::size_t n);
char16_t* copyStrW(char16_t* destination, const char16_t* source);
// At most size - 1 units; a high surrogate whose partner would be cut off is dropped too.
char16_t* copyStrBoundedW(char16_t* destination, std::size_t size, const char16_t* source);
char16_t* copyStrNW(char16_t* destination, const char16_t* source, std::size_t n);
char16_t* copyStrNWSwapped(char16_t* destination, const char16_t* source, std::size_t n);
char16_t* widenStr(char16_t* destination, const char* source);
char16_t* widenStrN(char16_t* destination, const char* source, std::size_t n);
char* narrowStr(char* destination, const char16_t* source);
char* narrowStrN(char* destination, const char16_t* source, std::size_t n);
char* narrowStrNBounded(char* destination, std::size_t size, const char16_t* source, std::size_t n);
// Writes quote, the text with each quote doubled, quote and NUL (room: 2n + 3 units).
char16_t* quoteToW(char16_t* destination, const char16_t* text, std::size_t n, char16_t quote);
// The units between the first (the quote) and the last, doubled quotes made single.
char16_t* unquoteToW(char16_t* destination, const char16_t* text, std::size_t n);
// In place; returns the new length, or n when the text is not enclosed in the quote.
std::size_t unquoteW(char16_t* text, std::size_t n, char16_t quote);
// A new zuMalloc block holding the n bytes and a terminator; null when out of memory.
char* dupStrN(const char* text, std::size_t n);

// Searches.
const char16_t* findCharW(const char16_t* string, char16_t unit);
const char16_t* findCharNW(const char16_t* text, std::size_t n, char16_t unit);
const char16_t* findLastCharNW(const char16_t* text, std::size_t n, char16_t unit);
const char16_t* findAnyCharNW(const char16_t* text, std::size_t n, const char16_t* set);
const char16_t* findStrW(const char16_t* string, const char16_t* needle, std::size_t needleLength);
const char16_t* findStrNW(const char16_t* text, std::size_t n, const char16_t* needle, std::size_t needleLength);
const char16_t* findCharNoCaseW(const char16_t* string, char16_t unit);
const char16_t* findCharNoCaseNW(const char16_t* text, std::size_t n, char16_t unit);
const char16_t* findStrNoCaseW(const char16_t* string, const char16_t* needle, std::size_t needleLength);
const char16_t* findStrNoCaseNW(const char16_t* text, std::size_t n, const char16_t* needle, std::size_t needleLength);
// The last '.' of a path with no separator after it ('\' as the system writes paths, and
// '/' as Linux does).
const char16_t* findExtensionW(const char16_t* path, std::size_t n);
const char* findCharMb(const char* string, char byte, int mode);
const char* findLastCharMb(const char* string, char byte, int mode);
const char* findStrMb(const char* string, const char* needle, int mode);
const char* findStrNMb(const char* text, std::size_t n, const char* needle, std::size_t needleLength, int mode);
const char* findStrNoCaseNMb(const char* text, std::size_t n, const char* needle, std::size_t needleLength, int mode);
const char* findStrNoCaseMb(const char* string, const char* needle, int mode);

// Comparisons.
int compareStrW(const char16_t* first, const char16_t* second);
// Code-point order: a surrogate pair sorts above every other BMP unit.
int compareStrNW(const char16_t* first, std::size_t firstLength, const char16_t* second, std::size_t secondLength);
int compareStrCodePointW(const char16_t* first, const char16_t* second);
int compareNoCaseW(const char16_t* first, const char16_t* second);
int compareNoCaseNW(const char16_t* first, std::size_t firstLength, const char16_t* second, std::size_t secondLength);
int compareTextStrNoCaseW(const char16_t* text, std::size_t length, const char16_t* string);
int compareStrN(const char* first, std::size_t firstLength, const char* second, std::size_t secondLength);
// ANSI text: single bytes upper-cased, double-byte characters compared as they are.
int compareNoCaseN(const char* first, std::size_t firstLength, const char* second, std::size_t secondLength);
int compareNoCaseA(const char* first, const char* second);
// The user's collation, as the sort's text keys order.
int compareStrNLocale(const char* first, std::size_t firstLength, const char* second, std::size_t secondLength);
int equalStrW(const char16_t* first, const char16_t* second);
int equalTextStrW(const char16_t* text, std::size_t length, const char16_t* string);
int equalStrTextW(const char16_t* string, const char16_t* text, std::size_t length);
int equalUnitsW(const char16_t* first, const char16_t* second, std::size_t n);
int equalNoCaseW(const char16_t* first, const char16_t* second);
int equalTextStrNoCaseW(const char16_t* text, std::size_t length, const char16_t* string);
int equalStrTextNoCaseW(const char16_t* string, const char16_t* text, std::size_t length);
int equalNoCaseNW(const char16_t* first, std::size_t firstLength, const char16_t* second, std::size_t secondLength);
// Two texts of the same length n.
int equalNoCaseNW(const char16_t* first, const char16_t* second, std::size_t n);
int equalNoCaseN(const char* first, std::size_t firstLength, const char* second, std::size_t secondLength);
int equalNoCaseN(const char* first, const char* second, std::size_t n);

// The one rule by which every stepper here, the strings and the scanner measure a
// character: a high surrogate takes the unit after it only when that is a low surrogate,
// a UTF-8 lead byte the bytes after it only when they are its continuation bytes, and a
// double-byte lead byte its trail only when one is there (neither the end nor a NUL).
// Anything else is a character of one unit, so that a broken character never hides the
// quote, brace or placeholder after it.
//
// Units of the character at index i (< n) of a counted UTF-16 text.
inline std::size_t charWidthW(const char16_t* text, std::size_t i, std::size_t n) {
    char16_t u = text[i];
    if (u < 0xD800 || u > 0xDBFF) {
        return 1;
    }
    return i + 1 < n && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF ? 2 : 1;
}
// Bytes of the character at p of 8-bit text that has left (>= 1) bytes from p on. Mode 3 is
// UTF-8; any other mode is the ANSI code page, which is read as UTF-8 when it is UTF-8.
std::size_t multibyteCharWidth(const char* p, std::size_t left, int mode);
inline std::size_t charWidthMb(const char* p, std::size_t left, int mode) {
    return static_cast<unsigned char>(*p) < 0x80 ? 1 : multibyteCharWidth(p, left, mode);
}

// UTF-16 navigation and classes. The pointer forms read the unit after a high surrogate to
// see whether it completes the pair; bounded callers keep indexes inside their texts.
const char16_t* nextCharW(const char16_t* p);
std::size_t nextCharIndexW(const char16_t* text, std::size_t index);
std::size_t prevCharIndexW(const char16_t* text, std::size_t index);
const char16_t* prevCharW(const char16_t* start, const char16_t* p);
std::size_t lastCharIndexW(const char16_t* text, std::size_t n);
std::size_t countCharsW(const char16_t* string);
// Class of the code point at p (a pair combined when p[1] completes it).
int isSpaceW(const char16_t* p);
int isSpaceWSwapped(const char16_t* p);
int isAlphaW(const char16_t* p);
int isAlnumW(const char16_t* p);
void upperCaseW(char16_t* string);
void upperCaseW(char16_t* text, std::size_t n);
void upperCaseNW(char16_t* text, std::size_t n);
void lowerCaseW(char16_t* string);

// 8-bit navigation and classes, on NUL-terminated text: a character never takes in the
// terminator.
std::size_t charLenMb(const char* p, int mode);
const char* nextCharMb(const char* p, int mode);
std::size_t nextCharIndexMb(const char* text, std::size_t index, int mode);
const char* prevCharMb(const char* start, const char* p, int mode);
std::size_t prevCharIndexMb(const char* text, std::size_t index, int mode);
const char* lastCharMb(const char* string, int mode);
// In mode 2 the text is UTF-16 and its units are counted up to maximum.
std::size_t countCharsMb(const char* string, int mode, std::size_t maximum);
std::size_t countCharsUtf8(const char* text, std::size_t n);
int isLeadByte(const char* p);
int isLeadByteAt(const char* text, std::size_t index);
// White space: the C locale's, or the ideographic space 0x81 0x40 when 0x81 is a lead byte.
int isSpaceMb(const char* p);
int isSpaceAtMb(const char* text, std::size_t index);
const char* skipSpaceMb(const char* string, int mode);
int isAlphaMb(const char* p, int mode);
int isAlnumMb(const char* p, int mode);

// Trimming and matching.
std::size_t trimmedLengthW(const char16_t* text, std::size_t n);
std::size_t trimmedLengthWSwapped(const char16_t* text, std::size_t n);
std::size_t trimTrailingW(char16_t* string);
// SQL LIKE: 1 when the text matches the pattern. Unless exactLength is set, trailing white
// space of both is ignored.
int matchLikePatternW(const char16_t* text, std::size_t textLength, const char16_t* pattern, std::size_t patternLength,
                      char16_t manyWildcard, char16_t oneWildcard, char16_t escape, int caseSensitive, int exactLength);
int likeCharEqualsW(const char16_t* textChar, const char16_t* patternChar, int caseSensitive);
// The same matcher on 8-bit text, stepping whole characters by mode; case is ignored for
// single-byte characters only.
int matchLikePatternMb(const char* text, std::size_t textLength, const char* pattern, std::size_t patternLength,
                       char manyWildcard, char oneWildcard, char escape, int caseSensitive, int exactLength, int mode);

// A keyword matcher with a cached upper-case copy of a short source, for comparisons
// against texts already in upper case.
struct ZuStrUpper {
    static constexpr std::uint32_t Capacity = 24;

    explicit ZuStrUpper(const ZuSubStringW* text);
    int compare(const char16_t* text, std::size_t n);
    int equals(const char16_t* text, std::size_t n);
    char16_t firstChar();

    const ZuSubStringW* source;
    char16_t upper[Capacity];
    std::uint32_t length;
    std::uint32_t upperReady;

private:
    void build();
};
