// The tokenizer over SQL and attribute text: ZuScannerW over UTF-16, ZuScanner over 8-bit
// text in a ZuCharSetMode. A token is a view into the scanned text with a type and a start
// index; nothing is copied. Owners set the options (quote characters, nesting, comments,
// identifier characters) directly on the scanner before scanning.
#pragma once

#include "zuobject.h"
#include "zustring.h"

#include <cstdint>

// Token types. Any value not listed is an operator: the character's code, or first
// character * 256 + second character for a two-character operator.
enum ZuTokenType : std::uint32_t {
    ZuTokenNone = 0, // nothing read yet; scanUntil's empty value
    ZuTokenEnd = 1,
    ZuTokenWord = 2,
    ZuTokenQuoted = 3, // quotes or brackets included
    ZuTokenUnterminated = 4, // the text ended inside a quote or bracket
    ZuTokenNumber = 5,
    ZuTokenRun = 6, // mode 1
    ZuTokenName = 7, // mode 2
    ZuTokenValue = 8, // scanUntil
    ZuTokenNumberAtEnd = 9, // a number that reached the end after a '.', or began with '.'
    ZuTokenUnknown = 10,
    ZuTokenComment = 11,
    ZuTokenOuterJoin = 12, // "(+)"
};

constexpr std::uint32_t zuOperatorType(char first, char second = 0) {
    return second ? (std::uint32_t(static_cast<unsigned char>(first)) << 8) | static_cast<unsigned char>(second)
                  : static_cast<unsigned char>(first);
}

// Scanner modes of nextToken.
enum : std::int32_t { ZuScanNormal = 0, ZuScanRuns = 1, ZuScanNames = 2 };

class ZuTokenW : public ZuSubStringW {
public:
    ZuTokenW() = default;
    std::uint32_t type = ZuTokenNone;
    std::uint32_t start = 0;
};

class ZuToken : public ZuSubString {
public:
    ZuToken() = default;
    int equalsNoCase(const char* other) const;
    int equalsNoCaseN(const char* other, std::uint32_t n) const;
    std::uint32_t type = ZuTokenNone;
    std::uint32_t start = 0;
};

// Whether a byte starts a multibyte character of 8-bit text in the given mode. Every
// 8-bit step of the scanner goes through here. UTF-8 (mode 3) answers by its lead bytes;
// the ANSI code page has no double-byte lead bytes until the code-page layer answers.
bool zuScanIsLeadByte(unsigned char byte, ZuCharSetMode mode) noexcept;
// Bytes of the character that starts with this byte: mode 3 by the UTF-8 lead byte (below
// 0xC0 one, below 0xE0 two, below 0xF0 three, else four), otherwise two for a lead byte.
inline std::uint32_t zuScanCharLen(unsigned char byte, ZuCharSetMode mode) noexcept {
    if (!zuScanIsLeadByte(byte, mode)) {
        return 1;
    }
    if (mode == ZuCharSetUtf8) {
        return byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
    }
    return 2;
}

// Units of the character at pos of a text of length units, never beyond its end. A UTF-8
// lead byte takes the bytes after it only when they are its continuation bytes, and a high
// surrogate the unit after it only when that is a low surrogate; otherwise it stands alone,
// so that a broken character never takes in the brace, quote or separator after it.
// Everything that steps attribute text in step with the scanner goes through these.
std::uint32_t zuScanCharWidth(const char* text, std::uint32_t pos, std::uint32_t length, ZuCharSetMode mode) noexcept;
std::uint32_t zuScanCharWidth(const char16_t* text, std::uint32_t pos, std::uint32_t length) noexcept;

// A scanner's set of extra characters (identifier starts, identifier parts, delimiters).
template <class Unit> class ZuScanCharSet {
public:
    ZuScanCharSet() = default;
    ~ZuScanCharSet();
    ZuScanCharSet(const ZuScanCharSet&) = delete;
    ZuScanCharSet& operator=(const ZuScanCharSet&) = delete;

    // Both return 0, or 1 after the out-of-memory handler (the set is then unchanged).
    int set(const Unit* chars);
    int append(const Unit* chars);
    void clear();
    bool empty() const { return length == 0; }
    // Whether the character of width units at p is one of the set's characters (whole
    // characters only; mode steps 8-bit sets).
    bool contains(const Unit* p, std::uint32_t width, ZuCharSetMode mode) const;

    Unit* units = nullptr;
    std::uint32_t length = 0;
};

class ZuScannerW : public ZuObject {
public:
    ZuScannerW(const char16_t* text, std::uint32_t length);
    explicit ZuScannerW(const char16_t* text);
    explicit ZuScannerW(const ZuSubStringW& view);
    // Over an editable string, which replaceToken may change.
    explicit ZuScannerW(ZuStringW& source);
    ~ZuScannerW() override;

    void setText(const char16_t* text, std::uint32_t length);
    // Adds the characters to both identStartChars and identPartChars; 0, or 1 after the
    // out-of-memory handler.
    int addIdentifierChars(const char16_t* chars);

    std::uint32_t nextToken(ZuTokenW& token, std::int32_t mode = ZuScanNormal);
    std::uint32_t scanUntil(ZuTokenW& token, char16_t terminator);
    int matchPhraseN(ZuTokenW& token, const char16_t* phrase, std::uint32_t phraseLength);
    int matchPhrase(ZuTokenW& token, const char16_t* phrase);
    // phrases: NUL-terminated phrases one after the other, ended by an empty one.
    int matchAnyPhrase(ZuTokenW& token, const char16_t* phrases);
    // Replaces the token's units in the source string (an empty replacement deletes) and
    // goes on scanning after the replacement; 0, or 1 when the string cannot grow or the
    // scanner has no source. Tokens read before stay views of the old text.
    int replaceToken(const ZuTokenW& token, const ZuSubStringW& replacement);

    const char16_t* text = nullptr;
    std::uint32_t length = 0;
    char16_t quoteChars[3] = {u'\'', u'"', u'`'}; // 0 disables a slot
    std::uint32_t position = 0;
    ZuStringW* source = nullptr; // the editable string of replaceToken; null for plain texts
    ZuScanCharSet<char16_t> identStartChars; // a white-space character listed here is not skipped
    ZuScanCharSet<char16_t> identPartChars;
    ZuScanCharSet<char16_t> delimiterChars; // when not empty, a word runs to the next delimiter
    char16_t extraOpen = 0xFFFF; // 0xFFFF: no extra bracket pair
    char16_t extraClose = 0;
    std::uint32_t lastCharWidth = 0;
    std::uint8_t braceNesting = 0;
    std::uint8_t parenNesting = 0;
    std::uint8_t returnComments = 0;
    std::uint8_t skipComments = 0;
    std::uint8_t dotNumbers = 1;
    std::uint8_t atEnd = 0;
    std::uint8_t bracketQuoting = 0;
    std::uint32_t braceValueMode = 0;

    // The flag accessors the shared scanning code reads in both widths.
    bool braceNestingOn() const { return braceNesting; }
    bool parenNestingOn() const { return parenNesting; }
    bool returnCommentsOn() const { return returnComments; }
    bool skipCommentsOn() const { return skipComments; }
    bool dotNumbersOn() const { return dotNumbers; }
    bool bracketQuotingOn() const { return bracketQuoting; }
    void setAtEnd(bool on) { atEnd = on; }
    ZuCharSetMode unitMode() const { return ZuCharSetUtf16; }
};

class ZuScanner : public ZuObject {
public:
    enum : std::uint32_t {
        BraceNesting = 1u << 0,
        ParenNesting = 1u << 1,
        ReturnComments = 1u << 2,
        SkipComments = 1u << 3,
        DotNumbers = 1u << 4,
        AtEnd = 1u << 5,
    };

    ZuScanner();
    explicit ZuScanner(const ZuSubString& view);
    ~ZuScanner() override;

    void setText(const char* text, std::uint32_t length, ZuCharSetMode mode);
    int addIdentifierChars(const char* chars);

    std::uint32_t nextToken(ZuToken& token, std::int32_t mode = ZuScanNormal);
    std::uint32_t scanUntil(ZuToken& token, char terminator);

    const char* text = nullptr;
    std::uint32_t length = 0;
    char quoteChars[3] = {'\'', '"', '`'};
    std::uint32_t position = 0;
    ZuScanCharSet<char> identStartChars;
    ZuScanCharSet<char> identPartChars;
    ZuScanCharSet<char> delimiterChars;
    std::uint16_t extraOpen = 0xFFFF;
    std::uint16_t extraClose = 0;
    std::uint32_t lastCharWidth = 0;
    std::uint32_t flags = DotNumbers;
    std::uint32_t braceValueMode = 0;
    ZuCharSetMode charSetMode = ZuCharSetAnsi;

    bool braceNestingOn() const { return flags & BraceNesting; }
    bool parenNestingOn() const { return flags & ParenNesting; }
    bool returnCommentsOn() const { return flags & ReturnComments; }
    bool skipCommentsOn() const { return flags & SkipComments; }
    bool dotNumbersOn() const { return flags & DotNumbers; }
    bool bracketQuotingOn() const { return false; }
    void setAtEnd(bool on) { flags = on ? (flags | AtEnd) : (flags & ~AtEnd); }
    ZuCharSetMode unitMode() const { return charSetMode; }
};
