#include "zuscanne.h"

#include "zutext.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

ZU_IDENT("zuscanne.cpp", "1.1", "2026-12-27");

namespace {
// The operator table in its fixed order: a two-character entry follows the single character
// that begins it, and the first matching second character wins. The final 0 ends it.
constexpr std::uint32_t operatorTable[] = {'?',
                                           ',',
                                           '(',
                                           ')',
                                           '.',
                                           '=',
                                           zuOperatorType('=', '='),
                                           zuOperatorType('=', '*'),
                                           zuOperatorType('=', '<'),
                                           zuOperatorType('=', '>'),
                                           '+',
                                           zuOperatorType('+', '+'),
                                           '&',
                                           zuOperatorType('&', '&'),
                                           '|',
                                           zuOperatorType('|', '|'),
                                           '-',
                                           zuOperatorType('-', '-'),
                                           '/',
                                           zuOperatorType('/', '/'),
                                           '*',
                                           zuOperatorType('*', '*'),
                                           zuOperatorType('*', '='),
                                           '>',
                                           zuOperatorType('>', '='),
                                           '<',
                                           zuOperatorType('<', '='),
                                           zuOperatorType('<', '>'),
                                           '!',
                                           zuOperatorType('!', '='),
                                           zuOperatorType('!', '<'),
                                           zuOperatorType('!', '>'),
                                           ';',
                                           ':',
                                           '{',
                                           '}',
                                           '$',
                                           '#',
                                           '%',
                                           '@',
                                           '"',
                                           '\'',
                                           '`',
                                           0};
static_assert(sizeof operatorTable / sizeof operatorTable[0] == 44);

// Index of each single-character entry, so a lookup starts at its entry instead of walking.
struct OperatorIndex {
    std::int8_t at[128];
};
constexpr OperatorIndex makeOperatorIndex() {
    OperatorIndex index{};
    for (auto& slot : index.at) {
        slot = -1;
    }
    for (int i = 0; operatorTable[i] != 0; ++i) {
        if (operatorTable[i] < 128) {
            index.at[operatorTable[i]] = static_cast<std::int8_t>(i);
        }
    }
    return index;
}
constexpr OperatorIndex operatorIndex = makeOperatorIndex();

enum : std::uint8_t { ClassSpace = 1, ClassAlpha = 2, ClassDigit = 4 };

// ASCII answers of ICU's u_isWhitespace, u_isalpha and u_isdigit, which the scanner would
// otherwise ask for every character of every SQL text.
struct AsciiClasses {
    std::uint8_t of[128];
};
constexpr AsciiClasses makeAsciiClasses(bool icuSpaces) {
    AsciiClasses classes{};
    for (int c = 0; c < 128; ++c) {
        std::uint8_t v = 0;
        if ((c >= 9 && c <= 13) || c == 32 || (icuSpaces && c >= 0x1C && c <= 0x1F)) {
            v |= ClassSpace;
        }
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
            v |= ClassAlpha;
        }
        if (c >= '0' && c <= '9') {
            v |= ClassDigit;
        }
        classes.of[c] = v;
    }
    return classes;
}
constexpr AsciiClasses wideClasses = makeAsciiClasses(true);
// The C library's classes in the "C" locale, which is all the 8-bit text ever sees.
constexpr AsciiClasses narrowClasses = makeAsciiClasses(false);

// 8-bit characters of more than one byte are coded with this bit and their first two bytes,
// so that they never equal an ASCII character and always count as letters.
constexpr std::uint32_t MultiByte = 0x80000000u;
// The ideographic space 0x81 0x40, which is white space where 0x81 is a lead byte.
constexpr std::uint32_t IdeographicSpaceMb = MultiByte | 0x8140u;

inline bool isRunStop(std::uint32_t c) { return c == ',' || c == '/' || c == '(' || c == ')' || c == '|'; }

struct WideTraits {
    using Unit = char16_t;
    using Token = ZuTokenW;
    static std::uint32_t widthAt(const char16_t* text, std::uint32_t pos, std::uint32_t length, ZuCharSetMode) {
        return zuScanCharWidth(text, pos, length);
    }
    static std::uint32_t codeOf(const char16_t* p, std::uint32_t width) {
        if (width == 2 && U16_IS_TRAIL(p[1])) {
            return static_cast<std::uint32_t>(U16_GET_SUPPLEMENTARY(p[0], p[1]));
        }
        return p[0];
    }
    static std::uint32_t unitValue(char16_t u) { return u; }
    static bool isSpace(std::uint32_t c) {
        return c < 128 ? (wideClasses.of[c] & ClassSpace) : u_isWhitespace(static_cast<UChar32>(c));
    }
    static bool isAlpha(std::uint32_t c) {
        return c < 128 ? (wideClasses.of[c] & ClassAlpha) : u_isalpha(static_cast<UChar32>(c));
    }
    static bool isDigit(std::uint32_t c) {
        return c < 128 ? (wideClasses.of[c] & ClassDigit) : u_isdigit(static_cast<UChar32>(c));
    }
    static void setMode(ZuTokenW&, ZuCharSetMode) {}
};

struct NarrowTraits {
    using Unit = char;
    using Token = ZuToken;
    static std::uint32_t widthAt(const char* text, std::uint32_t pos, std::uint32_t length, ZuCharSetMode mode) {
        return zuScanCharWidth(text, pos, length, mode);
    }
    static std::uint32_t codeOf(const char* p, std::uint32_t width) {
        auto first = static_cast<unsigned char>(p[0]);
        if (width == 1) {
            return first;
        }
        return MultiByte | (std::uint32_t(first) << 8) | static_cast<unsigned char>(p[1]);
    }
    static std::uint32_t unitValue(char u) { return static_cast<unsigned char>(u); }
    static bool isSpace(std::uint32_t c) {
        return c < 128 ? (narrowClasses.of[c] & ClassSpace) : c == IdeographicSpaceMb;
    }
    static bool isAlpha(std::uint32_t c) { return c < 128 ? (narrowClasses.of[c] & ClassAlpha) : (c & MultiByte); }
    static bool isDigit(std::uint32_t c) { return c < 128 && (narrowClasses.of[c] & ClassDigit); }
    static void setMode(ZuToken& token, ZuCharSetMode mode) { token.charSetMode = mode; }
};

// The scanning rules, written once for both widths. S is the scanner class.
template <class S, class T> class Engine {
public:
    using Unit = typename T::Unit;
    using Token = typename T::Token;

    explicit Engine(S& scanner) : s(scanner) {}

    std::uint32_t nextToken(Token& token, std::int32_t mode) {
        for (;;) {
            std::uint32_t c;
            if (!read(c)) {
                return finish(token, s.position, s.position, ZuTokenEnd);
            }
            std::uint32_t begin = s.position - s.lastCharWidth;
            if (T::isSpace(c) && !inSet(s.identStartChars, begin, s.lastCharWidth)) {
                continue;
            }
            std::uint32_t n = peek(0);
            std::uint32_t type;
            if (isQuote(c)) {
                type = readQuoted(c) ? ZuTokenQuoted : ZuTokenUnterminated;
            } else if (c == '(' && s.parenNestingOn()) {
                type = readNested('(', ')') ? ZuTokenQuoted : ZuTokenUnterminated;
            } else if (c == '{' && s.braceNestingOn()) {
                type = readNested('{', '}') ? ZuTokenQuoted : ZuTokenUnterminated;
            } else if (s.extraOpen != 0xFFFF && c == s.extraOpen) {
                type = readNested(s.extraOpen, s.extraClose) ? ZuTokenQuoted : ZuTokenUnterminated;
            } else if (c == '[' && s.bracketQuotingOn()) {
                type = readQuoted(']') ? ZuTokenQuoted : ZuTokenUnterminated;
            } else if (opensComment(c, n) && commentsRead()) {
                std::uint32_t end = readComment(c);
                if (s.returnCommentsOn()) {
                    return finish(token, begin, end, ZuTokenComment);
                }
                // The caller's mode applied to the token the comment stood in front of.
                mode = ZuScanNormal;
                continue;
            } else {
                type = classify(c, n, begin, mode);
            }
            return finish(token, begin, s.position, type);
        }
    }

    std::uint32_t scanUntil(Token& token, std::uint32_t terminator) {
        std::uint32_t c;
        do {
            if (!read(c)) {
                return finish(token, s.position, s.position, ZuTokenEnd);
            }
        } while (T::isSpace(c));
        std::uint32_t begin = s.position - s.lastCharWidth;
        if (c == terminator) {
            pushBack();
            return finish(token, begin, begin, ZuTokenNone);
        }
        std::uint32_t type = ZuTokenValue;
        if (c == '{' && s.braceValueMode == 1) {
            if (!readQuoted('}')) {
                type = ZuTokenUnterminated;
            }
        } else {
            for (;;) {
                if (isQuote(c)) {
                    passQuote(c);
                } else if (c == '(' && s.parenNestingOn()) {
                    readNested('(', ')');
                } else if (c == '{' && s.braceNestingOn()) {
                    readNested('{', '}');
                }
                if (!read(c)) {
                    break;
                }
                if (c == terminator) {
                    pushBack();
                    break;
                }
            }
        }
        std::uint32_t end = s.position;
        // White space is never a surrogate or a multibyte lead, so a unit-wise trim steps
        // back over whole characters.
        while (end > begin && T::isSpace(T::unitValue(s.text[end - 1]))) {
            --end;
        }
        return finish(token, begin, end, type);
    }

private:
    bool read(std::uint32_t& c) {
        if (s.position >= s.length) {
            s.setAtEnd(true);
            s.lastCharWidth = 0;
            return false;
        }
        std::uint32_t width = T::widthAt(s.text, s.position, s.length, s.unitMode());
        c = T::codeOf(s.text + s.position, width);
        s.position += width;
        s.lastCharWidth = width;
        return true;
    }

    void pushBack() {
        s.position -= s.lastCharWidth;
        s.lastCharWidth = 0;
        s.setAtEnd(false);
    }

    std::uint32_t peek(std::uint32_t offset) const {
        std::uint32_t at = s.position + offset;
        return at < s.length ? T::unitValue(s.text[at]) : 0;
    }

    bool isQuote(std::uint32_t c) const {
        for (Unit q : s.quoteChars) {
            if (q && c == T::unitValue(q)) {
                return true;
            }
        }
        return false;
    }

    bool commentsRead() const { return s.returnCommentsOn() || s.skipCommentsOn(); }
    static bool opensComment(std::uint32_t c, std::uint32_t n) {
        return (c == '-' && n == '-') || (c == '/' && n == '*');
    }

    bool inSet(const ZuScanCharSet<Unit>& set, std::uint32_t at, std::uint32_t width) const {
        return !set.empty() && set.contains(s.text + at, width, s.unitMode());
    }

    // Reads up to the closing q; a doubled q stands for itself. False when the text ends.
    bool readQuoted(std::uint32_t q) {
        std::uint32_t c;
        while (read(c)) {
            if (c == q) {
                if (peek(0) != q) {
                    return true;
                }
                read(c);
            }
        }
        return false;
    }

    // scanUntil passes over a quoted part to the next same quote; doubled quotes fall out.
    void passQuote(std::uint32_t q) {
        std::uint32_t c;
        while (read(c) && c != q) {
        }
    }

    // With comments read, a comment inside the group is passed over like a literal: a
    // bracket in it neither opens nor closes, just as the escape walker sees it.
    bool readNested(std::uint32_t open, std::uint32_t close) {
        std::uint32_t depth = 1;
        std::uint32_t c;
        while (read(c)) {
            if (isQuote(c)) {
                if (!readQuoted(c)) {
                    return false;
                }
            } else if (commentsRead() && opensComment(c, peek(0))) {
                readComment(c);
            } else if (c == open) {
                ++depth;
            } else if (c == close && --depth == 0) {
                return true;
            }
        }
        return false;
    }

    // Returns where the comment token ends. A line comment's line feed is consumed but is
    // not part of it; the "/*" that opens a block comment cannot also close it.
    std::uint32_t readComment(std::uint32_t first) {
        std::uint32_t c;
        read(c);
        if (first == '-') {
            while (read(c)) {
                if (c == '\n') {
                    return s.position - 1;
                }
            }
            return s.position;
        }
        while (read(c)) {
            if (c == '*' && peek(0) == '/') {
                read(c);
                return s.position;
            }
        }
        return s.position;
    }

    std::uint32_t operatorType(std::uint32_t c, std::uint32_t n) {
        if (c >= 128 || operatorIndex.at[c] < 0) {
            return ZuTokenUnknown;
        }
        int i = operatorIndex.at[c];
        for (int j = i + 1; operatorTable[j] != 0 && (operatorTable[j] >> 8) == c; ++j) {
            // A second character that opens a comment is the comment's: "//*" is "/" before
            // "/*" to every other walker of SQL text, and a marker in it is no marker.
            if ((operatorTable[j] & 0xFF) == n && !(commentsRead() && opensComment(n, peek(1)))) {
                std::uint32_t second;
                read(second);
                return operatorTable[j];
            }
        }
        return operatorTable[i];
    }

    bool wordContinues(std::uint32_t x, std::uint32_t at, std::uint32_t width) const {
        if (!s.delimiterChars.empty()) {
            return !inSet(s.delimiterChars, at, width);
        }
        return T::isAlpha(x) || T::isDigit(x) || x == '_' || inSet(s.identPartChars, at, width);
    }

    std::uint32_t classify(std::uint32_t c, std::uint32_t n, std::uint32_t begin, std::int32_t mode) {
        std::uint32_t width = s.lastCharWidth;
        std::uint32_t type;
        if (mode == ZuScanRuns && !isRunStop(c)) {
            type = ZuTokenRun;
        } else if (mode == ZuScanNames && (T::isAlpha(c) || c == '_' || c == '#')) {
            type = ZuTokenName;
        } else if (!s.delimiterChars.empty() && !inSet(s.delimiterChars, begin, width)) {
            type = ZuTokenWord;
        } else if (T::isAlpha(c) || c == '_' || inSet(s.identStartChars, begin, width)) {
            type = ZuTokenWord;
        } else if (T::isDigit(c)) {
            type = ZuTokenNumber;
        } else if (s.dotNumbersOn() && c == '.' && T::isDigit(n)) {
            type = ZuTokenNumberAtEnd;
        } else if (c == '(' && n == '+' && peek(1) == ')') {
            s.position += 2;
            s.lastCharWidth = 1;
            return ZuTokenOuterJoin;
        } else {
            return operatorType(c, n);
        }
        std::uint32_t x;
        while (read(x)) {
            std::uint32_t at = s.position - s.lastCharWidth;
            bool goesOn;
            switch (type) {
            case ZuTokenRun:
                goesOn = x >= 33 && !isRunStop(x);
                break;
            case ZuTokenName:
                goesOn = T::isAlpha(x) || T::isDigit(x) || x == '_' || x == '#' || x == '$' ||
                         wordContinues(x, at, s.lastCharWidth);
                break;
            case ZuTokenWord:
                goesOn = wordContinues(x, at, s.lastCharWidth);
                break;
            case ZuTokenNumber:
                if (x == '.' && s.dotNumbersOn()) {
                    type = ZuTokenNumberAtEnd;
                    goesOn = true;
                } else {
                    goesOn = T::isDigit(x);
                }
                break;
            default: // ZuTokenNumberAtEnd: only the end of the text keeps this type
                goesOn = T::isDigit(x);
                if (!goesOn) {
                    type = ZuTokenNumber;
                }
                break;
            }
            if (!goesOn) {
                pushBack();
                break;
            }
        }
        return type;
    }

    std::uint32_t finish(Token& token, std::uint32_t begin, std::uint32_t end, std::uint32_t type) {
        token.data = s.text + begin;
        token.length = end - begin;
        token.type = type;
        token.start = begin;
        T::setMode(token, s.unitMode());
        return type;
    }

    S& s;
};

template <class Unit> std::uint32_t unitsOf(const Unit* text) {
    std::uint32_t n = 0;
    if (text) {
        while (text[n]) {
            ++n;
        }
    }
    return n;
}

std::uint32_t setWidthAt(const char16_t* units, std::uint32_t i, std::uint32_t length, ZuCharSetMode mode) {
    return WideTraits::widthAt(units, i, length, mode);
}
std::uint32_t setWidthAt(const char* units, std::uint32_t i, std::uint32_t length, ZuCharSetMode mode) {
    return NarrowTraits::widthAt(units, i, length, mode);
}
} // namespace

bool zuScanIsLeadByte(unsigned char byte, ZuCharSetMode mode) noexcept {
    if (mode == ZuCharSetUtf8) {
        return byte >= 0xC0;
    }
    // The ANSI code page's double-byte lead bytes come from the code-page layer; until it
    // answers here every byte is a character of its own.
    return false;
}

// The text functions' width rule, for the bytes the scanner takes as lead bytes.
std::uint32_t zuScanCharWidth(const char* text, std::uint32_t pos, std::uint32_t length, ZuCharSetMode mode) noexcept {
    if (!zuScanIsLeadByte(static_cast<unsigned char>(text[pos]), mode)) {
        return 1;
    }
    return static_cast<std::uint32_t>(charWidthMb(text + pos, length - pos, mode));
}

std::uint32_t zuScanCharWidth(const char16_t* text, std::uint32_t pos, std::uint32_t length) noexcept {
    return static_cast<std::uint32_t>(charWidthW(text, pos, length));
}

template <class Unit> ZuScanCharSet<Unit>::~ZuScanCharSet() { zuFree(units); }

template <class Unit> int ZuScanCharSet<Unit>::set(const Unit* chars) {
    std::uint32_t n = unitsOf(chars);
    auto* block = static_cast<Unit*>(zuMalloc((std::size_t(n) + 1) * sizeof(Unit)));
    if (!block) {
        return 1;
    }
    copyBytes(block, chars, std::size_t(n) * sizeof(Unit));
    block[n] = 0;
    zuFree(units);
    units = block;
    length = n;
    return 0;
}

template <class Unit> int ZuScanCharSet<Unit>::append(const Unit* chars) {
    std::uint32_t n = unitsOf(chars);
    if (n == 0) {
        return 0;
    }
    auto* block = static_cast<Unit*>(zuRealloc(units, (std::size_t(length) + n + 1) * sizeof(Unit)));
    if (!block) {
        return 1;
    }
    copyBytes(block + length, chars, std::size_t(n) * sizeof(Unit));
    length += n;
    block[length] = 0;
    units = block;
    return 0;
}

template <class Unit> void ZuScanCharSet<Unit>::clear() {
    zuFree(units);
    units = nullptr;
    length = 0;
}

template <class Unit> bool ZuScanCharSet<Unit>::contains(const Unit* p, std::uint32_t width, ZuCharSetMode mode) const {
    std::uint32_t i = 0;
    while (i < length) {
        std::uint32_t w = setWidthAt(units, i, length, mode);
        if (w == width && equalBytes(units + i, p, std::size_t(w) * sizeof(Unit))) {
            return true;
        }
        i += w;
    }
    return false;
}

template class ZuScanCharSet<char16_t>;
template class ZuScanCharSet<char>;

int ZuToken::equalsNoCase(const char* other) const { return equalsNoCaseN(other, unitsOf(other)); }

int ZuToken::equalsNoCaseN(const char* other, std::uint32_t n) const {
    return compareNoCaseN(data, length, other, n) == 0 ? 1 : 0;
}

ZuScannerW::ZuScannerW(const char16_t* t, std::uint32_t n) : text(t), length(n) {}

ZuScannerW::ZuScannerW(const char16_t* t) : text(t), length(unitsOf(t)) {}

ZuScannerW::ZuScannerW(const ZuSubStringW& view) : text(view.data), length(view.length) {}

ZuScannerW::ZuScannerW(ZuStringW& editable) : text(editable.data), length(editable.length), source(&editable) {}

ZuScannerW::~ZuScannerW() = default;

int ZuScannerW::replaceToken(const ZuTokenW& token, const ZuSubStringW& replacement) {
    if (!source) {
        return 1;
    }
    std::uint32_t n = replacement.data ? replacement.length : 0;
    // A null text deletes; an empty one must not be taken as NUL-terminated.
    if (source->replace(token.start, token.length, n ? replacement.data : nullptr, n)) {
        return 1;
    }
    text = source->data;
    length = source->length;
    position += n - token.length;
    return 0;
}

void ZuScannerW::setText(const char16_t* t, std::uint32_t n) {
    text = t;
    length = n;
    position = 0;
    lastCharWidth = 0;
    atEnd = 0;
    source = nullptr;
}

int ZuScannerW::addIdentifierChars(const char16_t* chars) {
    return identStartChars.append(chars) || identPartChars.append(chars) ? 1 : 0;
}

std::uint32_t ZuScannerW::nextToken(ZuTokenW& token, std::int32_t mode) {
    return Engine<ZuScannerW, WideTraits>(*this).nextToken(token, mode);
}

std::uint32_t ZuScannerW::scanUntil(ZuTokenW& token, char16_t terminator) {
    return Engine<ZuScannerW, WideTraits>(*this).scanUntil(token, terminator);
}

int ZuScannerW::matchPhraseN(ZuTokenW& token, const char16_t* phrase, std::uint32_t phraseLength) {
    std::uint32_t savedPosition = position;
    std::uint32_t savedWidth = lastCharWidth;
    std::uint8_t savedAtEnd = atEnd;
    std::uint32_t i = 0;
    bool first = true;
    for (;;) {
        std::uint32_t wordStart = i;
        while (i < phraseLength && phrase[i] != u' ') {
            ++i;
        }
        std::uint32_t wordLength = i - wordStart;
        bool matched;
        if (first) {
            matched = token.type != ZuTokenEnd && token.length == wordLength &&
                      equalNoCaseNW(token.data, phrase + wordStart, wordLength);
            first = false;
        } else {
            ZuTokenW next;
            nextToken(next, ZuScanNormal);
            matched = next.type != ZuTokenEnd && next.length == wordLength &&
                      equalNoCaseNW(next.data, phrase + wordStart, wordLength);
        }
        if (!matched) {
            position = savedPosition;
            lastCharWidth = savedWidth;
            atEnd = savedAtEnd;
            return 0;
        }
        if (i >= phraseLength) {
            break;
        }
        ++i; // the space between two words
    }
    token.length += position - savedPosition;
    return 1;
}

int ZuScannerW::matchPhrase(ZuTokenW& token, const char16_t* phrase) {
    return matchPhraseN(token, phrase, unitsOf(phrase));
}

int ZuScannerW::matchAnyPhrase(ZuTokenW& token, const char16_t* phrases) {
    for (const char16_t* p = phrases; p && *p;) {
        std::uint32_t n = unitsOf(p);
        if (matchPhraseN(token, p, n)) {
            return 1;
        }
        p += n + 1;
    }
    return 0;
}

ZuScanner::ZuScanner() = default;

ZuScanner::ZuScanner(const ZuSubString& view) : text(view.data), length(view.length), charSetMode(view.charSetMode) {}

ZuScanner::~ZuScanner() = default;

void ZuScanner::setText(const char* t, std::uint32_t n, ZuCharSetMode mode) {
    text = t;
    length = n;
    charSetMode = mode;
    position = 0;
    lastCharWidth = 0;
    flags &= ~AtEnd;
}

int ZuScanner::addIdentifierChars(const char* chars) {
    return identStartChars.append(chars) || identPartChars.append(chars) ? 1 : 0;
}

std::uint32_t ZuScanner::nextToken(ZuToken& token, std::int32_t mode) {
    return Engine<ZuScanner, NarrowTraits>(*this).nextToken(token, mode);
}

std::uint32_t ZuScanner::scanUntil(ZuToken& token, char terminator) {
    return Engine<ZuScanner, NarrowTraits>(*this).scanUntil(token, static_cast<unsigned char>(terminator));
}
