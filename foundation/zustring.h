// The strings of the foundation: views (ZuSubStringW over UTF-16, ZuSubString over 8-bit
// text that carries its ZuCharSetMode), owned strings over them (ZuStringW, ZuString), the
// wiping variant for secrets (ZuStringWEx) and the in-place rewriters (ZuReplaceStringW,
// ZuReplaceString).
//
// UTF-16 lengths count code units; operations that walk characters step over a surrogate
// pair as one and never split it. Strings are sized exactly: every growth goes through the
// string's reserve, which asks for precisely the room the operation needs, so a subclass
// decides how memory is replaced. Whether a NUL follows the text depends on the operation
// (assigns and replacements write one, plain appends do not). A borrowed buffer never
// grows (2716). Operations that can fail return 0, or 1 after posting into the thread's
// current error list; an allocation failure keeps the previous buffer and length.
#pragma once

#include "zuobject.h"

#include <cstdint>

struct UConverter;

// How an 8-bit text is encoded.
enum ZuCharSetMode : std::int32_t {
    ZuCharSetAnsi = 1, // the ANSI code page, with double-byte lead bytes
    ZuCharSetUtf16 = 2, // UTF-16 held in an 8-bit buffer
    ZuCharSetUtf8 = 3,
};

enum : std::uint16_t {
    ZuMsgBufferCannotGrow = 2716,
};

class ZuStringW;
class ZuString;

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
    // Searches answer the view's length when there is no match.
    std::uint32_t indexOfChar(char16_t unit, std::uint32_t start = 0) const;
    std::uint32_t indexOfText(const char16_t* text, std::uint32_t start = 0) const;
    std::uint32_t indexOfTextN(const char16_t* text, std::uint32_t textLength, std::uint32_t start) const;
    // Stops at the end of the view or at a NUL unit.
    std::uint32_t countChar(char16_t unit) const;
    int equals(const ZuSubStringW& other) const;
    // Case-insensitive three-way order; the shorter of two texts that share a prefix first.
    int compare(const ZuObject* other) const override;
    int isBraced() const;
    // Whether an attribute value must be written in braces.
    int needsBraces() const;
    // The view without its enclosing quotes, doubled quotes made single, written from the
    // target's start without a terminator; 1 when the target cannot grow.
    int unquoteTo(ZuStringW& target, char16_t quote) const;
    std::uint32_t hash() const;

    std::uint32_t length = 0;
    const char16_t* data = nullptr;
};

class ZuStringW : public ZuSubStringW {
public:
    ZuStringW() = default;
    ~ZuStringW() override;

    // Whole-string builders: a NUL follows the text.
    int assign(const char16_t* text, std::uint32_t n);
    int assign(const char16_t* text);
    // An empty buffer of capacity n + 1, no terminator.
    int allocate(std::uint32_t n);
    void adopt(char16_t* buffer, std::uint32_t bufferCapacity, std::uint32_t n);
    // The caller's buffer, never freed and never grown by the string.
    void borrow(char16_t* buffer, std::uint32_t bufferCapacity, std::uint32_t n);
    // Back to no buffer (and owning again). The narrow copy stays.
    void reset();
    // Exactly n units, shrinking too; 1 (2716) on a borrowed buffer, 1 after the
    // out-of-memory handler when the block cannot be had.
    virtual int reserve(std::uint32_t n);

    // No terminator.
    int append(const char16_t* text, std::uint32_t n);
    int appendText(const char16_t* text);
    int appendChar(char16_t unit);
    int appendAscii(const char* bytes, std::uint32_t n);
    // Terminated.
    int appendUnsigned(std::uint32_t value);
    int appendQuoted(const ZuSubStringW& view, char16_t quote);
    int quote(char16_t quote);
    // Drops the enclosing quotes (the first unit is the quote) and collapses doubled ones.
    int unquote();
    // textLength 0 with a non-null text: the text is NUL-terminated; a null text with 0
    // deletes; a null text with a length opens a gap that the caller fills.
    int replace(std::uint32_t index, std::uint32_t count, const char16_t* text, std::uint32_t textLength);
    // The part that a view into this string's own buffer covers.
    int replacePart(const ZuSubStringW& view, const char16_t* text, std::uint32_t textLength);
    // Left to right; inserted text is never searched again. A null replacement deletes.
    int replaceAllN(const char16_t* find, std::uint32_t findLength, const char16_t* replacement,
                    std::uint32_t replacementLength);
    int replaceAll(const char16_t* find, const char16_t* replacement);

    // From 8-bit text; the length counts bytes, in mode 2 UTF-16 units.
    int assignFromNarrow(const char* text, std::uint32_t n, ZuCharSetMode mode);
    int assignWithConverter(const char* text, std::uint32_t n, UConverter* converter);
    int assignFromCodePage(const char* text, std::uint32_t n, std::uint32_t codePage);
    // A NUL-terminated 8-bit copy owned by the string, valid until the next call or the
    // string's end; null after the out-of-memory handler when it cannot be allocated.
    const char* toNarrow(ZuCharSetMode mode);

    char16_t* buffer() const { return const_cast<char16_t*>(data); }

    std::uint32_t capacity = 0;
    char* narrowCopy = nullptr;
    std::uint32_t ownsBuffer = 1;

protected:
    // Every block the string lets go of (its buffer, its narrow copy) goes through here.
    virtual void release(void* block, std::size_t bytes);
    // Drops a borrowed buffer and empties the string for a builder that replaces the text;
    // 1 when the room cannot be had (the previous text then stays).
    int prepareFresh(std::uint32_t units);
};

// For passwords and other secrets: no block it frees keeps the text.
class ZuStringWEx : public ZuStringW {
public:
    ZuStringWEx() = default;
    ~ZuStringWEx() override;
    // Never reallocates in place: a new block, the text copied, the old block wiped.
    int reserve(std::uint32_t n) override;

protected:
    void release(void* block, std::size_t bytes) override;
};

// Rewrites a target string in place while the caller reads it. The view is the unread
// remainder; the units between writePosition and readPosition are free, so output never
// overtakes input. Commit (or the destructor) closes the gap.
class ZuReplaceStringW : public ZuSubStringW {
public:
    ZuReplaceStringW() = default;
    explicit ZuReplaceStringW(ZuStringW& target);
    ~ZuReplaceStringW() override;

    int write(const char16_t* text, std::uint32_t n);
    int writeText(const char16_t* text);
    // The text quoted, each quote doubled; the count may not end inside a surrogate pair,
    // and a high surrogate that ends it is taken as such a cut (2737, "01004", nothing
    // changed).
    int writeQuoted(const char16_t* text, std::int32_t n, char16_t quote);
    // The next n unread units go to the output unchanged.
    void keepChars(std::uint32_t n);
    // The next n unread units are dropped.
    void skipChars(std::uint32_t n);
    // Hands the output written since position back to the unread remainder.
    void rewind(std::uint32_t position);
    // The target's final length and exact size; the rewriter is detached afterwards.
    void commit();

    ZuStringW* target = nullptr;
    std::uint32_t writePosition = 0;
    std::uint32_t readPosition = 0;
};

class ZuSubString : public ZuObject {
public:
    ZuSubString() = default;
    explicit ZuSubString(ZuCharSetMode mode) : charSetMode(mode) {}
    ZuSubString(const char* text, std::uint32_t n, ZuCharSetMode mode = ZuCharSetAnsi)
        : length(n), data(text), assignedLength(n), charSetMode(mode) {}
    explicit ZuSubString(const char* text, ZuCharSetMode mode = ZuCharSetAnsi)
        : length(text ? static_cast<std::uint32_t>(strLen(text)) : 0), data(text), assignedLength(length),
          charSetMode(mode) {}

    void set(const char* text, std::uint32_t n) {
        data = text;
        length = assignedLength = n;
        charSetMode = ZuCharSetAnsi;
    }
    void setWithMode(const char* text, std::uint32_t n, ZuCharSetMode mode) {
        data = text;
        length = assignedLength = n;
        charSetMode = mode;
    }
    // Whole characters by the view's mode: a trail byte is never matched.
    std::uint32_t indexOfChar(char byte, std::uint32_t start = 0) const;
    std::uint32_t indexOfText(const char* text, std::uint32_t start = 0) const;
    std::uint32_t indexOfTextN(const char* text, std::uint32_t textLength, std::uint32_t start) const;
    int unquoteTo(ZuString& target, char quote) const;
    int equals(const ZuSubString& other) const;
    int compare(const ZuObject* other) const override;
    std::uint32_t hash() const;

    std::uint32_t length = 0;
    const char* data = nullptr;
    std::uint32_t assignedLength = 0;
    ZuCharSetMode charSetMode = ZuCharSetAnsi;
};

class ZuString : public ZuSubString {
public:
    ZuString() = default;
    explicit ZuString(ZuCharSetMode mode) : ZuSubString(mode) {}
    ~ZuString() override;

    // Mode 1, a NUL after the text.
    int assign(const char* text);
    int assign(const char* text, std::uint32_t n);
    int assignWithMode(const char* text, std::uint32_t n, ZuCharSetMode mode);
    int allocate(std::uint32_t n, ZuCharSetMode mode);
    void adopt(char* buffer, std::uint32_t bufferCapacity, ZuCharSetMode mode, std::uint32_t n);
    void borrow(char* buffer, std::uint32_t bufferCapacity, ZuCharSetMode mode, std::uint32_t n);
    void reset();
    virtual int reserve(std::uint32_t n);

    // No terminator.
    int appendChar(char byte);
    int append(const char* text);
    int appendN(const char* text, std::uint32_t n);
    // Terminated.
    int appendUnsigned(std::uint64_t value);
    int replace(std::uint32_t index, std::uint32_t count, const char* text, std::uint32_t textLength);
    int replaceAllN(const char* find, std::uint32_t findLength, const char* replacement,
                    std::uint32_t replacementLength);
    int replaceAll(const char* find, const char* replacement);

    char* buffer() const { return const_cast<char*>(data); }

    std::uint32_t capacity = 0;
    std::uint32_t ownsBuffer = 1;

protected:
    int prepareFresh(std::uint32_t bytes);
};

// The 8-bit twin of ZuReplaceStringW.
class ZuReplaceString : public ZuSubString {
public:
    ZuReplaceString() = default;
    explicit ZuReplaceString(ZuString& target);
    ~ZuReplaceString() override;

    int write(const char* text, std::uint32_t n);
    int writeText(const char* text);
    void keepChars(std::uint32_t n);
    void skipChars(std::uint32_t n);
    void rewind(std::uint32_t position);
    void commit();

    ZuString* target = nullptr;
    std::uint32_t writePosition = 0;
    std::uint32_t readPosition = 0;
};
